/*
 * Provides the small IMAP exchanges the mail operations share: a command is built from a builder,
 * run to its tagged answer, and any ImapError becomes an AppError through imap_err. fetch_items
 * keeps the FETCH responses the caller's filter accepts and hands the other untagged responses to
 * track_exists, so a mailbox count held by the caller stays current. select_folder pairs SELECT
 * with check_listed_under, so a UIDVALIDITY change stops an operation before its UIDs are used.
 */
#include "providers/imap/exchange.hpp"

#include "net/imap/command.hpp"

namespace qv::providers {

Task<Result<std::vector<net::imap::FetchData>>> fetch_items(Session& s, const char* name, const std::string& set,
                                                            std::string_view items, KeepFetch keep, uint32_t* exists) {
  // Building can fail, and then nothing is sent.
  auto cmd = s.command(name).sp().raw(set).sp().raw(items).build();
  if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
  std::vector<net::imap::FetchData> out;
  auto r = co_await s.run(std::move(*cmd), [&](net::imap::Untagged&& u) {
    if (auto* f = std::get_if<net::imap::FetchData>(&u.data)) {
      // A FETCH response the filter rejects is dropped and does not reach track_exists.
      if (keep(*f)) out.push_back(std::move(*f));
      return;
    }
    track_exists(u, exists);
  });
  if (!r) co_return fail(imap_err(std::move(r).error()));
  co_return out;
}

void track_exists(const net::imap::Untagged& u, uint32_t* exists) {
  if (!exists) return;
  // EXISTS sets the count outright, while EXPUNGE lowers it by one but never below zero: 10
  // followed by one EXPUNGE gives 9.
  if (const auto* e = std::get_if<net::imap::ExistsData>(&u.data))
    *exists = e->n;
  else if (std::holds_alternative<net::imap::ExpungeData>(u.data) && *exists > 0)
    --*exists;
}

Task<Result<void>> run_command(Session& s, net::imap::CommandBuilder b) {
  auto cmd = b.build();
  if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
  auto r = co_await s.run(std::move(*cmd));
  if (!r) co_return fail(imap_err(std::move(r).error()));
  co_return Result<void>{};
}

Result<void> check_listed_under(std::optional<uint32_t> reported, std::optional<uint32_t> listed) {
  // With `listed` set, a reported none fails as well, since none differs from any value.
  if (listed && reported != listed) return fail_plain(kFolderChanged);
  return {};
}

Task<Result<net::imap::MailboxInfo>> select_folder(Session& s, const std::string& folder, bool read_only,
                                                   std::optional<uint32_t> listed) {
  auto r = co_await s.select(folder, read_only);
  if (!r) co_return fail(imap_err(std::move(r).error()));
  if (auto checked = check_listed_under(r->uid_validity, listed); !checked) co_return fail(std::move(checked).error());
  co_return std::move(*r);
}

std::optional<uint32_t> uid_of(const mail::MessageSummary& m) { return net::imap::parse_uid(m.id); }

// Two ids that are both not UIDs compare equal, because both parse to none.
bool same_uid(const std::string& a, const std::string& b) { return net::imap::parse_uid(a) == net::imap::parse_uid(b); }

std::string imap_quote(std::string_view text) { return net::imap::quote_string(text); }

std::string join_uids(const std::vector<uint32_t>& uids) {
  std::string out;
  for (size_t i = 0; i < uids.size(); ++i) {
    // A comma goes before every number except the first: {12, 15} gives "12,15", and an empty list
    // gives an empty string.
    if (i) out += ',';
    out += std::to_string(uids[i]);
  }
  return out;
}

}  // namespace qv::providers
