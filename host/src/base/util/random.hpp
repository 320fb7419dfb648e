// Unpredictable bytes for ids and tokens, straight from the kernel.
#pragma once

#include <cstddef>

namespace qv {

// Fills `out` with `n` bytes from the kernel's random generator
// (getrandom(2)), waiting only while it is not yet seeded at boot. Ids and
// tokens made at start-up (the windows' bridge tokens) take this path rather
// than OpenSSL's generator, whose first use starts OpenSSL's providers and
// reads its configuration for a few dozen bytes. Aborts if the kernel refuses:
// continuing with predictable values would be worse than stopping.
void random_bytes(unsigned char* out, std::size_t n);

}  // namespace qv
