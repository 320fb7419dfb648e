/*
 * Keeps fake windows as records in a map keyed by label, with a separate list of labels in the
 * order they were added. Each WindowSystem call takes the mutex and goes through enter(), which
 * logs "op label" and the calling thread and gives back any failure text fail() arranged for that
 * pair. Without a failure, the call reads or changes the window's record. add() and destroy()
 * change the table directly without logging, so tests can set up state.
 */
#include "support/fake_window_system.hpp"

#include <algorithm>

namespace qv::test {
using windows::WsError;

std::string FakeWindowSystem::label_in_use(const std::string& label) {
  return "a window with label `" + label + "` already exists";
}

FakeWindow& FakeWindowSystem::add(const std::string& label) {
  std::lock_guard g(m_);
  // Adding a label again returns the existing record and keeps its place in order_.
  if (!windows_.count(label)) order_.push_back(label);
  // operator[] creates a default window for a new label.
  auto& w = windows_[label];
  w.spec.label = label;
  return w;
}

void FakeWindowSystem::destroy(const std::string& label) {
  std::lock_guard g(m_);
  windows_.erase(label);
  // The label also leaves the creation order; an unknown label changes nothing.
  order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
}

std::optional<FakeWindow> FakeWindowSystem::window(const std::string& label) {
  std::lock_guard g(m_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // Returns a copy, so the caller holds a snapshot that later calls do not change.
  return it->second;
}

void FakeWindowSystem::fail(const std::string& label, const std::string& op, const std::string& text) {
  std::lock_guard g(m_);
  // The key is "op label", the same string enter() builds, so a failure applies only to that
  // operation on that label, and it stays in place for every later call.
  failures_[op + " " + label] = text;
}

std::vector<std::string> FakeWindowSystem::calls() {
  std::lock_guard g(m_);
  return calls_;
}

std::vector<std::string> FakeWindowSystem::opened_urls() {
  std::lock_guard g(m_);
  return urls_;
}

std::vector<std::thread::id> FakeWindowSystem::call_threads() {
  std::lock_guard g(m_);
  return threads_;
}

// Needs m_ held, and each caller takes it first. The call is logged even when it then fails.
std::optional<std::string> FakeWindowSystem::enter(const char* op, std::string_view label) {
  std::string key = std::string(op) + " " + std::string(label);
  calls_.push_back(key);
  threads_.push_back(std::this_thread::get_id());
  auto it = failures_.find(key);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

bool FakeWindowSystem::exists(std::string_view label) {
  std::lock_guard g(m_);
  return windows_.count(std::string(label)) > 0;
}

std::vector<std::string> FakeWindowSystem::labels() {
  std::lock_guard g(m_);
  return order_;
}

Expected<void, WsError> FakeWindowSystem::create(const windows::WindowSpec& spec) {
  std::lock_guard g(m_);
  // An arranged failure wins over the duplicate-label check.
  if (auto f = enter("create", spec.label)) return unexpected(*f);
  if (windows_.count(spec.label)) return unexpected(label_in_use(spec.label));
  FakeWindow w;
  w.spec = spec;
  windows_[spec.label] = w;
  order_.push_back(spec.label);
  return {};
}

// Expands at the top of each lookup method. It locks for the rest of the method, logs the call,
// returns an arranged failure, returns "window not found" for an unknown label, and otherwise
// leaves `it` on the window.
#define QV_FAKE_LOOKUP(op)                              \
  std::lock_guard g(m_);                                \
  if (auto f = enter(op, label)) return unexpected(*f); \
  auto it = windows_.find(std::string(label));          \
  if (it == windows_.end()) return unexpected(std::string("window not found"))

Expected<windows::PhysicalPosition, WsError> FakeWindowSystem::outer_position(std::string_view label) {
  QV_FAKE_LOOKUP("outer_position");
  return it->second.position;
}

Expected<windows::PhysicalSize, WsError> FakeWindowSystem::outer_size(std::string_view label) {
  QV_FAKE_LOOKUP("outer_size");
  return it->second.size;
}

Expected<double, WsError> FakeWindowSystem::scale_factor(std::string_view label) {
  QV_FAKE_LOOKUP("scale_factor");
  return it->second.scale;
}

Expected<void, WsError> FakeWindowSystem::unminimize(std::string_view label) {
  QV_FAKE_LOOKUP("unminimize");
  it->second.minimized = false;
  return {};
}

Expected<void, WsError> FakeWindowSystem::show(std::string_view label) {
  QV_FAKE_LOOKUP("show");
  it->second.visible = true;
  return {};
}

Expected<void, WsError> FakeWindowSystem::set_focus(std::string_view label) {
  QV_FAKE_LOOKUP("set_focus");
  // Only one window is focused at a time, so every other window loses focus first.
  for (auto& [l, w] : windows_) w.focused = false;
  // Like the desktop's present: focusing shows the window.
  it->second.focused = true;
  it->second.visible = true;
  return {};
}

Expected<bool, WsError> FakeWindowSystem::is_visible(std::string_view label) {
  QV_FAKE_LOOKUP("is_visible");
  return it->second.visible;
}

Expected<bool, WsError> FakeWindowSystem::is_focused(std::string_view label) {
  QV_FAKE_LOOKUP("is_focused");
  return it->second.focused;
}

Expected<void, WsError> FakeWindowSystem::set_zoom(std::string_view label, double factor) {
  QV_FAKE_LOOKUP("set_zoom");
  it->second.zoom = factor;
  return {};
}

#undef QV_FAKE_LOOKUP

// Not logged in calls(); the URL is only recorded.
void FakeWindowSystem::open_external(const std::string& url) {
  std::lock_guard g(m_);
  urls_.push_back(url);
}

}  // namespace qv::test
