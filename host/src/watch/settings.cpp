#include "watch/settings.hpp"

#include <cstdio>

namespace qv::watch {

void write_diagnostic_line(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace qv::watch
