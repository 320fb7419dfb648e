#include "base/core/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace qv::log {

namespace {

std::mutex g_mutex;
Sink g_sink;

void to_stderr(std::string_view text) {
  std::string out(text);
  out += '\n';
  // One write per line, so that lines of several threads do not mix.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Sink set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_sink, std::move(sink));
}

void line(std::string_view text) {
  std::string one(text);
  for (char& c : one)
    if (c == '\n' || c == '\r') c = ' ';
  std::lock_guard lock(g_mutex);
  if (g_sink) g_sink(one);
  else to_stderr(one);
}

}  // namespace qv::log
