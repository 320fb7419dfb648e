#include "app/startup.hpp"

#include "accounts/adds_in_progress.hpp"
#include "accounts/mail_states.hpp"
#include "contacts/contacts_state.hpp"
#include "icons/icon_cache.hpp"
#include "logos/logos.hpp"
#include "mail/page_cache.hpp"
#include "providers/provider.hpp"
#include "recent/recent_addresses.hpp"
#include "state/accounts.hpp"
#include "state/app_state.hpp"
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

namespace {

// One account's cache entry.
struct CacheEntry {
  std::string account_id;
  std::string key;
};

// The entry of `entries` whose file was written last; none when no file exists.
std::optional<CacheEntry> newest_entry(const std::filesystem::path& root, const std::vector<CacheEntry>& entries) {
  std::optional<CacheEntry> best;
  long long best_ns = 0;
  for (const auto& e : entries) {
    auto file = mail::cache_file_path(root, e.account_id, e.key);
    auto stamp = file ? file_stamp(*file) : std::nullopt;
    if (stamp && (!best || stamp->modified_ns > best_ns)) {
      best = e;
      best_ns = stamp->modified_ns;
    }
  }
  return best;
}

// Reads one cache entry's answer into `state.prepared`, tied to the entry as
// it was before the read; the entry's file, or none when there was nothing
// to keep.
template <class Read>
std::optional<std::filesystem::path> prepare_answer(AppState& state, const std::string& account_id,
                                                    const std::string& key, Read read) {
  auto file = mail::cache_file_path(state.mailboxes_root, account_id, key);
  if (!file) return std::nullopt;
  auto stamp = file_stamp(*file);
  if (!stamp) return std::nullopt;
  json::Value answer = read();
  if (answer.is_null()) return std::nullopt;
  state.prepared.put(*file, *stamp, std::move(answer));
  return file;
}

}  // namespace

Task<void> prepare_first_screen(std::shared_ptr<AppHandle> app) {
  auto state = app->state<AppState>();
  if (!state) co_return;
  std::vector<std::string> ids;
  FirstScreen first;
  first.accounts = json::Value::array();
  {
    auto guard = co_await state->account_list.lock().read();
    for (const auto& a : state->account_list.value()) {
      ids.push_back(a.id);
      first.accounts.push_back(json::to_value(a));
    }
  }
  if (ids.empty()) {
    state->prepared.set_first_screen(std::move(first));
    co_return;
  }
  const auto& root = state->mailboxes_root;
  std::vector<CacheEntry> folder_lists;
  folder_lists.reserve(ids.size());
  for (const auto& id : ids) folder_lists.push_back({id, std::string(mail::kFoldersKey)});
  const auto listed_last = newest_entry(root, folder_lists);
  const std::string account_id = listed_last ? listed_last->account_id : ids.front();

  // The cached answers first: the page asks for them before any live call.
  first.account_id = account_id;
  std::optional<std::vector<mail::Folder>> folders;
  if (auto kept = prepare_answer(*state, account_id, std::string(mail::kFoldersKey), [&]() -> json::Value {
        folders = mail::load_cached_folders(root, account_id);
        return folders ? json::to_value(*folders) : json::Value(nullptr);
      }))
    first.folders_file = *kept;
  else if (auto file = mail::cache_file_path(root, account_id, mail::kFoldersKey))
    first.no_folders = !file_stamp(*file);
  if (folders) {
    std::vector<CacheEntry> pages;
    for (const auto& f : *folders)
      if (f.selectable) pages.push_back({account_id, mail::messages_cache_key(f.id)});
    if (auto page = newest_entry(root, pages)) {
      const std::string folder_id = page->key.substr(mail::kMessagesKeyPrefix.size());
      if (auto kept = prepare_answer(*state, account_id, page->key,
                                     [&] { return mail::cached_messages_answer(root, account_id, folder_id); })) {
        first.folder_id = folder_id;
        first.page_file = *kept;
      }
    }
  }
  state->prepared.set_first_screen(std::move(first));

  // Then the account's connections, ahead of the page's first live calls.
  auto provider = co_await live_provider(*app, account_id);
  if (!provider) co_return;
  co_await (*provider)->open_ahead()->open();
}

std::string page_with_first_answers(std::string_view html, const json::Value& answers) {
  std::string block = R"(<script id="first-answers" type="application/json">)";
  for (char c : json::to_compact(answers)) {
    if (c == '<')
      block += "\\u003c";
    else
      block += c;
  }
  block += "</script>";
  std::string out(html);
  const auto end = out.rfind("</body>");
  out.insert(end == std::string::npos ? out.size() : end, block);
  return out;
}

Expected<void, SetupError> setup_app(SetupHost& app) {
  auto handle = app.handle();
  auto failed = [](std::string t) { return unexpected(SetupError{SetupError::Kind::Failed, std::move(t)}); };

  // The per-user folders; nothing is created here.
  auto config = handle->config_dir();
  if (!config) return failed(config.error());
  auto accounts_path = *config / "accounts.json";
  auto cache = handle->cache_dir();
  if (!cache) return failed(cache.error());
  auto mailboxes = *cache / "mailboxes";

  // The account list: empty when the file is missing, unreadable or
  // malformed (the file is left as it is, and what it lists is unknown);
  // the ids in file order for the watchers started last.
  auto state = started_state(accounts_path, mailboxes);
  std::vector<std::string> ids;
  ids.reserve(state->account_list.value().size());
  for (const auto& a : state->account_list.value()) ids.push_back(a.id);

  // The configured window "main" (exact, case-sensitive label).
  const WindowConfig* main = nullptr;
  for (const auto& w : app.context().windows)
    if (w.label == "main") {
      main = &w;
      break;
    }
  if (!main) return unexpected(SetupError{SetupError::Kind::NoMainWindow, {}});
  WindowConfig entry = *main;

  // Main window, menu (registers MenuHandles and Zoom), zoom.
  if (auto r = app.build_window(entry); !r) return failed(r.error());
  if (auto r = app.build_menu(); !r) return failed(r.error());
  app.restore_zoom();

  // The shared states, in this order.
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

  // One watcher per account, in file order, after every state exists.
  for (const auto& id : ids) watch::start_watcher(*handle, id);
  // The secrets of account adds an earlier run began and never ended: the
  // record is read now, before any add of this run writes to it.
  adds_in_progress(*handle, *state);
  handle->runtime().spawn([handle] { return clear_abandoned_adds(handle); });
  return {};
}

}  // namespace qv
