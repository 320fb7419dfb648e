// The one quit of the application (windows/quit.hpp says how it waits for
// the compose windows): File → Exit, Ctrl+Q, the last window closed,
// SIGTERM, SIGHUP and SIGINT (run.cpp), and restarts all come here. While
// it runs, either its time bound is armed or its question is shown.
#include "base/core/log.hpp"
#include "send/compose_memory.hpp"
#include "send/compose_steps.hpp"
#include "shell/shell.hpp"
#include "windows/windows.hpp"

namespace qv::shell {

namespace {

gboolean on_quit_bound(gpointer p) {
  auto* shell = static_cast<Shell*>(p);
  shell->quit_bound_passed();
  return G_SOURCE_REMOVE;
}

}  // namespace

// What the host holds of the window, whatever its page does: its page's
// state, and for a compose window what the host kept and runs for it.
windows::WindowRecord Shell::window_record(const Window& win) {
  using P = windows::WindowRecord::Page;
  windows::WindowRecord r;
  r.label = win.label;
  r.page = !win.close_listeners.empty() ? P::Listens
           : win.crash_note             ? (win.loaded_to_close ? P::GoneAgain : P::Gone)
                                        : P::Coming;
  if (!windows::is_compose_label(win.label)) return r;
  const auto held = send::compose_held(*handle_, win.label);
  r.unsaved = held.unsaved;
  r.sending = held.sending;
  r.saving = held.saving;
  r.has_draft = held.draft_id.has_value();
  return r;
}

// The compose windows and the settings window (its pending saves); the
// main window keeps nothing a quit must wait for.
std::vector<windows::WindowRecord> Shell::quit_records() {
  std::vector<windows::WindowRecord> out;
  for (const auto& [label, w] : windows_)
    if (windows::is_compose_label(label) || label == windows::kSettingsLabel) out.push_back(window_record(*w));
  for (const auto& [label, d] : quit_departed_) out.push_back(d.record);
  return out;
}

void Shell::quit_window_departs(const Window& win) {
  if (!quit_.active() || !windows::is_compose_label(win.label)) return;
  auto steps = send::compose_steps(*handle_);
  if (!steps->in_flight(win.label)) return;
  hear_compose_steps();
  const char* title = gtk_window_get_title(GTK_WINDOW(win.window));
  auto record = window_record(win);
  record.page = windows::WindowRecord::Page::GoneAgain;
  quit_departed_.insert_or_assign(win.label, Departed{title ? title : "", std::move(record)});
  // It may have ended meanwhile.
  if (!steps->in_flight(win.label)) quit_departed_.erase(win.label);
}

void Shell::hear_compose_steps() {
  // The same hook each time (the steps outlive no shell).
  send::compose_steps(*handle_)->on_end([](const std::string& label) {
    post_to_main([label] {
      if (Shell* shell = Shell::instance()) shell->compose_step_ended(label);
    });
  });
}

void Shell::compose_step_ended(const std::string& label) {
  refresh_crash_note(label);
  auto it = quit_departed_.find(label);
  if (it == quit_departed_.end() || send::compose_steps(*handle_)->in_flight(label)) return;
  quit_departed_.erase(it);
  quit_window_gone(label);
}

// A close request (title bar, Alt+F4, plugin:window|close): the page decides
// when it listens; a window whose page is coming back, or gave up, while
// the host holds something of it waits for a page that can settle that.
// Answers whether the window stays for now.
bool Shell::close_requested(Window& win) {
  switch (windows::on_close(window_record(win))) {
    case windows::OnClose::AskPage:
      // A page that never said what its close step does may have just
      // started to listen: the request goes as the quit's, again until it
      // speaks. Once it did, a close request goes once (a second one while
      // the step runs makes the window go).
      if (!win.page_spoke) {
        ask_to_close(win.label);
        return true;
      }
      {
        json::Value request = json::Value::object();
        request["request"] = ++win.close_request;
        deliver_event(win.label, kCloseRequested, request);
      }
      return true;
    case windows::OnClose::LoadPage:
      win.close_held = true;
      load_page_to_close(win);
      return true;
    case windows::OnClose::WaitPage:
      log::line("[shell] window {} closes once its page is back", win.label);
      win.close_held = true;
      return true;
    case windows::OnClose::Close:
      return false;
  }
  return false;
}

void Shell::request_quit() {
  if (quit_.active()) return;
  auto records = quit_records();
  // A page that gave up while the host holds what it typed is loaded once
  // more: only a page can save it.
  for (auto& r : records)
    if (r.page == windows::WindowRecord::Page::Gone && windows::at_stake(r))
      if (Window* w = window(r.label)) {
        load_page_to_close(*w);
        r.page = windows::WindowRecord::Page::Coming;
      }
  if (quit_.begin_with(records)) {
    gtk_main_quit();
    return;
  }
  std::vector<std::string> asked;
  for (const auto& r : records)
    if (r.page == windows::WindowRecord::Page::Listens) asked.push_back(r.label);
  // Seen in a terminal where Ctrl+C seems to do nothing at first.
  log::line("quitting once the compose and settings windows have settled ({} listening now)", asked.size());
  for (const auto& label : asked) ask_to_close(label);
  arm_quit_bound();
}

// The request may reach a new page before its listener is in place (the
// listen call's answer and the event travel apart), so it goes again every
// half second until the window says what it does, goes, or a few seconds
// have passed. It is the quit's request: every compose page answers it by
// reporting its steps, and a page already running its close step reports
// the one it is in again. A held close is asked the same way. Every
// delivery carries the request's number: a page that reports no step (the
// settings window) hears the same request again, and must not take it for
// the person's second close.
void Shell::ask_to_close(const std::string& label) {
  Window* w = window(label);
  if (!w) return;
  w->awaiting_word = true;
  const uint64_t number = ++w->close_request;
  json::Value request = json::Value::object();
  request["quit"] = true;
  request["request"] = number;
  deliver_event(label, kCloseRequested, request);
  struct Ask {
    std::string label;
    uint64_t number = 0;
    int left = 20;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 500,
      [](gpointer p) -> gboolean {
        auto* ask = static_cast<Ask*>(p);
        Shell* shell = Shell::instance();
        Window* w = shell ? shell->window(ask->label) : nullptr;
        if (!w || !w->awaiting_word || w->close_listeners.empty()) return G_SOURCE_REMOVE;
        if (--ask->left < 0) {
          w->awaiting_word = false;
          return G_SOURCE_REMOVE;
        }
        json::Value request = json::Value::object();
        request["quit"] = true;
        request["request"] = ask->number;
        shell->deliver_event(ask->label, kCloseRequested, request);
        return G_SOURCE_CONTINUE;
      },
      new Ask{label, number}, [](gpointer p) { delete static_cast<Ask*>(p); });
}

// Windows that opened during the quit are asked once the others are done.
void Shell::ask_due() {
  auto due = quit_.take_due();
  if (!due) return;
  for (const auto& label : *due) ask_to_close(label);
  arm_quit_bound();
}

void Shell::request_restart(std::string exe, std::function<void()> called_off) {
  restart_exe_ = std::move(exe);
  // A second request during the quit keeps the first one's answer.
  if (called_off) restart_called_off_ = std::move(called_off);
  request_quit();
}

void Shell::quit_step(const std::string& label, windows::QuitStep step) {
  if (Window* w = window(label)) {
    w->awaiting_word = false;
    w->page_spoke = true;
  }
  if (!quit_.active()) return;
  quit_.report(label, step);
  if (quit_.active()) {
    refresh_quit_question();
    return ask_due();
  }
  stop_quit_timer();
  close_quit_question();
  // The user keeps a window: nothing ends, nothing restarts.
  restart_exe_.reset();
  if (auto called_off = std::exchange(restart_called_off_, nullptr)) called_off();
}

void Shell::quit_page_ended(const std::string& label) {
  if (Window* w = window(label)) {
    // A request the page that went did not answer goes to the next one.
    if (std::exchange(w->awaiting_word, false)) w->close_held = true;
    w->page_spoke = false;
  }
  quit_.page_ended(label);
  refresh_quit_question();
}

// A page that listens again is asked at once: for the quit when it waits
// for the window, or for a close held meanwhile.
void Shell::quit_page_listens(const std::string& label) {
  Window* w = window(label);
  if (!w) return;
  const bool held = std::exchange(w->close_held, false);
  if (quit_.page_listens(label) || held) ask_to_close(label);
}

void Shell::quit_bound_passed() {
  quit_timer_ = 0;
  switch (quit_.bound_passed(quit_records())) {
    case windows::AtBound::End:
      gtk_main_quit();
      return;
    case windows::AtBound::Wait:
      if (quit_.active()) arm_quit_bound();
      ask_due();
      return;
    case windows::AtBound::Ask:
      show_quit_question();
      return;
  }
}

void Shell::quit_window_gone(const std::string& label) {
  // Its save or send still runs: the quit waits for it (compose_step_ended).
  if (quit_departed_.count(label)) return;
  if (!quit_.window_gone(label)) {
    refresh_quit_question();
    return ask_due();
  }
  stop_quit_timer();
  close_quit_question();
  gtk_main_quit();
}

void Shell::arm_quit_bound() {
  stop_quit_timer();
  auto bound = windows::quit_bound(g_getenv("QUORVANE_QUIT_BOUND_MS"));
  quit_timer_ = g_timeout_add(guint(bound.count()), on_quit_bound, this);
}

void Shell::stop_quit_timer() {
  if (quit_timer_ != 0) g_source_remove(quit_timer_);
  quit_timer_ = 0;
}

// The question asked when the bound passes with a save or send running:
// over the first such window, naming each by its title and saying what
// quitting now leaves behind. Not modal: a window's own question may come
// up meanwhile and must be answerable.
void Shell::show_quit_question() {
  const auto records = quit_records();
  auto running = quit_.running(records);
  std::vector<windows::QuestionWindow> named;
  GtkWindow* over = nullptr;
  for (const auto& r : running) {
    Window* w = window(r.label);
    const char* title = w ? gtk_window_get_title(GTK_WINDOW(w->window)) : nullptr;
    if (auto d = quit_departed_.find(r.label); !w && d != quit_departed_.end()) title = d->second.title.c_str();
    bool has_draft = false;
    for (const auto& rec : records)
      if (rec.label == r.label) has_draft = rec.has_draft;
    named.push_back({title ? title : "", r.step, has_draft});
    if (!over && w) over = GTK_WINDOW(w->window);
  }
  auto q = windows::quit_question(named);
  if (!quit_question_) {
    quit_question_ =
        gtk_message_dialog_new(over, GtkDialogFlags(0), GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", q.heading.c_str());
    gtk_window_set_title(GTK_WINDOW(quit_question_), ctx_->product_name.c_str());
    gtk_dialog_add_button(GTK_DIALOG(quit_question_), q.quit.c_str(), GTK_RESPONSE_ACCEPT);
    GtkWidget* keep = gtk_dialog_add_button(GTK_DIALOG(quit_question_), q.keep.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(quit_question_), GTK_RESPONSE_CANCEL);
    g_signal_connect(quit_question_, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer p) {
                       static_cast<Shell*>(p)->quit_question_answered(response == GTK_RESPONSE_ACCEPT);
                     }),
                     this);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(quit_question_), "%s", q.detail.c_str());
    gtk_widget_show_all(quit_question_);
    gtk_widget_grab_focus(keep);
    gtk_window_present(GTK_WINDOW(quit_question_));
    return;
  }
  g_object_set(quit_question_, "text", q.heading.c_str(), nullptr);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(quit_question_), "%s", q.detail.c_str());
  if (over) gtk_window_set_transient_for(GTK_WINDOW(quit_question_), over);
}

// A window reported or went while the question is shown: it names what
// still runs; once nothing does, it goes and the bound is armed again.
void Shell::refresh_quit_question() {
  if (!quit_question_) return;
  if (!quit_.running(quit_records()).empty()) return show_quit_question();
  close_quit_question();
  arm_quit_bound();
}

void Shell::quit_question_answered(bool quit_now) {
  close_quit_question();
  // The person chose to end with the steps named still running.
  if (quit_now && quit_.end_anyway()) {
    log::line("quit: ended by the person's choice with a compose step still running");
    gtk_main_quit();
    return;
  }
  if (quit_.active()) arm_quit_bound();
}

void Shell::close_quit_question() {
  if (!quit_question_) return;
  GtkWidget* d = std::exchange(quit_question_, nullptr);
  gtk_widget_destroy(d);
}

}  // namespace qv::shell
