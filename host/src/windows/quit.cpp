#include "windows/quit.hpp"

#include <charconv>
#include <cstring>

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

bool QuitTracker::begin(std::vector<std::string> waiting) {
  if (active_) return false;
  active_ = true;
  bound_passed_ = false;
  waiting_ = std::set<std::string, std::less<>>(waiting.begin(), waiting.end());
  doing_.clear();
  restarting_.clear();
  return may_end();
}

// Past the bound a window that never said what it does (its page hangs)
// is not waited for; one that did is, until it goes or is kept.
bool QuitTracker::may_end() const {
  if (!active_) return false;
  if (waiting_.empty()) return true;
  return bound_passed_ && doing_.empty();
}

bool QuitTracker::window_gone(std::string_view label) {
  if (auto it = waiting_.find(label); it != waiting_.end()) waiting_.erase(it);
  if (auto it = doing_.find(label); it != doing_.end()) doing_.erase(it);
  if (auto it = restarting_.find(label); it != restarting_.end()) restarting_.erase(it);
  return may_end();
}

void QuitTracker::report(std::string_view label, QuitStep step) {
  // Only a window asked in this quit speaks for it.
  if (!active_ || waiting_.find(label) == waiting_.end()) return;
  if (step != QuitStep::Stay) {
    doing_.insert_or_assign(std::string(label), step);
    return;
  }
  active_ = false;
  bound_passed_ = false;
  waiting_.clear();
  doing_.clear();
  restarting_.clear();
}

void QuitTracker::page_ended(std::string_view label) {
  if (!active_ || waiting_.find(label) == waiting_.end()) return;
  if (auto it = doing_.find(label); it != doing_.end()) doing_.erase(it);
  restarting_.emplace(label);
}

bool QuitTracker::page_listens(std::string_view label) {
  auto it = restarting_.find(label);
  if (!active_ || it == restarting_.end()) return false;
  restarting_.erase(it);
  return waiting_.find(label) != waiting_.end();
}

bool QuitTracker::waits_for_word(std::string_view label) const {
  return active_ && waiting_.find(label) != waiting_.end() && doing_.find(label) == doing_.end();
}

AtBound QuitTracker::bound_passed() {
  if (!active_) return AtBound::Wait;
  bound_passed_ = true;
  if (may_end()) return AtBound::End;
  return running().empty() ? AtBound::Wait : AtBound::Ask;
}

std::vector<Running> QuitTracker::running() const {
  std::vector<Running> out;
  for (const auto& [label, step] : doing_)
    if (step == QuitStep::Saving || step == QuitStep::Sending) out.push_back({label, step});
  return out;
}

QuitQuestion quit_question(const std::vector<QuestionWindow>& windows) {
  bool saving = false, sending = false;
  QuitQuestion q;
  for (const auto& w : windows) {
    const std::string name = "“" + (w.title.empty() ? std::string("New Message") : w.title) + "”";
    if (!q.detail.empty()) q.detail += "\n\n";
    if (w.step == QuitStep::Sending) {
      sending = true;
      q.detail += name +
                  " is still being sent. If you quit now, the message may have gone without this app knowing, "
                  "and its draft stays in Drafts as if it had not been sent.";
    } else {
      saving = true;
      q.detail += name + " is still saving its draft. If you quit now, what was typed since its last save is lost.";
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
