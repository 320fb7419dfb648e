/*
 * Builds a private session bus and keyring daemon for one test process: the constructor writes a
 * bus config into a temporary directory, forks dbus-daemon, reads its address from a pipe, and
 * starts gnome-keyring-daemon with environment variables that point into that directory. It then
 * points this process's session bus address at the new bus and unlocks the default collection.
 * lock and unlock each take the process's session bus connection and talk to the Secret Service
 * through the call helper, which prints failures to stderr and returns null. The destructor ends
 * the bus.
 */
#include "support/private_keyring.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qv::test {
namespace {

// The password gnome-keyring-daemon --unlock reads from its input: one line
// break (with no input at all it asks through a window instead).
constexpr char kPassword[] = "\n";

// Runs command through the shell and returns everything it wrote to standard output, or an empty
// string if the pipe cannot be opened.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A blocking call to the secrets service on bus with a ten-second timeout. On failure the error is
// printed to stderr and null is returned; otherwise the caller owns the reply. A floating args
// variant is consumed by the call.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* args) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (err) {
    std::fprintf(stderr, "private keyring: %s: %s\n", method, err->message);
    g_error_free(err);
  }
  return r;
}

}  // namespace

PrivateKeyring::PrivateKeyring() {
  const auto root = dir_.path();
  // The five directories become HOME and the XDG data, runtime, config and cache directories of
  // the keyring daemon, so its files stay inside this temporary directory.
  for (const char* d : {"home", "data", "run", "config", "cache"}) std::filesystem::create_directories(root / d);
  // The runtime directory is open to its owner only, as XDG_RUNTIME_DIR requires.
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  // The bus listens on a socket inside the temporary directory, uses EXTERNAL authentication, and
  // lets any client own and reach any name; it lists no service directories.
  std::ofstream(root / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << (root / "bus").string()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";
  // The bus is a child that ends with this process, however the test ends
  // (an aborted test runs no destructor); the keyring daemon leaves with it.
  int out[2];
  // Without a pipe nothing is started and ok() stays false.
  if (::pipe(out) != 0) return;
  const std::string config = "--config-file=" + (root / "bus.conf").string();
  // The child's standard output is the pipe, and --print-address=1 makes the daemon write its
  // address there as one line. If exec fails, the child exits with 127 and the pipe closes empty.
  bus_pid_ = ::fork();
  if (bus_pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // Reading stops at the first line end or at end of file. An empty address means no daemon came
  // up, and ok() then stays false.
  std::string address;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(out[0]);
  if (bus_pid_ < 0 || address.empty()) return;
  // DISPLAY and WAYLAND_DISPLAY are removed so the daemon cannot show a window, and every
  // directory points into the temporary root.
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS='" + address + "' HOME='" +
                          (root / "home").string() + "' XDG_DATA_HOME='" + (root / "data").string() +
                          "' XDG_RUNTIME_DIR='" + (root / "run").string() + "' XDG_CONFIG_HOME='" +
                          (root / "config").string() + "' XDG_CACHE_HOME='" + (root / "cache").string() + "' ";
  // The line break piped in is the keyring's password, the same one kPassword holds. gdbus wait
  // then blocks for up to ten seconds until the secrets name appears on the private bus.
  run("printf '\\n' | " + env + "gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; " + env +
      "gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null 2>&1");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The address is set only after the daemon is up, so the first session bus connection this
  // process makes goes to the private bus. ok_ is true only if the unlock over D-Bus succeeds.
  ok_ = unlock();
}

// With no bus child there is nothing to end; waitpid reaps the child after SIGTERM.
PrivateKeyring::~PrivateKeyring() {
  // The keyring daemon leaves with its bus.
  if (bus_pid_ > 0) {
    ::kill(bus_pid_, SIGTERM);
    ::waitpid(bus_pid_, nullptr, 0);
  }
}

bool PrivateKeyring::lock() {
  // The session bus connection is the process's shared one, taken with a reference of its own and
  // released after the call.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // Lock takes an array of object paths; here it holds only the default alias path.
  GVariant* r = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                     g_variant_new_parsed("(@ao ['/org/freedesktop/secrets/aliases/default'],)"));
  g_object_unref(bus);
  if (!r) return false;
  g_variant_unref(r);
  return true;
}

bool PrivateKeyring::unlock() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool done = false;
  // The password travels in a "plain" session of this connection.
  GVariant* opened = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")));
  // ReadAlias returns the object path of the collection that the default alias names.
  GVariant* alias = call(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                         g_variant_new("(s)", "default"));
  if (opened && alias) {
    GVariant* output = nullptr;
    const char* session = nullptr;
    const char* collection = nullptr;
    // The &o formats borrow strings owned by opened and alias, so those replies are released only
    // after the unlock call. The v output is a new reference and is released below.
    g_variant_get(opened, "(v&o)", &output, &session);
    g_variant_get(alias, "(&o)", &collection);
    // The secret is the plain session's path, empty parameters, the password bytes and a content
    // type. sizeof kPassword - 1 leaves out the terminating zero, so the value is just the one
    // line break.
    GVariant* secret =
        g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, sizeof kPassword - 1, 1), "text/plain");
    GVariant* r = call(bus, "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                       "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection, secret));
    // done is true only when the daemon answered the unlock; any failed step before it leaves done
    // false.
    done = r != nullptr;
    if (r) g_variant_unref(r);
    if (output) g_variant_unref(output);
  }
  if (opened) g_variant_unref(opened);
  if (alias) g_variant_unref(alias);
  g_object_unref(bus);
  return done;
}

}  // namespace qv::test
