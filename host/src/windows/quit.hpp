// Quitting the application without losing a message. Every way the app
// ends runs this one quit: File → Exit, Ctrl+Q, the last window closed,
// SIGTERM, SIGHUP and SIGINT, and a restart. Every compose window whose
// page listens for its close request is asked to run its close step (flush
// the draft; ask when the last save failed; let a send finish), and the
// application ends once none of them is left. While a window works it says
// what it does: its draft is being saved, its message sent, or it waits on
// the person (its own question, Delete Draft). A window the user keeps
// calls the quit off.
//
// A page that never answers cannot keep the application alive: when the
// time bound passes, windows that said nothing are not waited for. A save
// or send still running then is the person's to decide (`AtBound::Ask`):
// they are told which window and what quitting now would leave behind, and
// the quit waits unless they choose to end it. The host's own limits end
// every save and send in time (an IMAP command within its read timeouts,
// an SMTP exchange within its deadlines), so waiting is bounded too.
#pragma once

#include <chrono>
#include <map>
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
  // Starts a quit that waits for these windows (labels). A quit already
  // under way stays as it is and answers false.
  bool begin(std::vector<std::string> waiting);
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
  AtBound bound_passed();
  // The windows whose save or send runs, by label.
  std::vector<Running> running() const;
  // The person chose to end with those steps running.
  bool end_anyway() { return active_; }

 private:
  bool may_end() const;
  bool active_ = false;
  bool bound_passed_ = false;
  // The windows asked, and the last report of those that made one.
  std::set<std::string, std::less<>> waiting_;
  std::map<std::string, QuitStep, std::less<>> doing_;
  std::set<std::string, std::less<>> restarting_;
};

// One window the question names: its title and what it runs.
struct QuestionWindow {
  std::string title;
  QuitStep step;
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
