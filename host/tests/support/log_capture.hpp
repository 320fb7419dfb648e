// The host's log lines, collected while an instance lives: it puts its sink
// in place of the log's and the previous one back when it goes. Lines may
// come from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/log.hpp"

namespace qv::test {

class LogCapture {
 public:
  LogCapture() {
    previous_ = log::set_sink([lines = lines_](std::string_view l) { lines->add(l); });
  }
  ~LogCapture() { log::set_sink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> all() const { return lines_->all(); }
  // How many lines hold `needle`.
  size_t count(std::string_view needle) const {
    size_t n = 0;
    for (const auto& l : all()) n += l.find(needle) != std::string::npos;
    return n;
  }
  // Every line, each ended by a line break (for failure messages).
  std::string joined() const {
    std::string s;
    for (const auto& l : all()) s += l + "\n";
    return s;
  }

 private:
  struct Lines {
    mutable std::mutex m;
    std::vector<std::string> lines;
    void add(std::string_view l) {
      std::lock_guard g(m);
      lines.emplace_back(l);
    }
    std::vector<std::string> all() const {
      std::lock_guard g(m);
      return lines;
    }
  };
  // Shared with the sink, which a late line on another thread may still
  // hold while the capture goes.
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  log::Sink previous_;
};

}  // namespace qv::test
