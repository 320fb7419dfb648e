#include "windows/quit.hpp"

namespace qv::windows {

bool parse_quit_step(std::string_view text, QuitStep& out) {
  if (text == "hold")
    out = QuitStep::Hold;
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
  holding_.clear();
  return may_end();
}

bool QuitTracker::may_end() const {
  if (!active_) return false;
  if (waiting_.empty()) return true;
  return bound_passed_ && holding_.empty();
}

bool QuitTracker::window_gone(std::string_view label) {
  if (auto it = waiting_.find(label); it != waiting_.end()) waiting_.erase(it);
  if (auto it = holding_.find(label); it != holding_.end()) holding_.erase(it);
  return may_end();
}

void QuitTracker::report(std::string_view label, QuitStep step) {
  // Only a window asked in this quit speaks for it.
  if (!active_ || waiting_.find(label) == waiting_.end()) return;
  if (step == QuitStep::Hold) {
    holding_.emplace(label);
    return;
  }
  active_ = false;
  bound_passed_ = false;
  waiting_.clear();
  holding_.clear();
}

bool QuitTracker::bound_passed() {
  if (!active_) return false;
  bound_passed_ = true;
  return may_end();
}

}  // namespace qv::windows
