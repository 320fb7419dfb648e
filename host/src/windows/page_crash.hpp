// What a window does when its page's web process ends without being asked
// (a crash, or the engine's memory limit): the page loads again, the host
// keeping its state and caches; a page that ends again soon after such a
// reload is not reloaded once more, so that a page that cannot run does
// not start over and over.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qv::windows {

// A second end within this time after a reload gives up.
inline constexpr std::chrono::seconds kPageCrashRepeat{30};

enum class PageCrashStep { reload, give_up };

class PageCrashGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // The step for an end at `now`; a reload is remembered.
  PageCrashStep ended(Clock::time_point now);

 private:
  std::optional<Clock::time_point> reloaded_;
};

// What the host holds of a compose window when its note is shown.
struct CrashNoteFacts {
  bool has_draft = false;  // the server holds a draft of it
  bool unsaved = false;    // the host kept typed text no saved draft holds
  // Its send still runs, went, or may have gone (its end was not known).
  bool sending = false;
  bool sent = false;
  bool may_have_sent = false;
};

// The text a window shows instead of its page once it gave up: a compose
// window's says what became of its send, what the server holds, and that
// closing the window starts it once more to save what the host kept. The
// note is written again when a send or save of the window ends.
std::string page_crash_text(bool compose, CrashNoteFacts facts = {});

}  // namespace qv::windows
