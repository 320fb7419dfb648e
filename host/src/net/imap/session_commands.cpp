// The session's commands: login and capabilities, mailbox selection and
// listing, search, fetch and append, each run through the pipeline of
// session.cpp.
#include "net/imap/session.hpp"

#include "base/util/base64.hpp"

namespace qv::net::imap {

namespace {

Command simple_command(const char* name) {
  Command c;
  c.parts.emplace_back(name);
  c.name = name;
  return c;
}

}  // namespace

Task<ImapResult<void>> Session::login(std::string_view user, std::string_view password) {
  auto cmd = CommandBuilder("LOGIN").sp().quoted(user).sp().quoted(password).secret().build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  const uint64_t heard = caps_heard_;
  std::vector<Command> cmds;
  cmds.push_back(std::move(*cmd));
  // A server that announced nothing so far is asked in the same write: the
  // CAPABILITY runs after the LOGIN, so it answers the list of the
  // authenticated state.
  const bool ask_now = caps_.empty();
  if (ask_now) cmds.push_back(simple_command("CAPABILITY"));
  auto r = co_await pipeline(std::move(cmds), nullptr);
  if (!r) co_return unexpected(std::move(r).error());
  if (!r->outcomes.front()) co_return unexpected(std::move(r->outcomes.front()).error());
  // The login's OK stands whatever its CAPABILITY got: a refusal, or a line
  // that could not be read, leaves the capabilities known before.
  if (ask_now) co_return ImapResult<void>{};
  if (r->unparsed) co_return unexpected(std::move(*r->unparsed));
  co_return co_await capabilities_after_login(heard);
}

Task<ImapResult<void>> Session::capabilities_after_login(uint64_t heard_before) {
  // The list a server announces before authentication may differ from the
  // one after it (RFC 3501 6.1.1, 7.2.1): what the login's answer did not
  // announce is asked, since UNSELECT, UIDPLUS, LIST-STATUS and SPECIAL-USE
  // change what the mail operations send.
  if (caps_heard_ != heard_before) co_return ImapResult<void>{};
  // Asking is optional: the login stands when the server refuses it (NO,
  // BAD) or answers a line that cannot be read; the capabilities known
  // before are kept. Only a connection that fails fails the login.
  auto r = co_await run(simple_command("CAPABILITY"));
  if (!r && r.error().is_connection_error()) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<void>> Session::authenticate_xoauth2(std::string_view user, std::string_view token) {
  no_own_deadline();
  const uint64_t heard = caps_heard_;
  const std::vector<std::string> tags{next_tag()};
  if (auto w = co_await write(tags[0] + " AUTHENTICATE XOAUTH2\r\n", std::nullopt); !w)
    co_return unexpected(std::move(w).error());
  std::string response = "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(token) + "\x01\x01";
  bool answered = false;
  std::optional<ImapError> unparsed;
  while (true) {
    auto r = co_await await_reply(tags, nullptr, std::nullopt, unparsed);
    if (!r) co_return unexpected(std::move(r).error());
    if (r->continuation) {
      // The first request takes the credentials; a later one is the
      // server's error challenge, answered with an empty line (RFC 7628 3.2.3).
      std::string line = answered ? std::string("\r\n") : base64_encode(response) + "\r\n";
      answered = true;
      if (auto w = co_await write(line, std::nullopt); !w) co_return unexpected(std::move(w).error());
      continue;
    }
    if (r->status.status != Status::Ok) co_return unexpected(status_error(r->status));
    co_return co_await capabilities_after_login(heard);
  }
}

Task<ImapResult<void>> Session::starttls() {
  auto r = co_await run(simple_command("STARTTLS"));
  if (!r) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<std::vector<std::string>>> Session::capability(std::optional<std::chrono::milliseconds> deadline) {
  auto r = co_await run(simple_command("CAPABILITY"), nullptr, deadline);
  if (!r) co_return unexpected(std::move(r).error());
  co_return caps_;
}

Task<ImapResult<void>> Session::noop(std::optional<std::chrono::milliseconds> deadline) {
  auto r = co_await run(simple_command("NOOP"), nullptr, deadline);
  if (!r) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<void>> Session::logout() {
  auto r = co_await run(simple_command("LOGOUT"));
  if (!r) co_return unexpected(std::move(r).error());
  co_return ImapResult<void>{};
}

Task<ImapResult<MailboxInfo>> Session::select(std::string_view mailbox, bool read_only,
                                              std::optional<std::chrono::milliseconds> deadline) {
  auto cmd = command(read_only ? "EXAMINE" : "SELECT").sp().mailbox(mailbox).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  auto r = co_await run(std::move(*cmd), nullptr, deadline);
  if (!r) co_return unexpected(std::move(r).error());
  MailboxInfo info;
  for (auto& u : r->untagged) {
    if (auto* e = std::get_if<ExistsData>(&u.data))
      info.exists = e->n;
    else if (auto* rc = std::get_if<RecentData>(&u.data))
      info.recent = rc->n;
    else if (auto* f = std::get_if<FlagsData>(&u.data))
      info.flags = std::move(f->flags);
    else if (auto* st = std::get_if<StatusText>(&u.data); st && st->code) {
      const auto& c = *st->code;
      using K = ResponseCode::Kind;
      if (c.kind == K::UidValidity && c.number && *c.number <= UINT32_MAX)
        info.uid_validity = static_cast<uint32_t>(*c.number);
      else if (c.kind == K::UidNext && c.number && *c.number <= UINT32_MAX)
        info.uid_next = static_cast<uint32_t>(*c.number);
      else if (c.kind == K::Unseen && c.number && *c.number <= UINT32_MAX)
        info.unseen = static_cast<uint32_t>(*c.number);
      else if (c.kind == K::HighestModSeq)
        info.highest_modseq = c.number;
      else if (c.kind == K::PermanentFlags)
        info.permanent_flags = c.list;
    }
  }
  if (r->status.code && r->status.code->kind == ResponseCode::Kind::ReadOnly) info.read_only = true;
  co_return info;
}

Task<ImapResult<std::vector<ListEntry>>> Session::list(std::string_view reference, std::string_view pattern,
                                                       bool special_use) {
  auto b = command("LIST");
  b.sp().mailbox(reference).sp().mailbox(pattern);
  if (special_use && has_capability("SPECIAL-USE")) b.raw(" RETURN (SPECIAL-USE)");
  auto cmd = b.build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  std::vector<ListEntry> out;
  auto r = co_await run(std::move(*cmd), [&](Untagged&& u) {
    if (auto* e = std::get_if<ListEntry>(&u.data)) out.push_back(std::move(*e));
  });
  if (!r) co_return unexpected(std::move(r).error());
  co_return out;
}

Task<ImapResult<StatusData>> Session::status(std::string_view mailbox, std::string_view items) {
  auto cmd = command("STATUS").sp().mailbox(mailbox).sp().raw(items).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  auto leave = co_await leave_selected(std::string(mailbox));
  if (!leave) co_return unexpected(std::move(leave).error());
  std::vector<Command> cmds = std::move(*leave);
  cmds.push_back(std::move(*cmd));
  std::optional<StatusData> out;
  auto r = co_await pipeline(std::move(cmds), [&](Untagged&& u) {
    if (auto* st = std::get_if<StatusData>(&u.data)) out = std::move(*st);
  });
  if (!r) co_return unexpected(std::move(r).error());
  // Only the STATUS's own answer counts; a refused UNSELECT costs nothing
  // more than the check it was for.
  if (!r->outcomes.back()) co_return unexpected(std::move(r->outcomes.back()).error());
  if (r->unparsed) co_return unexpected(std::move(*r->unparsed));
  if (!out) co_return unexpected(ImapError::parse("expected response not found for: STATUS"));
  co_return std::move(*out);
}

Task<ImapResult<std::vector<FetchData>>> Session::uid_fetch(std::string_view set, std::string_view items) {
  auto cmd = command("UID FETCH").sp().raw(set).sp().raw(items).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  std::vector<FetchData> out;
  auto r = co_await run(std::move(*cmd), [&](Untagged&& u) {
    if (auto* f = std::get_if<FetchData>(&u.data)) out.push_back(std::move(*f));
  });
  if (!r) co_return unexpected(std::move(r).error());
  co_return out;
}

Task<ImapResult<std::vector<uint32_t>>> Session::uid_search(std::string_view criteria) {
  auto cmd = command("UID SEARCH").sp().raw(criteria).build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  co_return co_await uid_search(std::move(*cmd));
}

Task<ImapResult<std::vector<uint32_t>>> Session::uid_search(Command cmd) {
  std::vector<uint32_t> out;
  auto r = co_await run(std::move(cmd), [&](Untagged&& u) {
    if (auto* s = std::get_if<SearchData>(&u.data)) out.insert(out.end(), s->ids.begin(), s->ids.end());
  });
  if (!r) co_return unexpected(std::move(r).error());
  co_return out;
}

Task<ImapResult<std::optional<Session::AppendUid>>> Session::append(std::string_view mailbox, std::string_view flags,
                                                                    std::string_view message) {
  auto b = command("APPEND");
  b.sp().mailbox(mailbox);
  if (!flags.empty()) b.sp().raw("(").raw(flags).raw(")");
  b.sp().literal(message);
  auto cmd = b.build();
  if (!cmd) co_return unexpected(std::move(cmd).error());
  std::vector<Command> one;
  one.push_back(std::move(*cmd));
  auto r = co_await pipeline(std::move(one), nullptr);
  if (!r) {
    // The tagged reply came but could not be read: the server may have
    // stored the message. That is failed like a lost connection (the
    // session is not trusted again), so the caller looks for the message
    // before it appends a second copy.
    if (r.error().kind == ImapError::Kind::Parse) {
      broken_->store(true);
      co_return unexpected(ImapError::from_io(IoError::other("The mail server's answer could not be read")));
    }
    co_return unexpected(std::move(r).error());
  }
  // Only the tagged reply tells whether the message was stored; a line
  // beside it that could not be read was logged and changes nothing.
  auto& outcome = r->outcomes.front();
  if (!outcome) {
    if (outcome.error().kind == ImapError::Kind::No) co_return unexpected(ImapError::append());
    co_return unexpected(std::move(outcome).error());
  }
  std::optional<AppendUid> out;
  const auto& code = outcome->code;
  if (code && code->kind == ResponseCode::Kind::AppendUid && code->number && code->dest_uids.ranges.size() == 1 &&
      code->dest_uids.ranges[0].lo == code->dest_uids.ranges[0].hi && code->dest_uids.ranges[0].lo != kSeqStar)
    out = AppendUid{static_cast<uint32_t>(*code->number), code->dest_uids.ranges[0].lo};
  co_return out;
}

}  // namespace qv::net::imap
