// Draft saves that ended unconfirmed: the server lost its answer and the
// check made on the spot could not say whether the draft was stored, so a
// copy that no window knows may be on the server. The Message-ID the save
// gave its draft is kept here, by calling window and account, and looked
// for by the window's later saves, its Send before its success is
// reported, and its Delete Draft; once the window goes, the host keeps
// looking on its own. Each is settled when its copy is found and removed;
// a copy that is not there may still come (a server that stores a create
// late), so it is looked for again until `max_looks` lookups missed it.
// Kept in memory only; it holds no address and nothing secret.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::providers {
class OutgoingMail;
}

namespace qv::send {

struct UnconfirmedDraft {
  std::string message_id;  // with its angle brackets
  std::string drafts_folder_id;
  // Where the copy goes when found, as the save would have sent a draft
  // it replaced.
  std::optional<std::string> trash_folder_id;
  // Lookups that did not find it.
  unsigned misses = 0;
  // The same lost save.
  bool same(const UnconfirmedDraft& o) const {
    return message_id == o.message_id && drafts_folder_id == o.drafts_folder_id;
  }
};

struct UnconfirmedTiming {
  // How many lookups may miss a copy before it counts as not there.
  unsigned max_looks = 5;
  // Between the lookups made once the window has gone.
  std::chrono::milliseconds after_close_interval{30'000};
};

class UnconfirmedDrafts {
 public:
  explicit UnconfirmedDrafts(UnconfirmedTiming timing = {}) : timing_(timing) {}

  void remember(std::string_view window, std::string_view account_id, UnconfirmedDraft draft);
  // What the window's saves on that account left unconfirmed, oldest first.
  std::vector<UnconfirmedDraft> of(std::string_view window, std::string_view account_id) const;
  // The draft is settled: found and removed.
  void settled(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft);
  // A lookup did not find it: after `max_looks` such, it is forgotten.
  void missed(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft);
  // The window is gone: what it left unconfirmed, by account, taken out.
  std::map<std::string, std::vector<UnconfirmedDraft>, std::less<>> take(std::string_view window);

  const UnconfirmedTiming& timing() const { return timing_; }

 private:
  const UnconfirmedTiming timing_;
  mutable std::mutex m_;
  // window label -> account id -> drafts
  std::map<std::string, std::map<std::string, std::vector<UnconfirmedDraft>, std::less<>>, std::less<>> windows_;
};

// The application's record, registered on first use.
std::shared_ptr<UnconfirmedDrafts> unconfirmed_drafts(AppHandle& app);

// Looks for each copy the window's saves on the account left unconfirmed,
// once, and removes those found; `keep_id` is a draft the window holds
// (never removed as a stray). Failures are logged; the copy is looked for
// again later.
Task<void> settle_unconfirmed(providers::OutgoingMail& outgoing, UnconfirmedDrafts& drafts, const std::string& window,
                              const std::string& account_id, const std::optional<std::string>& keep_id);

}  // namespace qv::send
