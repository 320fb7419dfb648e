// The window plugin: each operation acts on the calling window only, and on
// nothing once that window is gone. The badge count goes to the
// application's dock entry.
#include "platform/launcher_entry.hpp"
#include "shell/plugin_table.hpp"

namespace qv::shell::plugin {

namespace {

GtkWindow* own(Call& c) { return c.self ? GTK_WINDOW(c.self->window) : nullptr; }

void start_dragging(Call& c) {
  if (!c.self) return;
  GdkDisplay* dpy = gtk_widget_get_display(c.self->window);
  GdkSeat* seat = gdk_display_get_default_seat(dpy);
  GdkDevice* ptr = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!ptr) return;
  int x = 0, y = 0;
  gdk_device_get_position(ptr, nullptr, &x, &y);
  gtk_window_begin_move_drag(own(c), 1, x, y, GDK_CURRENT_TIME);
}

// The process's own theme preference as last applied (none: the desktop's
// preference holds). Applying a preference again, even the one in place,
// makes GTK load its theme anew and restyle and redraw every window: tens of
// milliseconds of the main thread, at the very moment each page starts (every
// window's page applies its theme as it starts) and the main thread should
// be serving the page's files and calls.
std::optional<bool> g_prefer_dark;

void size(Call& c) {
  int w = 0, h = 0;
  if (c.self) gtk_window_get_size(own(c), &w, &h);
  c.ok(json::Value{{"width", w}, {"height", h}});
}

}  // namespace

std::vector<Row> window_rows() {
  return {
      row(
          "plugin:window|set_title",
          [](Call& c, std::string value) {
            if (c.self) gtk_window_set_title(own(c), value.c_str());
            c.ok();
          },
          Text{"value"}),
      row("plugin:window|title", [](Call& c) { c.ok(json::Value(c.self ? gtk_window_get_title(own(c)) : "")); }),
      // Like the title bar's close button: the page is asked first when it listens.
      row("plugin:window|close",
          [](Call& c) {
            c.ok();
            if (c.self) gtk_window_close(own(c));
          }),
      row("plugin:window|destroy",
          [](Call& c) {
            c.ok();
            if (c.self) gtk_widget_destroy(c.self->window);
          }),
      // A compose window's report on its close step during a quit.
      row(
          "plugin:window|quit_step",
          [](Call& c, std::string step) {
            windows::QuitStep parsed;
            if (windows::parse_quit_step(step, parsed)) c.shell.quit_step(c.label, parsed);
            c.ok();
          },
          Text{"step"}),
      // GTK 3 has one theme preference per process; the interface paints its own palette.
      // Null (the system's theme) drops the process's own choice, so the menu
      // bars take the desktop's preference again instead of keeping the last
      // dark or light one.
      row(
          "plugin:window|set_theme",
          [](Call& c, json::Value value) {
            GtkSettings* s = gtk_settings_get_default();
            std::optional<bool> dark;
            if (value.is_string()) dark = value.get<std::string>() == "dark";
            if (s && dark != g_prefer_dark) {
              if (dark)
                g_object_set(s, "gtk-application-prefer-dark-theme", *dark, nullptr);
              else
                gtk_settings_reset_property(s, "gtk-application-prefer-dark-theme");
              g_prefer_dark = dark;
            }
            c.ok();
          },
          Member{"value"}),
      // The count (none or 0: no badge) on the dock entry of the desktop
      // entry named for the application's identifier; a desktop without
      // such a dock shows nothing, and the call succeeds either way.
      row(
          "plugin:window|set_badge_count",
          [](Call& c, std::optional<uint64_t> value) {
            (void)platform::show_launcher_count(c.shell.context().identifier + ".desktop", value.value_or(0));
            c.ok();
          },
          Count{"value"}),
      row("plugin:window|start_dragging",
          [](Call& c) {
            start_dragging(c);
            c.ok();
          }),
      row("plugin:window|inner_size", size),
      row("plugin:window|outer_size", size),
      row("plugin:window|scale_factor",
          [](Call& c) { c.ok(json::Value(c.self ? gtk_widget_get_scale_factor(c.self->window) : 1)); }),
      row("plugin:window|is_focused",
          [](Call& c) { c.ok(json::Value(c.self ? bool(gtk_window_is_active(own(c))) : false)); }),
      row("plugin:window|is_visible",
          [](Call& c) { c.ok(json::Value(c.self ? bool(gtk_widget_get_visible(c.self->window)) : false)); }),
      row("plugin:window|get_all_windows",
          [](Call& c) {
            json::Value list = json::Value::array();
            for (const auto& l : c.shell.labels()) list.push_back(l);
            c.ok(std::move(list));
          }),
  };
}

}  // namespace qv::shell::plugin
