/*
 * Reads the host name, keeping the buffer's last zero byte as its terminator.
 */
#include "platform/host_name.hpp"

#include <unistd.h>

namespace qv::platform {
std::string computer_name() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
  return buf;
}
}  // namespace qv::platform
