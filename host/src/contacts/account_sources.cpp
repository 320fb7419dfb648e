// account_contacts and disconnect_account_contacts: which accounts can lend
// contacts and whether their grant is stored, and forgetting a grant.
#include "contacts/contact_search.hpp"
#include "contacts/grant.hpp"
#include "contacts/services.hpp"
#include "contacts/source_config.hpp"

namespace qv::contacts {

Task<std::vector<AccountContacts>> account_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state) {
  // The accounts that can lend contacts, copied under the read lock; the
  // credential-store reads come after it is released, so a slow or locked
  // keyring never keeps an account command waiting for the list.
  std::vector<AccountConfig> sources;
  {
    auto guard = co_await state->account_list.lock().read();
    for (const auto& a : state->account_list.value())
      if (a.kind == AccountKind::Microsoft || a.kind == AccountKind::Gmail) sources.push_back(a);
  }
  std::vector<AccountContacts> out;
  for (const auto& a : sources) {
    bool connected = co_await grant_stored(*app, a.id);
    out.push_back({a.id, connected, contact_source_refusal(a)});
  }
  co_return out;
}

Task<Result<void>> disconnect_account_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<ContactsState> contacts,
                                               std::string account_id) {
  auto del = account_services(*app).credentials.del;
  std::string entry = contacts_entry(account_id);
  auto deleted = co_await app->runtime().run_blocking([&] { return del(entry); });
  // A grant that stayed (a locked keyring, a store that refused) is still
  // the account's: its book stays too, and the person is told, never that
  // it went. A missing entry is no failure.
  if (!deleted)
    co_return fail_plain(std::string(kGrantStayed) + deleted.error().display() +
                         "). Unlock the keyring and try again.");
  // After the delete: a search that noted the count before this still finds
  // it changed when its fetch ends; one that notes it after finds no grant.
  drop_remote_list(*contacts, account_id);
  co_return Result<void>{};
}

Task<bool> request_contacts_access(std::shared_ptr<AppHandle> app) {
  // There is no system address book to ask; the job answers as a refused request.
  bool granted = co_await app->runtime().run_blocking([] { return false; });
  co_return granted;
}

}  // namespace qv::contacts
