// The desktop shell on GTK 3 + WebKitGTK 4.1: the application, its windows by
// label, one shared web context, the built-in page scheme, the page↔host
// bridge, events to windows and the plugins. Everything here runs on the main
// thread unless a comment says otherwise; other threads reach it through
// `post`.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/bridge_order.hpp"
#include "app/startup.hpp"
#include "base/core/app_handle.hpp"
#include "base/json/json.hpp"
#include "menu/menu_model.hpp"
#include "shell/config/context.hpp"
#include "windows/page_crash.hpp"
#include "windows/quit.hpp"
#include "windows/windows_system.hpp"

namespace qv::shell {

inline constexpr const char* kScheme = "quorvane";
inline constexpr const char* kOrigin = "quorvane://localhost";
// The event a window's page hears when the window is asked to close.
inline constexpr const char* kCloseRequested = "close-requested";

struct Options {
  bool automation = false;        // --automation: WebKitWebDriver may drive the app
  std::vector<std::string> argv;  // for restart
};

// Timing of one bridge call (bridge.cpp; benchmark hook only).
struct BridgeProbe;
// The shared memory through which a window's large answers reach its page's
// web extension (bridge.cpp).
struct BridgeAnswerRegion;

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The page the window shows for its whole life (its whole URL).
  std::string page;
  // A drop in flight (file_drops.cpp): from the drop until the page has
  // handled it, the addresses the drag offered, which a navigation of the
  // drop's loads.
  unsigned drops_in_flight = 0;
  std::vector<std::string> dropped_urls;
  GtkWidget* box = nullptr;                           // menu bar above the web view
  GtkWidget* menubar = nullptr;                       // null until the menu exists
  std::string token;                                  // the bridge token of this window's pages
  BridgeParts bridge_parts;                           // large messages arriving in parts
  std::unique_ptr<BridgeCallOrder> bridge_calls;      // whole messages, handed on in order
  std::shared_ptr<BridgeAnswerRegion> answer_region;  // large answers going out
  // The requested inner (web view) size and minimum; the menu bar is added
  // on top of them once it exists.
  double inner_w = 0, inner_h = 0;
  std::optional<double> min_w, min_h;
  // Listeners of the page for its own close request: while there is one,
  // closing the window asks the page instead (it destroys the window itself).
  std::set<uint64_t> close_listeners;
  // Menu widgets by the key of their state in the menu model.
  std::multimap<std::string, GtkWidget*> menu_items;
  // Whether the page may load again after its web process ended.
  windows::PageCrashGuard crash_guard;
  // The note shown in place of a page that gave up (page_recovery.cpp),
  // and whether the page was loaded once more since, to settle a close.
  GtkWidget* crash_note = nullptr;
  bool loaded_to_close = false;
  // A close request held until the page that is coming listens.
  bool close_held = false;
  // Asked to run its close step, the page has not said what it does yet;
  // and whether the page said what a close step of it does since it loaded.
  bool awaiting_word = false;
  bool page_spoke = false;
  // The number of the last close request sent to the page. A request that
  // goes again (ask_to_close) carries its own number every time, so the
  // page hears it once: only a new request, the person's next close or the
  // quit's, counts as another.
  uint64_t close_request = 0;
};

class Shell;

// The AppHandle of the running application: events and main-thread work go
// through the GTK main context; callable from any thread.
class ShellHandle : public AppHandle {
 public:
  ShellHandle(Shell& shell, std::shared_ptr<const ApplicationContext> ctx);
  StateRegistry& states() override { return states_; }
  Runtime& runtime() override { return *runtime_; }
  MainLoop& main_loop() override { return *main_; }
  std::string version() const override { return ctx_->version.text(); }
  std::string update_server() const override;
  Expected<std::filesystem::path, std::string> config_dir() const override;
  Expected<std::filesystem::path, std::string> cache_dir() const override;
  void emit(std::string_view event, const json::Value& payload) override;
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override;
  void emit_kept(std::string_view event, std::string_view key, const json::Value& payload, json::Value kept) override;
  void forget_kept(std::string_view event, std::string_view key) override;

 private:
  Shell& shell_;
  std::shared_ptr<const ApplicationContext> ctx_;
  StateRegistry states_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<MainLoop> main_;
};

// Runs `fn` on the main thread: later when called there, as soon as the
// loop turns when called from elsewhere.
void post_to_main(std::function<void()> fn);

// One plugin operation call from a page.
struct PluginCall {
  std::string key;  // "plugin:name|op"
  json::Value args;
  std::string window;                                     // label of the calling window
  std::function<void(bool ok, json::Value value)> reply;  // main thread, once
};

class Shell : public SetupHost {
 public:
  Shell(std::shared_ptr<const ApplicationContext> ctx, Options opts);
  ~Shell() override;
  // The running shell (main thread), or null before and after it.
  static Shell* instance();

  // SetupHost
  const ApplicationContext& context() const override { return *ctx_; }
  std::shared_ptr<AppHandle> handle() override { return handle_; }
  // Builds a window (from the configuration or a window command) with its
  // web view, menu bar and hooks; the label is registered before this returns.
  Expected<void, std::string> build_window(const WindowConfig& entry) override;
  Expected<void, std::string> build_menu() override;
  void restore_zoom() override;

  // Windows by label.
  Window* window(const std::string& label);
  std::vector<std::string> labels() const;

  // Events: to every window (label empty) or to the windows of one label.
  // A `kept` event that finds no listener in the page waits there for the
  // first one (page/bridge.js).
  void deliver_event(const std::string& label, const std::string& event, const json::Value& payload, bool kept = false);
  // The last word per key of an event (AppHandle::emit_kept), main thread:
  // what the host learnt before a page listened reaches the page when it
  // starts listening, whatever the order of the listen call's answer and
  // of the events.
  void keep_event(const std::string& event, const std::string& key, json::Value kept);
  void forget_kept_event(const std::string& event, const std::string& key);
  void replay_kept(const std::string& label, const std::string& event);

  // Bridge entry (main thread): a message from a page of `win`.
  // Small messages are read at once; large ones on a thread of their own.
  // `reply` settles the call on the main thread, given the page's name for
  // the call when it had one. `probe` is set only under the benchmark hook
  // (bridge.cpp; in builds with the bridge probe).
  using BridgeReply = std::function<void(bool ok, json::Value value, const std::string& call)>;
  void on_bridge_message(Window& win, std::string text, BridgeReply reply,
                         std::shared_ptr<BridgeProbe> probe = nullptr);
  // Runs a read call of the window `label` (main thread).
  void dispatch_call(const std::string& label, std::string name, json::Value payload,
                     std::function<void(bool, json::Value)> answer);
  void run_plugin(PluginCall&& call);

  // True when `uri` belongs to the built-in page (or, in development builds,
  // the development server).
  bool is_own_origin(const char* uri) const;
  const Options& options() const { return opts_; }
  WebKitWebContext* web_context() const { return web_context_; }
  std::string page_url(const std::string& relative) const;

  void window_destroyed(GtkWidget* w);

  // The one quit (quit.cpp): File → Exit, Ctrl+Q, the last window closed,
  // SIGTERM, SIGHUP and SIGINT. Each compose window runs its close step
  // first; the process ends once none is left, or at the time bound unless
  // a save or send still runs, which the person is then asked about.
  void request_quit();
  // A quit is waiting for compose windows to settle.
  bool quitting() const { return quit_.active(); }
  // Restarting (an installed update, the process plugin's restart): the
  // same quit, every compose window settling first; once the loop has
  // ended, run() starts `exe` in place of this process. When a window
  // calls the quit off, so is the restart, and `called_off` runs.
  void request_restart(std::string exe, std::function<void()> called_off = {});
  // The executable to start once the loop has ended, when a restart was asked.
  const std::optional<std::string>& restart_target() const { return restart_exe_; }
  // A compose window's report while it closes for the quit.
  void quit_step(const std::string& label, windows::QuitStep step);
  // A window's page ended, or (again) listens for its close request: a
  // page that comes back during the quit is asked again.
  void quit_page_ended(const std::string& label);
  void quit_page_listens(const std::string& label);
  void quit_bound_passed();
  // A save or send the host ran for a compose window ended (main thread):
  // a quit that waited for it under a window that went goes on.
  void compose_step_ended(const std::string& label);
  // From now on a compose window's step end is heard there (quit.cpp).
  void hear_compose_steps();
  // A window that shows its note says what the host's record says now.
  void refresh_crash_note(const std::string& label);
  // The host's own record of a window (compose or settings), and what a
  // close request does with it (quit.cpp).
  windows::WindowRecord window_record(const Window& win);
  bool close_requested(Window& win);
  // A window whose page gave up is loaded once more, so that its page can
  // settle what the host kept (page_recovery.cpp).
  void load_page_to_close(Window& win);

  // The application menu (menu_bar.cpp): the bar of one window, and the
  // model's changes applied to every window's widgets.
  void attach_menu_bar(Window& win);
  void apply_menu_state(const std::string& key, menu::ItemState st);
  bool menu_updating = false;  // set while the host changes check marks

 private:
  void create_web_context();
  void quit_window_gone(const std::string& label);
  // Before a window goes: during a quit, a compose window whose save or
  // send the host still runs stays waited for until that step ends.
  void quit_window_departs(const Window& win);
  // Asks a window's page to run its close step, again every half second
  // until it says what it does.
  void ask_to_close(const std::string& label);
  void ask_due();
  std::vector<windows::WindowRecord> quit_records();
  void arm_quit_bound();
  void stop_quit_timer();
  void show_quit_question();
  void refresh_quit_question();
  void quit_question_answered(bool quit_now);
  void close_quit_question();
  WebKitWebView* make_view(Window& win);

  std::shared_ptr<const ApplicationContext> ctx_;
  Options opts_;
  std::shared_ptr<ShellHandle> handle_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  bool any_window_ = false;
  bool menu_ready_ = false;
  windows::QuitTracker quit_;
  guint quit_timer_ = 0;
  GtkWidget* quit_question_ = nullptr;  // shown while the person decides
  // Compose windows that went during the quit while the host still ran a
  // save or send of theirs: their title and record, waited for until the
  // step ends.
  struct Departed {
    std::string title;
    windows::WindowRecord record;
  };
  std::map<std::string, Departed> quit_departed_;
  std::optional<std::string> restart_exe_;
  std::function<void()> restart_called_off_;
  // Kept words by event, then by key.
  std::map<std::string, std::map<std::string, json::Value>> kept_events_;
};

// Wiring of one web view (bridge.cpp, navigation.cpp) and of the context (scheme.cpp).
void attach_bridge(WebKitUserContentManager* ucm, Window& win);
// The bridge's web extension: loaded into the context's web processes when
// its file is found (beside the executable, or installed), and heard by
// each view; without it large answers go as scripts.
void attach_bridge_extension(WebKitWebContext* ctx, const std::string& dev_url);
void attach_bridge_view(WebKitWebView* view, Window& win);
void attach_navigation_hooks(WebKitWebView* view, Window& win);
// The engine's own actions as the windows' policy decides (engine_actions.cpp):
// a right-click's menu of each view, and the downloads of the context.
void attach_context_menu_hooks(WebKitWebView* view);
void refuse_engine_downloads(WebKitWebContext* ctx);
// Files dropped on the view go to the shell, which refuses them; and every
// drop is followed until the page has handled it (file_drops.cpp).
void attach_file_drop_hooks(WebKitWebView* view);
void attach_drop_tracking(WebKitWebView* view, Window& win);
// Whether `uri` is what a drop in flight on the window offered.
bool dropped_here(const Window& win, const char* uri);
// A page whose web process ended unasked loads again (page_recovery.cpp).
void attach_page_recovery(WebKitWebView* view, Window& win);
void register_page_scheme(WebKitWebContext* ctx, Shell* shell);
// The desktop's interface font as the pages' "--desktop-font" (desktop_font.cpp).
void attach_desktop_font(WebKitUserContentManager* ucm);

// The GTK side of the windows' logic (window_system.cpp).
std::shared_ptr<windows::WindowSystem> make_window_system(Shell& shell);

// Whether the machine has a GPU the web engine can draw with (shell.cpp):
// without one the views paint without compositing.
bool gpu_render_node_available();

// Benchmark hook (QUORVANE_STARTUP_PROBE=1): one wall-clock mark of start-up
// on standard error, "[startup] <what>-epoch-ms=N".
void startup_mark(const char* what);

// The process entry's only call.
int run(int argc, char** argv);

}  // namespace qv::shell
