// A WindowSystem without a display: windows are records in a map, every
// call is logged, and any operation on any window can be made to fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "windows/windows_system.hpp"

namespace qv::test {

struct FakeWindow {
  windows::WindowSpec spec;
  windows::PhysicalPosition position;
  windows::PhysicalSize size{1600, 1200};
  double scale = 1.0;
  bool minimized = false;
  bool visible = true;
  bool focused = false;
  std::optional<double> zoom;
};

class FakeWindowSystem : public windows::WindowSystem {
 public:
  // The text create() gives for a label in use.
  static std::string label_in_use(const std::string& label);

  FakeWindow& add(const std::string& label);
  void destroy(const std::string& label);
  std::optional<FakeWindow> window(const std::string& label);
  // Makes `op` ("create", "outer_position", "outer_size", "scale_factor",
  // "unminimize", "show", "set_focus", "is_focused", "is_visible", "set_zoom") fail on
  // `label` with `text`.
  void fail(const std::string& label, const std::string& op, const std::string& text);
  std::vector<std::string> calls();  // "op label" in call order
  std::vector<std::string> opened_urls();
  std::vector<std::thread::id> call_threads();

  bool exists(std::string_view label) override;
  std::vector<std::string> labels() override;
  Expected<void, windows::WsError> create(const windows::WindowSpec& spec) override;
  Expected<windows::PhysicalPosition, windows::WsError> outer_position(std::string_view label) override;
  Expected<windows::PhysicalSize, windows::WsError> outer_size(std::string_view label) override;
  Expected<double, windows::WsError> scale_factor(std::string_view label) override;
  Expected<void, windows::WsError> unminimize(std::string_view label) override;
  Expected<void, windows::WsError> show(std::string_view label) override;
  Expected<void, windows::WsError> set_focus(std::string_view label) override;
  Expected<bool, windows::WsError> is_focused(std::string_view label) override;
  Expected<bool, windows::WsError> is_visible(std::string_view label) override;
  Expected<void, windows::WsError> set_zoom(std::string_view label, double factor) override;
  void open_external(const std::string& url) override;

 private:
  // Logs the call; the failure text when one was arranged.
  std::optional<std::string> enter(const char* op, std::string_view label);
  std::mutex m_;
  std::map<std::string, FakeWindow> windows_;
  std::vector<std::string> order_;  // labels in creation order
  std::map<std::string, std::string> failures_;
  std::vector<std::string> calls_;
  std::vector<std::string> urls_;
  std::vector<std::thread::id> threads_;
};

}  // namespace qv::test
