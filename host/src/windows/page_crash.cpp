#include "windows/page_crash.hpp"

namespace qv::windows {

PageCrashStep PageCrashGuard::ended(Clock::time_point now) {
  if (reloaded_ && now - *reloaded_ < kPageCrashRepeat) return PageCrashStep::give_up;
  reloaded_ = now;
  return PageCrashStep::reload;
}

const char* page_crash_text(bool compose) {
  return compose ? "This window stopped working and could not be started again. The message as last saved is in the "
                   "Drafts folder: close this window and open the draft from there."
                 : "The window stopped working and could not be started again. Quit Quorvane and start it again.";
}

}  // namespace qv::windows
