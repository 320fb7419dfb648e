/*
 * Decides whether a page that ended unasked loads again or gives up, and writes the note shown
 * once it gives up. `PageCrashGuard` remembers only its last reload time. `page_crash_text` checks
 * a compose window's facts in order (sent, sending, may have sent, unsaved) and returns at the
 * first that settles the note.
 */
#include "windows/page_crash.hpp"

namespace qv::windows {

PageCrashStep PageCrashGuard::ended(Clock::time_point now) {
  // Example: after a reload at 0 s, an end at 10 s gives up and leaves the time unchanged; an end
  // at 40 s reloads and stores 40 s. A first end always reloads.
  if (reloaded_ && now - *reloaded_ < kPageCrashRepeat) return PageCrashStep::give_up;
  reloaded_ = now;
  return PageCrashStep::reload;
}

std::string page_crash_text(bool compose, CrashNoteFacts facts) {
  if (!compose) return "The window stopped working and could not be started again. Quit Quorvane and start it again.";
  std::string text = "This window stopped working and could not be started again. ";
  // A message that went has no draft left to send again.
  if (facts.sent)
    return text + (facts.has_draft ? "The message was sent, but its draft could not be removed: delete it from the "
                                     "Drafts folder rather than send it again."
                                   : "The message was sent: close this window.");
  // Checked only when sent is false, so sent wins if both are set.
  if (facts.sending)
    return text + "The message is still being sent: this note says when it has gone. Don't send it again meanwhile.";
  if (facts.may_have_sent) {
    text += "The message may have been sent already: look in Sent before you send it again. ";
    // Otherwise the warning is followed by the unsaved text, or by the closing sentence.
    if (facts.has_draft && !facts.unsaved)
      return text + "The message as last saved is in the Drafts folder; sending it from there asks first.";
  }
  if (facts.unsaved)
    return text + (facts.has_draft
                       ? "The message as last saved is in the Drafts folder, and the app kept what was typed "
                         "since: close this window and it starts once more to save that to Drafts."
                       : "No draft of this message is in the Drafts folder yet, but the app kept what was "
                         "typed: close this window and it starts once more to save it to Drafts.");
  // May-have-sent without a draft also ends here, after its warning.
  return text + (facts.has_draft ? "The message as last saved is in the Drafts folder: close this window and open "
                                   "the draft from there."
                                 : "No draft of this message was saved, and nothing typed in it is left to save.");
}

}  // namespace qv::windows
