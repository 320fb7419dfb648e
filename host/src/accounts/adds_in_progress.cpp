#include "accounts/adds_in_progress.hpp"

#include <algorithm>

#include "accounts/accounts_services.hpp"
#include "accounts/manage_accounts.hpp"
#include "base/core/log.hpp"
#include "oauth/pkce.hpp"
#include "platform/files.hpp"

namespace qv {

namespace {

// The record's ids: the strings of a JSON array. Anything else (a missing,
// unreadable or hand-edited file) records nothing: an id the record does not
// hold is never touched.
std::vector<std::string> read_record(const std::filesystem::path& file) {
  std::vector<std::string> out;
  auto bytes = platform::read_own_file(file);
  if (!bytes) return out;
  auto v = json::parse(*bytes);
  if (!v || !v->is_array()) {
    platform::did_not_read(file);
    return out;
  }
  for (const auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace

AddsInProgress::AddsInProgress(std::filesystem::path file) : file_(std::move(file)) {
  earlier_ = read_record(file_);
  ids_.insert(earlier_.begin(), earlier_.end());
}

Result<void> AddsInProgress::write_locked() {
  if (ids_.empty()) {
    auto gone = platform::remove_own_file(file_);
    if (!gone) return fail(AppError::network(gone.error()));
    return {};
  }
  if (file_.has_parent_path()) {
    auto made = platform::create_dirs(file_.parent_path());
    if (!made) return fail(AppError::network(made.error()));
  }
  json::Value arr = json::Value::array();
  for (const auto& id : ids_) arr.push_back(id);
  auto written = platform::write_atomic(file_, json::to_compact(arr));
  if (!written) return fail(AppError::network(written.error()));
  return {};
}

Result<void> AddsInProgress::begin(const std::string& id) {
  std::lock_guard g(m_);
  if (!ids_.insert(id).second) return {};
  auto written = write_locked();
  if (!written) ids_.erase(id);
  return written;
}

void AddsInProgress::end(const std::string& id) {
  std::lock_guard g(m_);
  if (ids_.erase(id) == 0) return;
  // A record that could not be rewritten still names the id: the next start
  // finds the account listed, or its secrets already gone, and ends it then.
  if (auto w = write_locked(); !w)
    log::line("[accounts] the record of adds in progress could not be written: {}", log::failure(w.error()));
}

std::vector<std::string> AddsInProgress::left_by_earlier_runs() const {
  std::lock_guard g(m_);
  return earlier_;
}

std::filesystem::path adds_in_progress_file(const AppState& state) {
  return state.accounts_path.parent_path() / "adds-in-progress.json";
}

AddsInProgress& adds_in_progress(AppHandle& app, const AppState& state) {
  if (auto s = app.state<AddsInProgress>()) return *s;
  // A lost race registers nothing: get() then answers the first one.
  app.states().manage(std::make_shared<AddsInProgress>(adds_in_progress_file(state)));
  return *app.state<AddsInProgress>();
}

bool abandoned_add(const std::string& id, const std::vector<AccountConfig>& listed) {
  // Only the form of the ids this app gives its accounts names entries of its own.
  if (!oauth::is_uuid_text(id)) return false;
  return std::none_of(listed.begin(), listed.end(), [&](const AccountConfig& a) { return a.id == id; });
}

void take_back_add_secrets(const oauth::CredentialAccess& creds, AddsInProgress& adds, const std::string& id) {
  bool all_gone = true;
  for (const auto& entry : {id, client_secret_entry(id)})
    if (auto gone = creds.del(entry); !gone) {
      all_gone = false;
      log::line("[accounts] a secret of the unfinished add of {} stayed in the keyring: {}", log::account(id),
                log::failure(gone.error()));
    }
  if (all_gone) adds.end(id);
}

Task<void> clear_abandoned_adds(std::shared_ptr<AppHandle> app) {
  auto state = app->state<AppState>();
  if (!state) co_return;
  AddsInProgress& adds = adds_in_progress(*app, *state);
  const auto earlier = adds.left_by_earlier_runs();
  if (earlier.empty()) co_return;
  // A list that did not read names no account for certain: the record is
  // kept for a start whose list reads.
  if (!state->list_read) {
    log::line("[accounts] the account list did not read; unfinished adds are left for the next start");
    co_return;
  }
  std::vector<AccountConfig> listed;
  {
    auto guard = co_await state->account_list.lock().read();
    listed = state->account_list.value();
  }
  auto& creds = account_services(*app).credentials;
  co_await app->runtime().run_blocking([&] {
    for (const auto& id : earlier) {
      if (abandoned_add(id, listed))
        take_back_add_secrets(creds, adds, id);
      else
        adds.end(id);  // listed (the add finished, only its record outlived it), or no id of ours
    }
  });
}

}  // namespace qv
