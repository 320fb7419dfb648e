#include "platform/profile_claim.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/core/log.hpp"

namespace qv::platform {

namespace {

constexpr const char* kLockFile = "instance.lock";
constexpr const char* kIntrospection =
    "<node><interface name='com.quorvane.app.Instance'><method name='Present'/></interface></node>";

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
// Answers a later start's Present (main context).
std::function<Presented()> g_present;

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
  switch (g_present ? g_present() : Presented::Ending) {
    case Presented::Shown:
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    case Presented::Ending:
      g_dbus_method_invocation_return_dbus_error(invocation, kProfileEndingError, "This copy is ending");
      return;
    case Presented::Failed:
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                            "The main window could not be opened");
      return;
  }
}

bool serve_requests(GDBusConnection* bus) {
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  static guint registered = 0;
  if (registered == 0) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    registered = g_dbus_connection_register_object(bus, kProfileObjectPath, node->interfaces[0], &vtable, nullptr,
                                                   nullptr, nullptr);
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

enum class Asked { Shown, Ending, NoOne, Failed };

Asked ask_to_present(GDBusConnection* bus, const std::string& name, std::chrono::milliseconds answer) {
  GError* err = nullptr;
  GVariant* r =
      g_dbus_connection_call_sync(bus, name.c_str(), kProfileObjectPath, kProfileInterface, "Present", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, gint(answer.count()), nullptr, &err);
  if (r) {
    g_variant_unref(r);
    return Asked::Shown;
  }
  // No owner, or one not answering yet (starting), or gone before it
  // answered: the name or the lock is about to change hands. A copy that
  // did not answer in time (G_IO_ERROR_TIMED_OUT) is not among them.
  gchar* remote = g_dbus_error_get_remote_error(err);
  const bool ending = g_strcmp0(remote, kProfileEndingError) == 0;
  const bool no_one = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                      g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
  g_free(remote);
  g_error_free(err);
  return ending ? Asked::Ending : no_one ? Asked::NoOne : Asked::Failed;
}

}  // namespace

// A bus name element may hold letters, digits and "_" and must not begin
// with a digit; the folder's path itself may hold anything.
std::string profile_bus_name(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(dir, ec);
  const std::string key = (ec ? dir : canonical).string();
  gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), gssize(key.size()));
  std::string name = "com.quorvane.app.profile_" + std::string(sum, 16);
  g_free(sum);
  return name;
}

ProfileClaim claim_profile(const std::filesystem::path& config_dir, std::function<Presented()> present,
                           const ClaimLimits& limits) {
  g_present = std::move(present);
  const std::string name = profile_bus_name(config_dir);
  // Connected only when a later start must ask, or no lock can be had.
  GDBusConnection* bus = nullptr;
  bool connected = false;
  const gint64 settle = gint64(limits.settle.count()) * 1000;
  gint64 settle_until = g_get_monotonic_time() + settle;
  bool said = false;
  for (;;) {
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
    const Asked asked = ask_to_present(bus, name, limits.answer);
    if (asked == Asked::Shown) return ProfileClaim::HandedOver;
    if (asked == Asked::Failed) return ProfileClaim::Busy;
    if (asked == Asked::Ending) {
      // It answers, and ends: its quit may wait for a save up to its bound,
      // or for the person's answer to its question, so this start waits as
      // long, and serves the profile once the copy has ended (or shows its
      // window, when its quit is called off).
      if (!std::exchange(said, true))
        log::line("Quorvane is still ending with this profile; this start goes on once it has ended.");
      settle_until = g_get_monotonic_time() + settle;
    } else if (g_get_monotonic_time() >= settle_until) {
      return ProfileClaim::Busy;
    }
    g_usleep(gulong(limits.step.count()) * 1000);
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

}  // namespace qv::platform
