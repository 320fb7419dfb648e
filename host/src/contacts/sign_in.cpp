// connect_account_contacts: the contacts grant's browser sign-in (PKCE, a
// loopback listener for the redirect), then the first address-book read.
#include "contacts/book_read.hpp"
#include "contacts/contact_search.hpp"
#include "contacts/grant.hpp"
#include "contacts/services.hpp"
#include "contacts/source_config.hpp"
#include "oauth/loopback.hpp"
#include "oauth/profile.hpp"

namespace qv::contacts {
namespace {
const char* kContactsNotGranted =
    "Google didn't grant access to contacts. Try again and allow it on the consent screen.";
}

Task<Result<size_t>> connect_account_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                              std::shared_ptr<ContactsState> contacts, std::string account_id) {
  std::optional<AccountConfig> account;
  {
    auto guard = co_await state->account_list.lock().read();
    for (const auto& a : state->account_list.value())
      if (a.id == account_id) {
        account = a;
        break;
      }
  }
  if (!account) co_return fail(AppError::account_not_found(account_id));

  auto config = co_await grant_config(*app, *account);
  if (!config) co_return fail(AppError::plain(config.error()));

  // The login hint stays unset: the user may pick any of their accounts.
  const auto& services = account_services(*app);
  auto opener = services.opener;
  auto timings = services.timings;
  auto tokens = co_await oauth::run_loopback_sign_in(opener, *config, timings);
  if (!tokens) co_return fail(std::move(tokens).error());

  if (account->kind == AccountKind::Gmail && !oauth::scope_granted(*tokens, kGoogleContactsScope) &&
      !oauth::scope_granted(*tokens, kGoogleOtherContactsScope))
    co_return fail(AppError::auth(kContactsNotGranted));

  auto text = oauth::serialize_token_set(*tokens);
  if (!text) co_return fail(std::move(text).error());
  auto set = services.credentials.set;
  std::string entry = contacts_entry(account_id);
  auto stored = co_await app->runtime().run_blocking([&] { return set(entry, *text); });
  if (!stored) co_return fail(std::move(stored).error());
  // The sign-in may end in the browser long after the account was removed.
  // Checked after the write: a removal before this check finds the grant
  // gone here, one after it deletes the grant itself.
  if (!co_await find_account(*state, account_id)) {
    auto del = services.credentials.del;
    co_await app->runtime().run_blocking([&] { del(entry); });
    co_return fail(AppError::account_not_found(account_id));
  }

  // A read of its own, begun after the new grant was stored; searches that
  // need the book meanwhile take its answer.
  auto read = co_await read_address_book(*app, *contacts, *account, std::move(config).value(), ReadWanted::Own);
  if (!read.book) co_return fail(std::move(read.book).error());
  co_return (*read.book)->contacts.size();
}

}  // namespace qv::contacts
