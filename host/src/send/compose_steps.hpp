// What became of each compose window's last Send and last draft save, and
// what its steps left: whether a send went, and which draft is the
// window's. The page waits for the answer of `send_message` or
// `save_draft`; when the window's web process ends meanwhile, the host
// carries the command on to its end, but the answer goes to a page that is
// gone. The page that starts again in the same window asks here instead of
// guessing from the folders or from a tally of its own, which a restart at
// the wrong moment leaves behind the steps. Kept in memory by window label,
// one record per kind of step; a window's records go with the window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/sync.hpp"
#include "send/draft_identity.hpp"

namespace qv::send {

// The steps a compose window hands to the host and waits for.
enum class ComposeStep { send, save };

struct StepOutcome {
  enum class Kind { sent, send_failed, saved, save_failed };
  Kind kind = Kind::sent;
  // A failure's text as the page would have shown it; the saved draft's id.
  std::string text;
};
inline std::string_view wire_name(StepOutcome::Kind k) {
  constexpr std::array<std::string_view, 4> kNames = {"sent", "sendFailed", "saved", "saveFailed"};
  return kNames[static_cast<size_t>(k)];
}
// {"kind":"sent"}, {"kind":"sendFailed","error":…}, {"kind":"saved","draftId":…},
// {"kind":"saveFailed","error":…} (base/json/describe.hpp).
constexpr std::string_view record_name(const StepOutcome&) { return "ComposeStepOutcome"; }
template <class W>
void describe(const StepOutcome& o, W& w) {
  using K = StepOutcome::Kind;
  const bool failed = o.kind == K::send_failed || o.kind == K::save_failed;
  w.member("kind", o.kind);
  w.member_if("error", failed ? std::optional<std::string>(o.text) : std::nullopt);
  w.member_if("draftId", o.kind == K::saved ? std::optional<std::string>(o.text) : std::nullopt);
}

class ComposeSteps {
 public:
  // A step of `window` begins; it is the window's last of its kind from now
  // on. Answers the ticket its end is given with.
  uint64_t begin(std::string_view window, ComposeStep step);
  // The step with `ticket` ended. The end of a step that is no longer the
  // last of its kind, or of a window that is gone, is dropped.
  void finish(std::string_view window, ComposeStep step, uint64_t ticket, StepOutcome outcome);
  // The outcome of the window's last step of that kind; while it runs, waits
  // for its end. None when the host saw no such step from the window, or
  // the window went while this waited.
  Task<std::optional<StepOutcome>> outcome(std::string window, ComposeStep step);
  // The window's draft `id` was removed (Delete Draft, or the draft of a
  // message that went): the window holds none from now on, unless its
  // steps had left another one.
  void draft_removed(std::string_view window, std::string_view id);
  // Whether the window's draft `id` was removed already (by the host, after
  // a send that went): the page's own removal then has nothing to do.
  bool was_removed(std::string_view window, std::string_view id);
  // The window is gone: its records go, and whoever waits for one gets none.
  void forget(std::string_view window);
  // A window whose send may have gone went, leaving the account's draft
  // `id`, known by `identity`: a window opened on that draft later
  // (`opened_on`, with the identity the draft was listed under) may have
  // sent its message too, so that its Send asks first. The doubt belongs to
  // the message, not to its number: an IMAP id names the draft only under
  // the UIDVALIDITY it was learned with, and a copy of the message (the
  // folder made again) keeps its Message-ID.
  void doubt_draft(std::string_view account_id, std::string_view id, const DraftIdentity& identity);
  void opened_on(std::string_view window, std::string_view account_id, std::string_view id,
                 const DraftIdentity& identity);
  // Whether a step of the window still runs, the window gone or not: a
  // quit does not end under a save or send the host runs. `on_end` is
  // called (on the thread the step ends on) after each step's end.
  bool in_flight(std::string_view window);
  // The last ticket handed out, for any window (0 before the first).
  uint64_t last_ticket();
  void on_end(std::function<void(const std::string& window)> fn);

  // What the window's steps did, for a page that starts again: how many of
  // each kind began, whether the last of each kind still runs, whether a
  // send went or may have gone (the doubt stays until the window goes,
  // whatever the page writes), and the draft the steps left.
  struct Tally {
    uint64_t sends = 0;
    uint64_t saves = 0;
    bool may_have_sent = false;
    bool sending = false;
    bool saving = false;
    bool sent = false;
    // None while no save or removal of the window ended (the window holds
    // the draft it opened with); else the draft's id, or none.
    std::optional<std::optional<std::string>> draft;
    // The ticket of the newest save that ended with a draft (0: none).
    uint64_t saved_after = 0;
  };
  Tally tally(std::string_view window);

 private:
  struct Record {
    uint64_t ticket = 0;
    std::optional<StepOutcome> outcome;  // none while the step runs
  };
  struct Window {
    std::array<std::optional<Record>, 2> steps;
    std::array<uint64_t, 2> begun{};
    bool may_have_sent = false;
    bool sent = false;
    std::optional<std::optional<std::string>> draft;
    std::vector<std::string> removed;
    // The ticket of the save that left `draft`: an older save that ends
    // late does not take its place.
    uint64_t draft_ticket = 0;
    // Woken at every end, and when the window goes; each looks again.
    std::vector<detail::Waiter> waiters;
  };
  // The step's end, in the window's records.
  void record_end(std::string_view window, ComposeStep step, uint64_t ticket, StepOutcome outcome);
  enum class Look { none, ended, running };
  // Under the lock: what the record says now.
  Look look(const std::string& window, ComposeStep step, std::optional<StepOutcome>* out);
  // Waits until the next end or forget of the window (at once when the
  // record is no longer running).
  Task<void> wait_for_change(const std::string& window, ComposeStep step);

  std::mutex m_;
  uint64_t next_ticket_ = 0;
  std::unordered_map<std::string, Window> windows_;
  // Drafts of messages that may have gone.
  struct Doubted {
    std::string account_id;
    std::string id;
    DraftIdentity identity;
  };
  std::vector<Doubted> doubted_;
  // Steps begun and not ended, by window, whether or not it is gone.
  std::unordered_map<std::string, unsigned> in_flight_;
  std::function<void(const std::string&)> on_end_;
};

// The application's record, registered on first use.
std::shared_ptr<ComposeSteps> compose_steps(AppHandle& app);

}  // namespace qv::send

namespace qv::json {
// "send" or "save".
template <>
struct FromJson<send::ComposeStep> {
  static Expected<send::ComposeStep, std::string> read(const Value& v);
};
}  // namespace qv::json
