// Start-up: the setup step that runs once on the main thread when the event
// loop has started, before any command is served. It resolves the per-user
// folders, reads the account list, builds the main window and the menu,
// registers the shared states in their fixed order and starts one watcher per
// account. The desktop shell implements `SetupHost`; tests use a fake.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/app_handle.hpp"
#include "shell/config/context.hpp"

namespace qv {

// What the setup step needs of the desktop shell.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual const ApplicationContext& context() const = 0;
  virtual std::shared_ptr<AppHandle> handle() = 0;
  // Builds a window from its configuration entry, with the navigation filter
  // and the new-window handler attached. The handle is not kept: later code
  // finds the window by its label.
  virtual Expected<void, std::string> build_window(const WindowConfig& entry) = 0;
  // Builds the application menu; registers `MenuHandles` and `Zoom`.
  virtual Expected<void, std::string> build_menu() = 0;
  // Applies the stored zoom level to the main window; cannot fail.
  virtual void restore_zoom() = 0;
};

struct SetupError {
  enum class Kind {
    Failed,        // "Failed to setup app: {}"
    NoMainWindow,  // the configuration has no window "main"
    HttpClient,    // the logo HTTP client could not be built
  };
  Kind kind = Kind::Failed;
  std::string text;
};

Expected<void, SetupError> setup_app(SetupHost& app);

// The line the process stops with for a failed setup step.
std::string setup_stop_message(const SetupError& e);

// Start-up's read-ahead, started by the desktop shell once the setup step is
// done. While the web process starts and the page loads (about half a second
// in which the host only waits), it prepares what the main window asks for
// first, for the account it will most likely show: the one whose folders were
// listed last (its folder-list cache entry is the newest), else the first.
// It reads that account's cached folder list and the cached first page of its
// folder listed last into `AppState::prepared`, noted there as the first
// screen with the account list (which the main window's document then
// carries), and logs in the account's two pooled IMAP sessions, so that the
// page's first live calls find them open.
// Nothing is reported: a failure leaves the calls to do the work themselves.
Task<void> prepare_first_screen(std::shared_ptr<AppHandle> app);

// The main window's document with the first screen's answers read ahead
// (`PreparedAnswers::take_first_screen`) in a data block, which the page
// reads as its script starts instead of asking for them and waiting:
// <script id="first-answers" type="application/json">…</script>, placed just
// before the end of the body (at the end of the text without one). Every "<"
// of the JSON text is written as \u003c, so no text inside the answers can
// end the block or start markup.
std::string page_with_first_answers(std::string_view html, const json::Value& answers);

}  // namespace qv
