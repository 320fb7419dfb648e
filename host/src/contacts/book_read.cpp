#include "contacts/book_read.hpp"

#include <mutex>

#include "base/runtime/sync.hpp"
#include "contacts/fetch.hpp"
#include "contacts/grant.hpp"
#include "contacts/rank.hpp"
#include "contacts/services.hpp"

namespace qv::contacts {

// An account's reads: the gate the read in flight holds, and the outcome of
// the last one to end with how many have ended.
struct AddressBookReads {
  AsyncMutex gate;
  std::mutex m;
  uint64_t ended = 0;  // guarded by m
  BookRead last;       // guarded by m
};

namespace {

std::shared_ptr<AddressBookReads> reads_of(ContactsState& s, const std::string& account_id) {
  std::lock_guard lock(s.remote_m);
  auto& reads = s.reads[account_id];
  if (!reads) reads = std::make_shared<AddressBookReads>();
  return reads;
}

Task<BookRead> read_once(AppHandle& app, ContactsState& contacts, const AccountConfig& account,
                         oauth::OAuthConfig config) {
  // Noted before the token holder reads the grant: a removal after this
  // point leaves the book unkept, one before it leaves no grant to read.
  const uint64_t removals = grant_removals(contacts, account.id);
  auto tokens = grant_tokens(app, account.id, std::move(config));
  auto fetched =
      co_await fetch_remote_contacts(*tokens, account, account_services(app).endpoints.graph, contacts_services(app));
  if (!fetched) co_return BookRead{fail(std::move(fetched).error()), false};
  auto list = make_contact_list(std::move(fetched).value());
  const bool kept = store_fetched_list(contacts, account.id, removals, Clock::now(), list);
  co_return BookRead{std::move(list), kept};
}

}  // namespace

Task<BookRead> read_address_book(AppHandle& app, ContactsState& contacts, const AccountConfig& account,
                                 oauth::OAuthConfig config, ReadWanted wanted) {
  auto reads = reads_of(contacts, account.id);
  uint64_t seen;
  {
    std::lock_guard lock(reads->m);
    seen = reads->ended;
  }
  auto gate = co_await reads->gate.lock();
  if (wanted == ReadWanted::Shared) {
    {
      std::lock_guard lock(reads->m);
      if (reads->ended != seen) co_return reads->last;
    }
    // A read that ended between the caller's look at the entry and this call.
    if (auto fresh = fresh_remote_list(contacts, account.id, Clock::now())) co_return BookRead{std::move(fresh), true};
  }
  BookRead read = co_await read_once(app, contacts, account, std::move(config));
  std::lock_guard lock(reads->m);
  reads->last = read;
  ++reads->ended;
  co_return read;
}

}  // namespace qv::contacts
