// A window whose page's web process ended without being asked (a crash, or
// the engine's memory limit) loads its page again. The compose windows'
// pages run in the main window's process, so one crash ends them all at
// once and each window reloads its own page (each in a process of its own
// from then on: the engine relates views only when it makes them). A page
// that ends again soon after such a reload gives way to a plain note in
// its window.
#include <chrono>

#include "base/core/log.hpp"
#include "shell/shell.hpp"
#include "windows/page_crash.hpp"
#include "windows/windows.hpp"

namespace qv::shell {

namespace {

void show_note(Window& win) {
  GtkWidget* note = gtk_label_new(windows::page_crash_text(windows::is_compose_label(win.label)));
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(note), 60);
  gtk_label_set_justify(GTK_LABEL(note), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(note, 24);
  gtk_widget_set_margin_end(note, 24);
  gtk_widget_hide(GTK_WIDGET(win.view));
  gtk_box_pack_start(GTK_BOX(win.box), note, TRUE, TRUE, 0);
  gtk_widget_show(note);
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The application's own end of a process (a closing window) is no crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* win = static_cast<Window*>(data);
  // The page that listened for its close request is gone: until the new
  // page listens again, a close closes. (The bridge drops its own state.)
  win->close_listeners.clear();
  // A quit under way asks the page again once it listens (quit.cpp).
  if (Shell* shell = Shell::instance()) shell->quit_page_ended(win->label);
  const auto step = win->crash_guard.ended(std::chrono::steady_clock::now());
  const bool reload = step == windows::PageCrashStep::reload;
  log::line("[shell] the page of window {} ended ({}); {}", win->label,
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit",
            reload ? "loading it again" : "it ended again soon after its reload, not loading it again");
  if (!reload) {
    show_note(*win);
    return;
  }
  // Not inside the engine's signal: the window may be gone by then.
  post_to_main([label = win->label] {
    if (Shell* shell = Shell::instance())
      if (Window* w = shell->window(label)) webkit_web_view_reload(w->view);
  });
}

}  // namespace

void attach_page_recovery(WebKitWebView* view, Window& win) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), &win);
}

}  // namespace qv::shell
