// The one quit of the application (windows/quit.hpp says how it waits for
// the compose windows): File → Exit, Ctrl+Q, the last window closed,
// SIGTERM, SIGHUP and SIGINT (run.cpp), and restarts all come here. While
// it runs, either its time bound is armed or its question is shown.
#include "base/core/log.hpp"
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

void Shell::request_quit() {
  if (quit_.active()) return;
  // Only a page that listens for its close request has a close step; any
  // other compose window has nothing to save yet.
  std::vector<std::string> waiting;
  for (const auto& [label, w] : windows_)
    if (windows::is_compose_label(label) && !w->close_listeners.empty()) waiting.push_back(label);
  if (quit_.begin(waiting)) {
    gtk_main_quit();
    return;
  }
  // Seen in a terminal where Ctrl+C seems to do nothing at first.
  log::line("quitting once {} compose window(s) have closed", waiting.size());
  json::Value request = json::Value::object();
  request["quit"] = true;
  for (const auto& label : waiting) deliver_event(label, kCloseRequested, request);
  arm_quit_bound();
}

void Shell::request_restart(std::string exe, std::function<void()> called_off) {
  restart_exe_ = std::move(exe);
  // A second request during the quit keeps the first one's answer.
  if (called_off) restart_called_off_ = std::move(called_off);
  request_quit();
}

void Shell::quit_step(const std::string& label, windows::QuitStep step) {
  quit_.report(label, step);
  if (quit_.active()) return refresh_quit_question();
  stop_quit_timer();
  close_quit_question();
  // The user keeps a window: nothing ends, nothing restarts.
  restart_exe_.reset();
  if (auto called_off = std::exchange(restart_called_off_, nullptr)) called_off();
}

void Shell::quit_page_ended(const std::string& label) {
  quit_.page_ended(label);
  refresh_quit_question();
}

// The request may reach the new page before its listener is in place
// (the listen call's answer and the event travel apart), so it goes again
// every half second until the window says what it does, goes, or a few
// seconds have passed; a page already running its quit ignores it.
void Shell::quit_page_listens(const std::string& label) {
  if (!quit_.page_listens(label)) return;
  struct Ask {
    std::string label;
    int left = 20;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 500,
      [](gpointer p) -> gboolean {
        auto* ask = static_cast<Ask*>(p);
        Shell* shell = Shell::instance();
        if (!shell || !shell->quit_.waits_for_word(ask->label) || --ask->left < 0) return G_SOURCE_REMOVE;
        json::Value request = json::Value::object();
        request["quit"] = true;
        shell->deliver_event(ask->label, kCloseRequested, request);
        return G_SOURCE_CONTINUE;
      },
      new Ask{label}, [](gpointer p) { delete static_cast<Ask*>(p); });
}

void Shell::quit_bound_passed() {
  quit_timer_ = 0;
  switch (quit_.bound_passed()) {
    case windows::AtBound::End:
      gtk_main_quit();
      return;
    case windows::AtBound::Wait:
      if (quit_.active()) arm_quit_bound();
      return;
    case windows::AtBound::Ask:
      show_quit_question();
      return;
  }
}

void Shell::quit_window_gone(const std::string& label) {
  if (!quit_.window_gone(label)) return refresh_quit_question();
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
  auto running = quit_.running();
  std::vector<windows::QuestionWindow> named;
  GtkWindow* over = nullptr;
  for (const auto& r : running) {
    Window* w = window(r.label);
    const char* title = w ? gtk_window_get_title(GTK_WINDOW(w->window)) : nullptr;
    named.push_back({title ? title : "", r.step});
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
  if (!quit_.running().empty()) return show_quit_question();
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
