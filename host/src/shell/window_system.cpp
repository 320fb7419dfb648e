// The windows' logic (open, focus, cascade, zoom) reaches GTK through this
// WindowSystem, registered as a managed state when the shell starts.
#include "shell/shell.hpp"

namespace qv::shell {

namespace {

// Adapts the windows' logic onto the shell's windows by label. Each call looks the label up
// afresh, so a window that has gone since the last call gives the "no window labelled" error. It
// holds only a reference to the shell and must not outlive it.
class GtkWindowSystem : public windows::WindowSystem {
 public:
  explicit GtkWindowSystem(Shell& shell) : shell_(shell) {}

  bool exists(std::string_view label) override { return shell_.window(std::string(label)) != nullptr; }
  std::vector<std::string> labels() override { return shell_.labels(); }

  // Goes through build_window, the same path as configured windows, so the new window gets its
  // view, menu bar and hooks. The position is copied only when the spec has one; otherwise x and y
  // keep the WindowConfig defaults.
  Expected<void, windows::WsError> create(const windows::WindowSpec& spec) override {
    WindowConfig b;
    b.label = spec.label;
    b.url = spec.url;
    b.title = spec.title;
    b.width = spec.inner_size.width;
    b.height = spec.inner_size.height;
    b.min_width = spec.min_inner_size.width;
    b.min_height = spec.min_inner_size.height;
    if (spec.position) {
      b.x = spec.position->x;
      b.y = spec.position->y;
    }
    b.center = spec.centred;
    return shell_.build_window(b);
  }

  Expected<windows::PhysicalPosition, windows::WsError> outer_position(std::string_view label) override {
    auto r = outer_frame(label);
    if (!r) return unexpected(std::move(r).error());
    return windows::PhysicalPosition{int32_t(r->x), int32_t(r->y)};
  }

  Expected<windows::PhysicalSize, windows::WsError> outer_size(std::string_view label) override {
    auto r = outer_frame(label);
    if (!r) return unexpected(std::move(r).error());
    // Negative frame sizes are clamped to zero before the unsigned cast; otherwise they would wrap
    // to huge widths.
    return windows::PhysicalSize{uint32_t(std::max(0, r->width)), uint32_t(std::max(0, r->height))};
  }

  Expected<double, windows::WsError> scale_factor(std::string_view label) override {
    GtkWidget* w = widget(label);
    if (!w) return unexpected(no_window(label));
    // GTK's scale factor is a whole number, so this is always an integral double such as 1.0 or
    // 2.0.
    return double(gtk_widget_get_scale_factor(w));
  }

  Expected<void, windows::WsError> unminimize(std::string_view label) override {
    GtkWidget* w = widget(label);
    if (!w) return unexpected(no_window(label));
    gtk_window_deiconify(GTK_WINDOW(w));
    return {};
  }

  Expected<void, windows::WsError> show(std::string_view label) override {
    GtkWidget* w = widget(label);
    if (!w) return unexpected(no_window(label));
    gtk_widget_show_all(w);
    return {};
  }

  Expected<void, windows::WsError> set_focus(std::string_view label) override {
    GtkWidget* w = widget(label);
    if (!w) return unexpected(no_window(label));
    // Presenting raises the toplevel, and the focus grab on the web view sends keystrokes to the
    // page rather than to the menu bar.
    gtk_window_present_with_time(GTK_WINDOW(w), GDK_CURRENT_TIME);
    if (Window* win = shell_.window(std::string(label))) gtk_widget_grab_focus(GTK_WIDGET(win->view));
    return {};
  }

  Expected<bool, windows::WsError> is_focused(std::string_view label) override {
    GtkWidget* w = widget(label);
    if (!w) return unexpected(no_window(label));
    return bool(gtk_window_has_toplevel_focus(GTK_WINDOW(w)));
  }

  Expected<bool, windows::WsError> is_visible(std::string_view label) override {
    GtkWidget* w = widget(label);
    if (!w) return unexpected(no_window(label));
    return bool(gtk_widget_get_visible(w));
  }

  Expected<void, windows::WsError> set_zoom(std::string_view label, double factor) override {
    Window* win = shell_.window(std::string(label));
    if (!win) return unexpected(no_window(label));
    // Sets the view's zoom directly; the window system does not range-check the factor.
    webkit_web_view_set_zoom_level(win->view, factor);
    return {};
  }

  // The desktop's default handler through GIO; never a shell.
  void open_external(const std::string& url) override {
    // Launched asynchronously with no callback, so a failure to open the address is not reported
    // back to the caller.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  }

 private:
  // Null both for an unknown label and for a window record whose GTK window is already gone.
  GtkWidget* widget(std::string_view label) {
    Window* w = shell_.window(std::string(label));
    return w ? w->window : nullptr;
  }
  static std::string no_window(std::string_view label) { return "no window labelled `" + std::string(label) + "`"; }

  // The window's frame, decorations included, in physical pixels.
  Expected<GdkRectangle, windows::WsError> outer_frame(std::string_view label) {
    GtkWidget* w = widget(label);
    if (!w) return unexpected(no_window(label));
    GdkWindow* gw = gtk_widget_get_window(w);
    // A window that has not been realised has no GdkWindow yet, so it has no frame extents to
    // read.
    if (!gw) return unexpected(std::string("the window is not on screen yet"));
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    // Frame extents are in logical pixels; multiplying by the scale factor gives physical ones.
    // For example, scale 2 and a frame at (10, 20) sized 800×600 become (20, 40) sized 1600×1200.
    const int s = gtk_widget_get_scale_factor(w);
    return GdkRectangle{r.x * s, r.y * s, r.width * s, r.height * s};
  }

  Shell& shell_;
};

}  // namespace

std::shared_ptr<windows::WindowSystem> make_window_system(Shell& shell) {
  // Each call makes a new adapter bound to the same shell.
  return std::make_shared<GtkWindowSystem>(shell);
}

}  // namespace qv::shell
