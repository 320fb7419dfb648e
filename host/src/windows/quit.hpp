// Quitting the application without losing a message. Every way the app
// ends runs this one quit: File → Exit, Ctrl+Q, the last window closed,
// SIGTERM, SIGHUP and SIGINT, and a restart. The host's own record of each
// window decides which windows the quit waits for, whether or not the
// window's page is alive or listens: a page that listens for its close
// request, or a compose window for which the host kept typed text no saved
// draft holds, or runs a save or send. Each is asked to run its close step
// (flush the draft; ask when the last save failed; let a send finish; the
// settings window writes its pending saves) once its page listens, a page
// that starts again (a crash, a reload) being asked again; the application
// ends once none of them is left. While a window works it says what it
// does: its draft is being saved, its message sent, or it waits on the
// person (its own question, Delete Draft). A window the user keeps calls
// the quit off. A compose window that opens while the quit waits joins it:
// it is asked once the windows the quit began with are done, so that what
// the person typed there is saved too.
//
// A page that never answers cannot keep the application alive: when the
// time bound passes, windows that said nothing are not waited for. A save
// or send still running then (as the page said, or as the host's record
// says of a page that has not spoken) is the person's to decide
// (`AtBound::Ask`): they are told which window and what quitting now would
// leave behind (whether the server holds a draft of it), and the quit
// waits unless they choose to end it. The host's own limits end every save
// and send in time (an IMAP command within its read timeouts, an SMTP
// exchange within its deadlines), so waiting is bounded too.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::windows {

// Long enough for a draft with large attachments to reach a slow server.
inline constexpr std::chrono::milliseconds kQuitBound{60'000};

// The bound for this run: `setting` (whole milliseconds, the environment's
// QUORVANE_QUIT_BOUND_MS, which tests shorten) when it reads as a number
// from 1 to one day, else `kQuitBound`.
std::chrono::milliseconds quit_bound(const char* setting);

// What a window reports while it closes for a quit: it waits on the
// person (its question, Delete Draft), saves its draft, sends its message,
// or is kept (which calls the quit off).
enum class QuitStep { Hold, Saving, Sending, Stay };

// "hold", "saving", "sending" or "stay"; none for any other text.
bool parse_quit_step(std::string_view text, QuitStep& out);

// What the quit does when its time bound passes.
enum class AtBound {
  End,   // nothing is running: the application ends
  Ask,   // a save or send runs: the person decides (see `running`)
  Wait,  // windows wait on the person's own answer: look again later
};

// The host's own record of a window when a quit or a close looks at it.
struct WindowRecord {
  std::string label;
  // What became of its page: it listens for its close request; it is
  // (re)loading and will; or it ended and the window shows a note in its
  // place, before or after the page was loaded once more to close.
  enum class Page { Listens, Coming, Gone, GoneAgain };
  Page page = Page::Listens;
  // Typed text the host kept that no saved draft holds.
  bool unsaved = false;
  // A send or a draft save of the window runs in the host.
  bool sending = false;
  bool saving = false;
  // The server holds a draft of the window, as far as the host knows.
  bool has_draft = false;
};

// Whether ending the window now could lose or repeat something: typed text
// not saved yet, or a save or send whose end is not known yet.
bool at_stake(const WindowRecord& r);

// Whether the quit waits for the window (see the top of this file).
bool joins_quit(const WindowRecord& r);

// What a close request (title bar, keyboard) does with the window.
enum class OnClose {
  AskPage,   // the page's own close step decides
  WaitPage,  // held until the page that is coming listens, then asked
  LoadPage,  // its page gave up: loaded once more, then asked
  Close,     // nothing to settle: the window goes
};
OnClose on_close(const WindowRecord& r);

// A window whose save or send is running.
struct Running {
  std::string label;
  QuitStep step;
  bool operator==(const Running&) const = default;
};

// The quit under way, on the main thread. Each call that answers a bool
// answers whether the application may end now.
class QuitTracker {
 public:
  // Starts a quit over these windows, waiting for those that join it
  // (`joins_quit`); one whose page does not listen yet is asked once it
  // does (`page_listens`). A quit already under way stays as it is and
  // answers false.
  bool begin_with(const std::vector<WindowRecord>& windows);
  // The same over windows whose pages listen (labels).
  bool begin(std::vector<std::string> waiting);
  // A window opened during the quit: it is waited for, and asked once the
  // others are done (`take_due`).
  void join(std::string_view label);
  // The joined windows to ask now, their pages listening: every other
  // window is done (gone, or past the bound without a word). Those whose
  // page does not listen yet are asked once it does. Each answered once;
  // asking starts the bound afresh. None while nothing is due.
  std::optional<std::vector<std::string>> take_due();
  bool active() const { return active_; }
  // A window went (destroyed).
  bool window_gone(std::string_view label);
  // A waiting window's report; "stay" ends the quit.
  void report(std::string_view label, QuitStep step);
  // A waiting window's page ended (its web process went): what it said
  // no longer holds. Once its page listens again it is asked again
  // (`page_listens` answers true once).
  void page_ended(std::string_view label);
  bool page_listens(std::string_view label);
  // Whether a window asked in this quit has not said what it does yet.
  bool waits_for_word(std::string_view label) const;
  // The time bound passed (again, after the person chose to keep waiting).
  // `now` is the host's record of the windows: a save or send it runs for
  // a window whose page said nothing (it ended, or has not listened yet)
  // counts as running.
  AtBound bound_passed(const std::vector<WindowRecord>& now = {});
  // The windows whose save or send runs, by label: as their pages said,
  // else as the host's record says.
  std::vector<Running> running(const std::vector<WindowRecord>& now = {}) const;
  // The person chose to end with those steps running.
  bool end_anyway() { return active_; }

 private:
  bool may_end() const;
  bool active_ = false;
  bool bound_passed_ = false;
  // The windows waited for, and the last report of those that made one.
  std::set<std::string, std::less<>> waiting_;
  std::map<std::string, QuitStep, std::less<>> doing_;
  // Steps the host ran for windows whose pages said nothing, as of the
  // last bound: waited for like a page's report.
  std::map<std::string, QuitStep, std::less<>> host_doing_;
  // Windows whose current page was not asked yet: asked once it listens.
  std::set<std::string, std::less<>> restarting_;
  // Windows that opened during the quit, not asked yet, and of those the
  // ones whose page listens.
  std::set<std::string, std::less<>> joined_;
  std::set<std::string, std::less<>> joined_listening_;
};

// One window the question names: its title and what it runs.
struct QuestionWindow {
  std::string title;
  QuitStep step;
  // The server holds a draft of it (the host's record).
  bool has_draft = true;
};

// The question asked at the bound: which windows and what quitting now
// would leave behind, with its two answers.
struct QuitQuestion {
  std::string heading;
  std::string detail;
  std::string keep = "Keep Waiting";
  std::string quit = "Quit Now";
};
QuitQuestion quit_question(const std::vector<QuestionWindow>& windows);

}  // namespace qv::windows
