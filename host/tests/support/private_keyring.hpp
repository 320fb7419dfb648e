// A gnome-keyring of the test process's own, on a private D-Bus session bus
// that has no activatable services (so a locked keyring's unlock prompt
// fails at once instead of opening a window), and that the test can lock
// and unlock through the keyring's own D-Bus interface while the other
// tests' keyring stays as it is. Start it before anything in the process
// talks to the session bus: the bus connection is made once per process.
#pragma once

#include <sys/types.h>
#include <string>

#include "support/test_app.hpp"

namespace qv::test {

class PrivateKeyring {
 public:
  // Starts the bus and an unlocked keyring, and points this process's
  // session bus at it. `ok()` tells whether that worked.
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  bool ok() const { return ok_; }
  // Locks the default collection (org.freedesktop.Secret.Service.Lock).
  bool lock();
  // Unlocks it with its password, without a prompt (gnome-keyring's
  // UnlockWithMasterPassword).
  bool unlock();

 private:
  TempDir dir_;
  pid_t bus_pid_ = -1;
  bool ok_ = false;
};

}  // namespace qv::test
