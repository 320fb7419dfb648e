// The account adds in progress, recorded before an add stores its first
// secret and cleared once the account is listed or its secrets are taken
// back. An add that a quit, a closed window or a crash cuts off (a Google
// sign-in waiting on its IMAP login check, say) never reaches either end;
// its secrets would stay in the keyring under an id nothing lists. The
// record ("adds-in-progress.json" beside accounts.json: a JSON array of
// account ids) lets the next start find them and remove exactly those:
// never an entry of a listed account, nor one this app did not record.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "oauth/token_manager.hpp"
#include "state/app_state.hpp"

namespace qv {

class AddsInProgress {
 public:
  // Reads the record once: what it holds then was left by earlier runs.
  explicit AddsInProgress(std::filesystem::path file);

  // Records `id` before the add stores anything under it. Fails when the
  // record could not be written: the add must then store nothing.
  Result<void> begin(const std::string& id);
  // The add of `id` ended with nothing of it left to find: the account is
  // listed, or its secrets are gone.
  void end(const std::string& id);
  // The ids earlier runs recorded and never ended, as read at the start.
  std::vector<std::string> left_by_earlier_runs() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  Result<void> write_locked();

  std::filesystem::path file_;
  mutable std::mutex m_;
  std::set<std::string> ids_;
  std::vector<std::string> earlier_;
};

// The file of the record, beside the account list.
std::filesystem::path adds_in_progress_file(const AppState& state);
// The record of this run, made (and its file read) on first use.
AddsInProgress& adds_in_progress(AppHandle& app, const AppState& state);

// Whether a recorded add's secrets are abandoned: its id is an account id
// (the UUID form) that the account list does not hold.
bool abandoned_add(const std::string& id, const std::vector<AccountConfig>& listed);

// Deletes the secrets an add stored under `id` (the tokens or password, and
// a Google client's secret) and, when both went, ends its record. A secret
// that stays is logged and its record kept for the next start.
void take_back_add_secrets(const oauth::CredentialAccess& creds, AddsInProgress& adds, const std::string& id);

// At start: the adds earlier runs left unfinished. An id the list holds
// finished after all (its record outlived the save); the secrets of any
// other go. Runs once, on the runtime, before or beside the first commands:
// adds of this run are never among them.
Task<void> clear_abandoned_adds(std::shared_ptr<AppHandle> app);

}  // namespace qv
