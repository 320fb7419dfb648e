// Semantic versions of the application (major.minor.patch, pre-release, build).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/util/expected.hpp"

namespace qv {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string text() const;
};
// "1.2.3", "1.2.3-beta.1", "1.2.3+abc": numbers without leading zeros.
Expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace qv
