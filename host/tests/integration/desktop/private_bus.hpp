// A dbus-daemon of the test program's own, entered as the session bus before
// GIO first looks for one. One for the whole program: GIO keeps its session
// connection for the process's life, so every suite here must meet the
// same daemon.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::test {

// The bus's address; empty when no daemon could be started.
inline const std::string& private_session_bus() {
  static const std::string address = [] {
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    static GPid daemon = 0;
    int out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                                  &daemon, nullptr, &out, nullptr, nullptr))
      return std::string();
    std::string found;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') found += c;
    close(out);
    if (!found.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", found.c_str(), 1);
    std::atexit([] { kill(daemon, SIGTERM); });
    return found;
  }();
  return address;
}

}  // namespace qv::test
