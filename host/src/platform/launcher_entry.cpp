#include "platform/launcher_entry.hpp"

#include <gio/gio.h>

#include <limits>
#include <mutex>

namespace qv::platform {

std::string launcher_app_uri(std::string_view desktop_file) { return "application://" + std::string(desktop_file); }

namespace {

// The session bus connection the counts go out on, kept for the process's
// life: GIO holds its shared connection only weakly, so a connection dropped
// after each count could close before the signal is written, and the docks
// (KDE's at least) forget a count once its sender's name goes away.
GDBusConnection* launcher_bus(GError** err) {
  static std::mutex mutex;
  static GDBusConnection* bus = nullptr;
  std::lock_guard lock(mutex);
  if (!bus || g_dbus_connection_is_closed(bus)) {
    if (bus) g_object_unref(bus);
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err);
  }
  return bus;
}

}  // namespace

Expected<void, std::string> show_launcher_count(std::string_view desktop_file, uint64_t count) {
  GError* err = nullptr;
  GDBusConnection* bus = launcher_bus(&err);
  if (!bus) {
    std::string why = err ? err->message : "no session bus";
    g_clear_error(&err);
    return unexpected(std::move(why));
  }
  const auto shown = gint64(std::min<uint64_t>(count, uint64_t(std::numeric_limits<gint64>::max())));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(shown));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  const std::string uri = launcher_app_uri(desktop_file);
  // Broadcast (no destination): every dock that listens gets it. Sending
  // only queues the message; a failure here is a closed connection.
  gboolean sent = g_dbus_connection_emit_signal(bus, nullptr, kLauncherEntryPath, kLauncherEntryInterface, "Update",
                                                g_variant_new("(sa{sv})", uri.c_str(), &props), &err);
  if (!sent) {
    std::string why = err ? err->message : "the signal could not be sent";
    g_clear_error(&err);
    return unexpected(std::move(why));
  }
  return {};
}

}  // namespace qv::platform
