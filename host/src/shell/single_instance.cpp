#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/core/log.hpp"
#include "shell/shell.hpp"
#include "windows/zoom.hpp"

namespace qv::shell {

namespace {

constexpr const char* kLockFile = "instance.lock";
constexpr const char* kObjectPath = "/com/quorvane/app/Instance";
constexpr const char* kInterface = "com.quorvane.app.Instance";
constexpr const char* kEnding = "com.quorvane.app.Instance.Error.Ending";
constexpr const char* kIntrospection =
    "<node><interface name='com.quorvane.app.Instance'><method name='Present'/></interface></node>";
// The running copy answers from its main loop, which may still be busy
// starting when a second start asks.
constexpr gint kPresentTimeoutMs = 10000;
// The lock and the bus name disagree only for moments: a copy that has
// taken the lock and not yet the name (it takes it once its main loop
// runs), one that ended (its lock went with it) before the bus saw its
// connection close, or one that is ending (its windows closing) and still
// holds both. Those moments are waited out.
constexpr int kSettleTries = 200;
constexpr gulong kSettleStepUs = 50'000;

// org.freedesktop.DBus.RequestName: the flag, and the answers that mean the
// name is ours.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Held for the process's life (main thread only): the name's owner (the
// usual case), or the connection and name taken at once (no lock).
guint g_owner = 0;
GDBusConnection* g_bus = nullptr;
std::string g_name;
// Never closed: the lock lasts as long as this descriptor.
int g_lock_fd = -1;

// A bus name element may hold letters, digits and "_" and must not begin
// with a digit; the folder's path itself may hold anything.
std::string bus_name_for(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(dir, ec);
  const std::string key = (ec ? dir : canonical).string();
  gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), gssize(key.size()));
  std::string name = "com.quorvane.app.profile_" + std::string(sum, 16);
  g_free(sum);
  return name;
}

enum class Lock { Held, Taken, Unavailable };

// flock, not a lock file's presence: the kernel lets go of it however the
// process ends, so a crash never leaves the profile locked.
Lock take_lock(const std::filesystem::path& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    log::line("[shell] the profile's folder could not be made ({}); running without its lock", std::strerror(errno));
    return Lock::Unavailable;
  }
  const auto path = dir / kLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::line("[shell] the profile's lock could not be opened ({}); running without it", std::strerror(errno));
    return Lock::Unavailable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    g_lock_fd = fd;
    return Lock::Held;
  }
  const int e = errno;
  ::close(fd);
  if (e == EWOULDBLOCK) return Lock::Taken;
  log::line("[shell] the profile's lock could not be taken ({}); running without it", std::strerror(e));
  return Lock::Unavailable;
}

// A later start's request: the main window comes forward.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Present") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No such method");
    return;
  }
  // A copy that is ending (a quit under way, or its last window gone) does
  // not take the start: the later start waits for the lock instead.
  Shell* shell = Shell::instance();
  if (!shell || shell->quitting() || shell->labels().empty()) {
    g_dbus_method_invocation_return_dbus_error(invocation, kEnding, "This copy is ending");
    return;
  }
  // The main window was closed while the settings or a compose window
  // stayed open: the copy runs on, and the start brings a main window back.
  Window* main = shell->window("main");
  if (!main || !main->window) {
    const auto& configured = shell->context().windows;
    auto entry = std::find_if(configured.begin(), configured.end(), [](auto& w) { return w.label == "main"; });
    auto built = entry == configured.end() ? Expected<void, std::string>(unexpected(std::string("none configured")))
                                           : shell->build_window(*entry);
    main = built ? shell->window("main") : nullptr;
    if (!main || !main->window) {
      log::line("[shell] another start on this profile; the main window could not be opened again: {}",
                built ? std::string("gone at once") : built.error());
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                            "The main window could not be opened");
      return;
    }
    menu::apply_zoom(*shell->handle(), "main");
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  log::line("[shell] another start on this profile; the main window comes forward");
  gtk_window_present_with_time(GTK_WINDOW(main->window), GDK_CURRENT_TIME);
}

bool serve_requests(GDBusConnection* bus) {
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  static guint registered = 0;
  if (registered == 0) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    registered =
        g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
  }
  return registered != 0;
}

// The copy that holds the lock takes the name without waiting for the bus:
// it answers nothing before its main loop runs anyway, and a later start
// waits for it (the name may also still be held for a moment by a copy that
// just ended; the request waits in the bus's queue until it goes).
void own_name_later(const std::string& name) {
  g_owner = g_bus_own_name(
      G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, gpointer) { serve_requests(bus); }, nullptr, nullptr, nullptr, nullptr);
}

// Where the folder takes no lock the name alone decides, so it is taken now.
bool own_name_now(GDBusConnection* bus, const std::string& name) {
  if (!serve_requests(bus)) return false;
  GVariant* r =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!r) return false;
  guint32 answer = 0;
  g_variant_get(r, "(u)", &answer);
  g_variant_unref(r);
  if (answer != kPrimaryOwner && answer != kAlreadyOwner) return false;
  g_bus = bus;
  g_name = name;
  return true;
}

enum class Asked { Shown, NoOne, Failed };

Asked ask_to_present(GDBusConnection* bus, const std::string& name) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), kObjectPath, kInterface, "Present", nullptr, nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, kPresentTimeoutMs, nullptr, &err);
  if (r) {
    g_variant_unref(r);
    return Asked::Shown;
  }
  // No owner, or one not answering yet (starting), gone before it answered,
  // or ending: the name or the lock is about to change hands.
  gchar* remote = g_dbus_error_get_remote_error(err);
  const bool no_one = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                      g_strcmp0(remote, kEnding) == 0;
  g_free(remote);
  g_error_free(err);
  return no_one ? Asked::NoOne : Asked::Failed;
}

}  // namespace

ProfileClaim claim_profile(const std::filesystem::path& config_dir) {
  const std::string name = bus_name_for(config_dir);
  // Connected only when a later start must ask, or no lock can be had.
  // Without a session bus the lock alone keeps the profile, and a second
  // start can only say that the app is running.
  GDBusConnection* bus = nullptr;
  bool connected = false;
  for (int i = 0;; ++i) {
    const Lock lock = take_lock(config_dir);
    if (lock == Lock::Held) {
      own_name_later(name);
      return ProfileClaim::Serving;
    }
    if (!connected) {
      bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      connected = true;
    }
    if (lock == Lock::Unavailable && (!bus || own_name_now(bus, name))) return ProfileClaim::Serving;
    if (!bus) return ProfileClaim::Busy;
    const Asked asked = ask_to_present(bus, name);
    if (asked == Asked::Shown) return ProfileClaim::HandedOver;
    if (asked == Asked::Failed || i + 1 >= kSettleTries) return ProfileClaim::Busy;
    g_usleep(kSettleStepUs);
  }
}

void release_profile() {
  // Gives the name back synchronously.
  if (g_owner != 0) g_bus_unown_name(g_owner);
  if (!g_bus) return;
  GVariant* r = g_dbus_connection_call_sync(g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", g_name.c_str()),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

}  // namespace qv::shell
