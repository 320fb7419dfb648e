// What every watch task and notifier of an application is given: the
// timing, and where the "[watch] " diagnostic lines go (the standard error
// stream; tests read them).
#pragma once

#include <functional>
#include <string>

#include "watch/timing.hpp"

namespace qv::watch {

// One line on the standard error stream, written with one call so lines of
// concurrent tasks do not interleave.
void write_diagnostic_line(const std::string& line);

struct WatchSettings {
  WatchTiming timing;
  std::function<void(const std::string&)> diagnostics = write_diagnostic_line;
};

// Called with each change the watch step detects.
using Notify = std::function<void()>;

}  // namespace qv::watch
