// Draft saves that ended unconfirmed: the server lost its answer and the
// check made on the spot could not say whether the draft was stored, so a
// copy that no window knows may be on the server. The Message-ID the save
// gave its draft is kept here, by calling window and account, and looked
// for by the window's later saves, its Send before its success is
// reported, and its Delete Draft; once the window goes, the host keeps
// looking on its own. A copy is removed only when something stands in for
// it: a newer save of the window that was confirmed, the message the
// window sent, the person's Delete Draft, or a newer copy of the window's
// found on the server. Until then it may be the newest state the window
// saved (the crash note sends the person to find it in Drafts), and a copy
// found then is the window's draft: it stays. Each is settled when its copy
// is found (and removed or kept); a copy that is not there may still come
// (a server that stores a create late), so it is looked for again until
// `max_looks` lookups missed it. A save that ends after its window went
// joins the closed window's lookups. Kept in memory; what is left at the
// app's end goes to the next start with the saves the end cut off
// (cut_off_saves.hpp). It holds no address and nothing secret.
#pragma once

#include <chrono>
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
#include "base/runtime/runtime.hpp"

namespace qv::providers {
class OutgoingMail;
struct FoundDrafts;
}  // namespace qv::providers

namespace qv::send {

struct UnconfirmedDraft {
  std::string message_id;  // with its angle brackets
  std::string drafts_folder_id;
  // Where the copy goes when found, as the save would have sent a draft
  // it replaced.
  std::optional<std::string> trash_folder_id;
  // Lookups that did not find it.
  unsigned misses = 0;
  // Something newer stands in for it: once found, it is removed.
  bool stood_in = false;
  // A save that appended again after its first APPEND lost its answer: the
  // draft it stored then, with the same Message-ID, is the window's, and
  // only a copy besides it is the lost attempt's (removed once found; until
  // then it may still land). Once something stands in, both go.
  std::optional<std::string> twin = std::nullopt;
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
  // A newer save of the window was confirmed, its message went, or the
  // person deleted its draft: every copy its saves on the account left
  // unconfirmed so far is removed once found.
  void stand_in(std::string_view window, std::string_view account_id);
  // What the window's saves on that account left unconfirmed, oldest first.
  std::vector<UnconfirmedDraft> of(std::string_view window, std::string_view account_id) const;
  // The draft is settled: found and removed.
  void settled(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft);
  // The draft is settled: found, and kept as the window's newest saved
  // state, which stands in for the copies its older saves left.
  void kept(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft);
  // A lookup did not find it: after `max_looks` such, it is not looked for
  // again in this run (the next start looks; see `all`). A lost attempt's
  // copy (`twin`) counts only the lookups made once its window went.
  void missed(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft);
  // The window is gone. Answers whether the caller starts its lookups:
  // something is left, and none run for it yet. The window's label stays
  // known as closed, so that a save that ends later is looked after too.
  bool close(std::string_view window);
  // After a step of `window` ended: whether the caller starts the closed
  // window's lookups (it went meanwhile, something is left, none run).
  bool look_needed(std::string_view window);
  // Every copy left, those no longer looked for in this run too, with its
  // account: what the app's end keeps for the next start (cut_off_saves.hpp).
  std::vector<std::pair<std::string, UnconfirmedDraft>> all() const;
  // The accounts the window left copies on.
  std::vector<std::string> accounts(std::string_view window) const;
  // The closed window's lookups found nothing left and end; false when
  // something came meanwhile (they go on).
  bool end_lookups(std::string_view window);

  const UnconfirmedTiming& timing() const { return timing_; }

 private:
  const UnconfirmedTiming timing_;
  mutable std::mutex m_;
  struct Window {
    // account id -> drafts, oldest first
    std::map<std::string, std::vector<UnconfirmedDraft>, std::less<>> accounts;
    bool closed = false;
    bool looking = false;
  };
  // Under the lock: start the closed window's lookups now?
  static bool start_looking(Window& w);
  std::map<std::string, Window, std::less<>> windows_;
  // (account id, copy) missed by every lookup this run may make: left for
  // the next start's.
  std::vector<std::pair<std::string, UnconfirmedDraft>> dormant_;
};

// The application's record, registered on first use.
std::shared_ptr<UnconfirmedDrafts> unconfirmed_drafts(AppHandle& app);

// The drafts found, but those in `keep`, removed by the UIDVALIDITY they
// were found under; answers how many it removed.
Task<Result<size_t>> remove_found(providers::OutgoingMail& outgoing, const std::string& drafts_folder_id,
                                  const providers::FoundDrafts& found,
                                  const std::optional<std::string>& trash_folder_id,
                                  const std::vector<std::string>& keep);

// Removes the draft in the folder whose Message-ID is `message_id`, unless
// it is in `keep`, by the UIDVALIDITY it was found under; answers how many
// it removed. A Message-ID that several drafts carry names none of them:
// nothing is removed, and it fails with providers::kMessageIdNotUnique.
Task<Result<size_t>> remove_copies(providers::OutgoingMail& outgoing, const std::string& drafts_folder_id,
                                   const std::string& message_id, const std::optional<std::string>& trash_folder_id,
                                   const std::vector<std::string>& keep);

// Looks for each copy the window's saves on the account left unconfirmed,
// once, newest first: every copy of one that something stands in for is
// removed, and of the newest found that nothing stands in for, the newest
// copy stays as the window's draft (a second copy of it goes) and stands
// in for the older ones; a lost attempt's copies go beside its twin.
// `keep_id` is a draft the window holds (never removed as a stray).
// Failures are logged; the copy is looked for again later.
Task<void> settle_unconfirmed(providers::OutgoingMail& outgoing, UnconfirmedDrafts& drafts, const std::string& window,
                              const std::string& account_id, const std::optional<std::string>& keep_id);

}  // namespace qv::send
