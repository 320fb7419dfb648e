#include "app/startup.hpp"

#include "state/app_state.hpp"
#include "contacts/contacts_state.hpp"
#include "icons/icon_cache.hpp"
#include "state/accounts.hpp"
#include "accounts/mail_states.hpp"
#include "logos/logos.hpp"
#include "recent/recent_addresses.hpp"
#include "watch/control.hpp"
#include "watch/watchers.hpp"

namespace qv {

std::string setup_stop_message(const SetupError& e) {
  switch (e.kind) {
    case SetupError::Kind::NoMainWindow:
      return "the built-in configuration (host/config/app.json) has no window labelled \"main\"";
    case SetupError::Kind::HttpClient:
      return "http client" + (e.text.empty() ? std::string() : ": " + e.text);
    case SetupError::Kind::Failed:
      break;
  }
  return "Failed to setup app: " + e.text;
}

Expected<void, SetupError> setup_app(SetupHost& app) {
  auto handle = app.handle();
  auto failed = [](std::string t) { return unexpected(SetupError{SetupError::Kind::Failed, std::move(t)}); };

  // 1-2. The per-user folders; nothing is created here.
  auto config = handle->config_dir();
  if (!config) return failed(config.error());
  auto accounts_path = *config / "accounts.json";
  auto cache = handle->cache_dir();
  if (!cache) return failed(cache.error());
  auto mailboxes = *cache / "mailboxes";

  // 3-4. The account list: empty when the file is missing, unreadable or
  // malformed (the file is left as it is); the ids in file order for step 12.
  std::vector<AccountConfig> accounts = load_accounts(accounts_path);
  std::vector<std::string> ids;
  for (const auto& a : accounts) ids.push_back(a.id);

  // 5. The configured window "main" (exact, case-sensitive label).
  const WindowConfig* main = nullptr;
  for (const auto& w : app.context().windows)
    if (w.label == "main") {
      main = &w;
      break;
    }
  if (!main) return unexpected(SetupError{SetupError::Kind::NoMainWindow, {}});
  WindowConfig entry = *main;

  // 6-8. Main window, menu (registers MenuHandles and Zoom), zoom.
  if (auto r = app.build_window(entry); !r) return failed(r.error());
  if (auto r = app.build_menu(); !r) return failed(r.error());
  app.restore_zoom();

  // 9-11. The shared states, in this order.
  auto state = std::make_shared<AppState>(accounts_path, mailboxes, std::move(accounts));
  auto& reg = handle->states();
  reg.manage(state);
  watch::WatchSettings watch_settings;
  watch_settings.provider = live_provider;
  reg.manage(std::make_shared<watch::Watchers>(std::move(watch_settings)));
  reg.manage(std::make_shared<icons::IconCache>());
  reg.manage(std::make_shared<contacts::ContactsState>());
  reg.manage(std::make_shared<recent::RecentAddresses>());
  auto cache_again = handle->cache_dir();
  if (!cache_again) return failed(cache_again.error());
  auto logos = logos::new_logos(*cache_again, handle->runtime().executor());
  if (!logos) return unexpected(SetupError{SetupError::Kind::HttpClient, logos.error()});
  reg.manage(*logos);
  // The mail providers' environment, and the account commands' IMAP login check.
  register_mail_states(*handle);

  // 12. One watcher per account, in file order, after every state exists.
  for (const auto& id : ids) watch::start_watcher(*handle, id);
  return {};
}

}  // namespace qv
