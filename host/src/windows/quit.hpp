// Quitting the application (File → Exit, Ctrl+Q) without losing a message:
// every compose window whose page listens for its close request is asked to
// run its close step (flush the draft; ask when the last save failed), and
// the application ends once none of them is left. A window the user keeps
// calls the quit off. A page that never answers cannot keep the application
// alive: after `kQuitBound` it ends anyway, unless a window holds, that is
// has said that the user is answering its question or a send is finishing.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::windows {

// Long enough for a draft with large attachments to reach a slow server.
inline constexpr std::chrono::seconds kQuitBound{60};

// What a window reports while it runs its close step for a quit.
enum class QuitStep { Hold, Stay };

// "hold" or "stay"; none for any other text.
bool parse_quit_step(std::string_view text, QuitStep& out);

// The quit under way, on the main thread. Each call that answers a bool
// answers whether the application may end now.
class QuitTracker {
 public:
  // Starts a quit that waits for these windows (labels). A quit already
  // under way stays as it is and answers false.
  bool begin(std::vector<std::string> waiting);
  bool active() const { return active_; }
  // A window went (destroyed).
  bool window_gone(std::string_view label);
  // A waiting window's report; "stay" ends the quit.
  void report(std::string_view label, QuitStep step);
  // The time bound passed.
  bool bound_passed();

 private:
  bool may_end() const;
  bool active_ = false;
  bool bound_passed_ = false;
  std::set<std::string, std::less<>> waiting_;
  std::set<std::string, std::less<>> holding_;
};

}  // namespace qv::windows
