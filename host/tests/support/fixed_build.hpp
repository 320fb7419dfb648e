#pragma once

#include <chrono>

#include "message/mime_builder.hpp"

namespace qv::test {

// One host name and one moment for every build, so that built messages
// compare byte for byte.
inline message::BuildEnvironment fixed_env() {
  message::BuildEnvironment env;
  env.host_name = "desk.example";
  env.now = std::chrono::system_clock::from_time_t(1797070616);  // Sat, 12 Dec 2026 10:16:56 UTC
  return env;
}

}  // namespace qv::test
