#include "windows/windows.hpp"

#include <algorithm>
#include <cmath>

#include "windows/zoom.hpp"

namespace qv::windows {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

Unexpected<AppError> shell_error(const WsError& text) { return fail(AppError::plain(text)); }

using MainThreadPart = Result<void> (*)(AppHandle&, WindowSystem&, std::string_view);

// Runs an opening command's main-thread part. The frame keeps app, ws and
// arg alive until the main thread is done; the job holds no owning
// reference, so the handle is never released there.
Task<Result<void>> on_main_thread(std::shared_ptr<AppHandle> app, std::shared_ptr<WindowSystem> ws, std::string arg,
                                  MainThreadPart part) {
  AppHandle* a = app.get();
  WindowSystem* w = ws.get();
  const std::string* t = &arg;
  co_return co_await run_on_main(app->main_loop(), [a, w, t, part]() -> Result<void> { return part(*a, *w, *t); });
}

}  // namespace

bool is_compose_label(std::string_view label) { return label.substr(0, kComposePrefix.size()) == kComposePrefix; }

// Bytes outside ASCII are refused one by one, so any non-ASCII scalar fails.
bool valid_compose_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

bool valid_settings_tab(std::string_view tab) { return std::all_of(tab.begin(), tab.end(), ascii_alnum); }

std::string compose_label(std::string_view id) { return std::string(kComposePrefix) + std::string(id); }

std::string compose_url(std::string_view id) { return "index.html?compose=" + std::string(id); }

std::string settings_url(std::string_view tab) {
  return "index.html?settings=" + (tab.empty() ? std::string("accounts") : std::string(tab));
}

WindowSpec compose_window_spec(std::string_view id) {
  WindowSpec s;
  s.label = compose_label(id);
  s.url = compose_url(id);
  s.title = "New Message";
  s.inner_size = kComposeSize;
  s.min_inner_size = kComposeMinSize;
  return s;
}

WindowSpec settings_window_spec(std::string_view tab) {
  WindowSpec s;
  s.label = std::string(kSettingsLabel);
  s.url = settings_url(tab);
  s.title = "Settings";
  s.inner_size = kSettingsSize;
  s.min_inner_size = kSettingsMinSize;
  s.centred = true;
  return s;
}

std::optional<LogicalPosition> cascade_position(PhysicalPosition main_pos, PhysicalSize main_size, double scale,
                                                std::size_t open_compose_windows) {
  // A zero, negative or non-finite factor would put the window at infinity;
  // treat it like a failed read and let the platform place the window.
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  const double step = kCascadeStep * static_cast<double>(open_compose_windows % kCascadeCycle);
  const double x = main_pos.x / scale + std::max(0.0, (main_size.width / scale - kComposeSize.width) * 0.5) + step;
  const double y = main_pos.y / scale + std::max(0.0, (main_size.height / scale - kComposeSize.height) * 0.5) + step;
  return LogicalPosition{x, y};
}

std::shared_ptr<WindowSystem> window_system(const AppHandle& app) { return app.state<WindowSystem>(); }

void show_main_window(AppHandle& app) {
  auto ws = window_system(app);
  if (!ws || !ws->exists(kMainLabel)) return;
  (void)ws->unminimize(kMainLabel);
  (void)ws->show(kMainLabel);
  (void)ws->set_focus(kMainLabel);
}

void notify_compose_closed(AppHandle& app, std::string_view label) {
  if (!is_compose_label(label)) return;
  app.emit_to(kMainLabel, "compose-closed", json::Value(std::string(label)));
}

Result<void> open_compose_window_now(AppHandle& app, WindowSystem& ws, std::string_view id) {
  WindowSpec spec = compose_window_spec(id);
  if (ws.exists(kMainLabel)) {
    auto pos = ws.outer_position(kMainLabel);
    auto size = ws.outer_size(kMainLabel);
    auto scale = ws.scale_factor(kMainLabel);
    if (pos && size && scale) {
      auto labels = ws.labels();
      auto open = static_cast<std::size_t>(std::count_if(labels.begin(), labels.end(), is_compose_label));
      spec.position = cascade_position(*pos, *size, *scale, open);
    }
  }
  auto built = ws.create(spec);
  if (!built) return shell_error(built.error());
  menu::apply_zoom(app, spec.label);
  return {};
}

Result<void> open_settings_window_now(AppHandle& app, WindowSystem& ws, std::string_view tab) {
  if (ws.exists(kSettingsLabel)) {
    // The open window keeps its URL; the interface switches views on the event.
    (void)ws.unminimize(kSettingsLabel);
    (void)ws.show(kSettingsLabel);
    if (!tab.empty()) app.emit_to(kSettingsLabel, "settings-tab", json::Value(std::string(tab)));
    auto focused = ws.set_focus(kSettingsLabel);
    if (!focused) return shell_error(focused.error());
    return {};
  }
  WindowSpec spec = settings_window_spec(tab);
  auto built = ws.create(spec);
  if (!built) return shell_error(built.error());
  menu::apply_zoom(app, spec.label);
  return {};
}

Task<Result<void>> open_compose_window(std::shared_ptr<AppHandle> app, std::string id,
                                       std::shared_ptr<WindowSystem> ws) {
  if (!valid_compose_id(id)) co_return fail_plain("Invalid compose window id");
  co_return co_await on_main_thread(std::move(app), std::move(ws), std::move(id), open_compose_window_now);
}

Task<Result<void>> open_settings_window(std::shared_ptr<AppHandle> app, std::string tab,
                                        std::shared_ptr<WindowSystem> ws) {
  if (!valid_settings_tab(tab)) co_return fail_plain("Invalid settings tab");
  co_return co_await on_main_thread(std::move(app), std::move(ws), std::move(tab), open_settings_window_now);
}

Result<void> focus_compose_window(const std::shared_ptr<AppHandle>& app, const std::string& id,
                                  const std::shared_ptr<WindowSystem>& ws) {
  // No character rule here: an id that could never have opened a window
  // simply names no window.
  const std::string label = compose_label(id);
  if (!ws->exists(label)) return fail_plain("That message window is closed");
  (void)ws->unminimize(label);
  // Taking focus presents the window, which shows a hidden one; a window the
  // user hid is left as it is. A failed visibility query counts as shown,
  // so the focus step still reports the shell's own error.
  auto visible = ws->is_visible(label);
  if (visible && !*visible) return {};
  auto focused = ws->set_focus(label);
  if (!focused) return shell_error(focused.error());
  return {};
}

Result<void> focus_main_window(const std::shared_ptr<AppHandle>& app) {
  show_main_window(*app);
  return {};
}

}  // namespace qv::windows
