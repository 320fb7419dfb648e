// A window whose page's web process ended without being asked (a crash, or
// the engine's memory limit) loads its page again. The compose windows'
// pages run in the main window's process, so one crash ends them all at
// once and each window reloads its own page (each in a process of its own
// from then on: the engine relates views only when it makes them). A page
// that ends again soon after such a reload gives way to a plain note in
// its window, which says what the server holds of a compose window's
// message. The host keeps what the window typed (compose_memory.hpp)
// through any number of such ends: a close or a quit loads the page once
// more to save it, and a page that loads again by any road is asked again
// by a quit or a close waiting for it.
#include <chrono>

#include "base/core/log.hpp"
#include "send/compose_memory.hpp"
#include "shell/shell.hpp"
#include "windows/page_crash.hpp"
#include "windows/windows.hpp"

namespace qv::shell {

namespace {

// What the note says now: for a compose window, by the host's record of it.
std::string note_text(Shell& shell, const Window& win) {
  if (!windows::is_compose_label(win.label)) return windows::page_crash_text(false);
  const auto held = send::compose_held(*shell.handle(), win.label);
  const windows::CrashNoteFacts facts{.has_draft = held.draft_id.has_value(),
                                      .unsaved = held.unsaved,
                                      .sending = held.sending,
                                      .sent = held.sent,
                                      .may_have_sent = held.may_have_sent};
  log::line("[shell] window {} shows its note: a draft on the server: {}; typed text kept: {}; send: {}", win.label,
            facts.has_draft ? "yes" : "no", facts.unsaved ? "yes" : "no",
            facts.sent            ? "went"
            : facts.sending       ? "runs"
            : facts.may_have_sent ? "may have gone"
                                  : "none");
  return windows::page_crash_text(true, facts);
}

void show_note(Shell& shell, Window& win) {
  const auto text = note_text(shell, win);
  // A send or save that ends while the note shows changes what it says.
  if (windows::is_compose_label(win.label)) shell.hear_compose_steps();
  GtkWidget* note = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(note), 60);
  gtk_label_set_justify(GTK_LABEL(note), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(note, 24);
  gtk_widget_set_margin_end(note, 24);
  gtk_widget_hide(GTK_WIDGET(win.view));
  gtk_box_pack_start(GTK_BOX(win.box), note, TRUE, TRUE, 0);
  gtk_widget_show(note);
  win.crash_note = note;
}

// The page that listened is gone, or a new one replaces it (a reload by the
// engine or the person): until the new page listens again, a close is
// decided by the host's record, and a quit asks the new page again.
void page_replaced(Window& win) {
  win.close_listeners.clear();
  if (Shell* shell = Shell::instance()) shell->quit_page_ended(win.label);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
  if (ev == WEBKIT_LOAD_COMMITTED) page_replaced(*static_cast<Window*>(data));
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The application's own end of a process (a closing window) is no crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* win = static_cast<Window*>(data);
  page_replaced(*win);
  Shell* shell = Shell::instance();
  if (!shell) return;
  const auto step = win->crash_guard.ended(std::chrono::steady_clock::now());
  const bool reload = step == windows::PageCrashStep::reload;
  log::line("[shell] the page of window {} ended ({}); {}", win->label,
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit",
            reload ? "loading it again" : "it ended again soon after its reload, not loading it again");
  if (!reload) {
    show_note(*shell, *win);
    // A close or quit that waits for this page: it is loaded once more to
    // settle what the host holds, unless that was tried already.
    if ((win->close_held || shell->quitting()) && !win->loaded_to_close &&
        windows::at_stake(shell->window_record(*win)))
      post_to_main([label = win->label] {
        if (Shell* s = Shell::instance())
          if (Window* w = s->window(label); w && w->crash_note) s->load_page_to_close(*w);
      });
    else
      win->close_held = false;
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
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &win);
}

void Shell::refresh_crash_note(const std::string& label) {
  Window* win = window(label);
  if (!win || !win->crash_note) return;
  gtk_label_set_text(GTK_LABEL(win->crash_note), note_text(*this, *win).c_str());
}

void Shell::load_page_to_close(Window& win) {
  log::line("[shell] loading the page of window {} once more to settle what it kept", win.label);
  win.loaded_to_close = true;
  if (GtkWidget* note = std::exchange(win.crash_note, nullptr)) gtk_widget_destroy(note);
  gtk_widget_show(GTK_WIDGET(win.view));
  webkit_web_view_reload(win.view);
}

}  // namespace qv::shell
