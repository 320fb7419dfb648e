#include "windows/quit.hpp"

#include <charconv>
#include <cstring>
#include <optional>

#include "base/util/text.hpp"

namespace qv::windows {

std::chrono::milliseconds quit_bound(const char* setting) {
  if (!setting) return kQuitBound;
  const char* end = setting + std::strlen(setting);
  long long ms = 0;
  auto [ptr, ec] = std::from_chars(setting, end, ms);
  if (ec != std::errc() || ptr != end || ms < 1 || ms > 86'400'000) return kQuitBound;
  return std::chrono::milliseconds(ms);
}

bool parse_quit_step(std::string_view text, QuitStep& out) {
  if (text == "hold")
    out = QuitStep::Hold;
  else if (text == "saving")
    out = QuitStep::Saving;
  else if (text == "sending")
    out = QuitStep::Sending;
  else if (text == "stay")
    out = QuitStep::Stay;
  else
    return false;
  return true;
}

bool at_stake(const WindowRecord& r) { return r.unsaved || r.sending || r.saving; }

// A page that listens runs its close step whatever the host kept (the
// settings window's pending saves, a compose form the page has not written
// down yet); a window without one is waited for while the host holds
// something of it, unless its page was already loaded once more after it
// gave up (it would not answer).
bool joins_quit(const WindowRecord& r) {
  using P = WindowRecord::Page;
  if (r.page == P::Listens) return true;
  return r.page != P::GoneAgain && at_stake(r);
}

OnClose on_close(const WindowRecord& r) {
  using P = WindowRecord::Page;
  if (r.page == P::Listens) return OnClose::AskPage;
  if (!at_stake(r)) return OnClose::Close;
  switch (r.page) {
    case P::Coming:
      return OnClose::WaitPage;
    case P::Gone:
      return OnClose::LoadPage;
    default:
      return OnClose::Close;
  }
}

bool QuitTracker::begin_with(const std::vector<WindowRecord>& windows) {
  if (active_) return false;
  active_ = true;
  bound_passed_ = false;
  waiting_.clear();
  doing_.clear();
  host_doing_.clear();
  restarting_.clear();
  joined_.clear();
  joined_listening_.clear();
  for (const auto& w : windows) {
    if (!joins_quit(w)) continue;
    waiting_.insert(w.label);
    if (w.page != WindowRecord::Page::Listens) restarting_.insert(w.label);
  }
  return may_end();
}

bool QuitTracker::begin(std::vector<std::string> waiting) {
  std::vector<WindowRecord> windows;
  for (auto& label : waiting) windows.push_back({.label = std::move(label)});
  return begin_with(windows);
}

void QuitTracker::join(std::string_view label) {
  if (!active_) return;
  waiting_.emplace(label);
  joined_.emplace(label);
}

std::optional<std::vector<std::string>> QuitTracker::take_due() {
  if (!active_ || joined_.empty()) return std::nullopt;
  // The others are done once none is left, or the bound passed with none
  // of them running a step.
  bool others = false;
  for (const auto& label : waiting_)
    if (!joined_.count(label) && (!bound_passed_ || doing_.count(label) || host_doing_.count(label))) others = true;
  if (others) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& label : joined_) {
    if (joined_listening_.count(label))
      out.push_back(label);
    else
      restarting_.insert(label);
  }
  joined_.clear();
  joined_listening_.clear();
  bound_passed_ = false;
  return out;
}

// Past the bound a window that never said what it does (its page hangs)
// is not waited for; one that did, or whose step the host runs, is, until
// it goes or is kept. A window that joined is waited for until it was
// asked.
bool QuitTracker::may_end() const {
  if (!active_) return false;
  if (waiting_.empty()) return true;
  return bound_passed_ && doing_.empty() && host_doing_.empty() && joined_.empty();
}

bool QuitTracker::window_gone(std::string_view label) {
  for (auto* set : {&waiting_, &restarting_, &joined_, &joined_listening_})
    if (auto it = set->find(label); it != set->end()) set->erase(it);
  for (auto* map : {&doing_, &host_doing_})
    if (auto it = map->find(label); it != map->end()) map->erase(it);
  return may_end();
}

void QuitTracker::report(std::string_view label, QuitStep step) {
  // Only a window asked in this quit speaks for it.
  if (!active_ || waiting_.find(label) == waiting_.end() || joined_.count(label)) return;
  if (step != QuitStep::Stay) {
    doing_.insert_or_assign(std::string(label), step);
    if (auto it = host_doing_.find(label); it != host_doing_.end()) host_doing_.erase(it);
    return;
  }
  active_ = false;
  bound_passed_ = false;
  waiting_.clear();
  doing_.clear();
  host_doing_.clear();
  restarting_.clear();
  joined_.clear();
  joined_listening_.clear();
}

void QuitTracker::page_ended(std::string_view label) {
  if (!active_ || waiting_.find(label) == waiting_.end()) return;
  if (auto it = joined_listening_.find(label); it != joined_listening_.end()) joined_listening_.erase(it);
  if (joined_.count(label)) return;
  if (auto it = doing_.find(label); it != doing_.end()) doing_.erase(it);
  restarting_.emplace(label);
}

bool QuitTracker::page_listens(std::string_view label) {
  if (!active_ || waiting_.find(label) == waiting_.end()) return false;
  if (joined_.count(label)) {
    joined_listening_.emplace(label);
    return false;
  }
  auto it = restarting_.find(label);
  if (it == restarting_.end()) return false;
  restarting_.erase(it);
  return true;
}

bool QuitTracker::waits_for_word(std::string_view label) const {
  return active_ && waiting_.find(label) != waiting_.end() && !joined_.count(label) &&
         doing_.find(label) == doing_.end();
}

AtBound QuitTracker::bound_passed(const std::vector<WindowRecord>& now) {
  if (!active_) return AtBound::Wait;
  bound_passed_ = true;
  host_doing_.clear();
  for (const auto& r : now) {
    if (!waiting_.count(r.label) || doing_.count(r.label) || joined_.count(r.label)) continue;
    if (r.sending)
      host_doing_.emplace(r.label, QuitStep::Sending);
    else if (r.saving)
      host_doing_.emplace(r.label, QuitStep::Saving);
  }
  if (may_end()) return AtBound::End;
  return running(now).empty() ? AtBound::Wait : AtBound::Ask;
}

std::vector<Running> QuitTracker::running(const std::vector<WindowRecord>& now) const {
  std::vector<Running> out;
  for (const auto& label : waiting_) {
    if (joined_.count(label)) continue;
    std::optional<QuitStep> step;
    if (auto it = doing_.find(label); it != doing_.end())
      step = it->second;
    else if (auto h = host_doing_.find(label); h != host_doing_.end())
      step = h->second;
    for (const auto& r : now)
      if (r.label == label && !doing_.count(label)) {
        if (r.sending)
          step = QuitStep::Sending;
        else if (r.saving)
          step = QuitStep::Saving;
      }
    if (step && (*step == QuitStep::Saving || *step == QuitStep::Sending)) out.push_back({label, *step});
  }
  return out;
}

QuitQuestion quit_question(const std::vector<QuestionWindow>& windows) {
  bool saving = false, sending = false;
  QuitQuestion q;
  for (const auto& w : windows) {
    const std::string name = "“" + (w.title.empty() ? std::string("New Message") : text::in_sentence(w.title)) + "”";
    if (!q.detail.empty()) q.detail += "\n\n";
    // What is left is what the server holds: a draft only when one was saved.
    if (w.step == QuitStep::Sending) {
      sending = true;
      q.detail += name + " is still being sent. If you quit now, the message may have gone without this app knowing";
      q.detail += w.has_draft ? ", and its draft stays in Drafts as if it had not been sent."
                              : ". No draft of it was saved: if it did not go, its text is lost.";
    } else {
      saving = true;
      q.detail += name + (w.has_draft ? " is still saving its draft. If you quit now, what was typed since its last "
                                        "save is lost."
                                      : " is still saving its first draft. If you quit now, its text is lost: no "
                                        "draft of it is in Drafts yet.");
    }
  }
  q.heading = saving && sending ? "Quit while messages are still being saved or sent?"
              : sending         ? "Quit while a message is still being sent?"
                                : "Quit while a draft is still being saved?";
  q.detail +=
      "\n\nKeep waiting and the app quits once " + std::string(windows.size() > 1 ? "they are" : "it is") + " done.";
  return q;
}

}  // namespace qv::windows
