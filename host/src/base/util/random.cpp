#include "base/util/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace qv {

void random_bytes(unsigned char* out, std::size_t n) {
  // Requests of up to 256 bytes are answered whole once the generator is
  // seeded; larger ones may come back short, and a signal may interrupt the
  // wait, so read until every byte is there.
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    out += got;
    n -= std::size_t(got);
  }
}

}  // namespace qv
