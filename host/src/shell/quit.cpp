// File → Exit, Ctrl+Q and restarts: the compose windows run their close
// step first (windows/quit.hpp says how the quit waits for them).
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
  json::Value request = json::Value::object();
  request["quit"] = true;
  for (const auto& label : waiting) deliver_event(label, kCloseRequested, request);
  quit_timer_ = g_timeout_add_seconds(guint(windows::kQuitBound.count()), on_quit_bound, this);
}

void Shell::request_restart(std::string exe, std::function<void()> called_off) {
  restart_exe_ = std::move(exe);
  // A second request during the quit keeps the first one's answer.
  if (called_off) restart_called_off_ = std::move(called_off);
  request_quit();
}

void Shell::quit_step(const std::string& label, windows::QuitStep step) {
  quit_.report(label, step);
  if (quit_.active()) return;
  stop_quit_timer();
  // The user keeps a window: nothing ends, nothing restarts.
  restart_exe_.reset();
  if (auto called_off = std::exchange(restart_called_off_, nullptr)) called_off();
}

void Shell::quit_bound_passed() {
  quit_timer_ = 0;
  if (quit_.bound_passed()) gtk_main_quit();
}

void Shell::quit_window_gone(const std::string& label) {
  if (!quit_.window_gone(label)) return;
  stop_quit_timer();
  gtk_main_quit();
}

void Shell::stop_quit_timer() {
  if (quit_timer_ != 0) g_source_remove(quit_timer_);
  quit_timer_ = 0;
}

}  // namespace qv::shell
