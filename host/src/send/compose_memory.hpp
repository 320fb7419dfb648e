// What a compose window must have back when its page starts again in the
// same window (its web process ended and the host reloaded it): the set-up
// it opened with, its form and editor content as the page last wrote them,
// and the content of every attached file. The page has no storage of its
// own that holds all that: session storage has a small quota, and a second
// copy kept there is overwritten by whatever the page writes next. So the
// host keeps it, in memory, by window label, until the window goes. What
// the page cannot be trusted to keep (which sends and saves began, and
// whether a send may have gone) is not here: the host learns it from the
// steps themselves (compose_steps.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "base/json/json.hpp"

namespace qv::send {

// What a page that starts again is handed.
struct KeptCompose {
  json::Value setup;  // as the main window gave it
  json::Value form;   // the page's own record, not read here
  // Attachment key -> content (base64), for the keys the form lists.
  std::vector<std::pair<std::string, std::string>> files;
  // From the window's steps: how many sends and saves it began, and
  // whether one of its sends may have gone.
  uint64_t sends = 0;
  uint64_t saves = 0;
  bool may_have_sent = false;
};
constexpr std::string_view record_name(const KeptCompose&) { return "KeptCompose"; }
template <class W>
void describe(const KeptCompose& k, W& w) {
  w.member("setup", k.setup);
  w.member("form", k.form);
  w.member("files", k.files);
  w.member("sends", k.sends);
  w.member("saves", k.saves);
  w.member("mayHaveSent", k.may_have_sent);
}

// Files a window may hold, in base64 characters: the send limit's 25 MiB
// as base64, with room for a file that replaces another before the send.
inline constexpr size_t kKeptFilesLimit = 72u << 20;
inline constexpr const char* kTooManyFiles = "This window can't keep more attached files.";
inline constexpr const char* kNoSetupKept = "The window's set-up is not kept yet.";

class ComposeMemory {
 public:
  explicit ComposeMemory(size_t files_limit = kKeptFilesLimit) : files_limit_(files_limit) {}

  // The page's latest record. The set-up is sent once, with the first
  // record; `file_keys` are the attachments the form holds now: the
  // content of every other file kept for the window goes.
  Result<void> keep(std::string_view window, std::optional<json::Value> setup, json::Value form,
                    const std::vector<std::string>& file_keys);
  // The content of one attached file. Fails, keeping nothing, when the
  // window's files would pass the limit.
  Result<void> keep_file(std::string_view window, std::string key, std::string data);
  // None when the window kept nothing yet.
  std::optional<KeptCompose> recall(std::string_view window) const;
  // The window is gone.
  void forget(std::string_view window);

 private:
  struct Window {
    std::optional<json::Value> setup;
    std::optional<json::Value> form;
    std::map<std::string, std::string, std::less<>> files;
    size_t file_bytes = 0;
  };
  const size_t files_limit_;
  mutable std::mutex m_;
  std::map<std::string, Window, std::less<>> windows_;
};

// The application's record, registered on first use.
std::shared_ptr<ComposeMemory> compose_memory(AppHandle& app);

}  // namespace qv::send
