// The host's diagnostic lines: one line per event, on standard error unless
// a sink is put in its place (tests, tools). There is no log file and no
// level; a line starts with its area in brackets ("[send] ", "[watch] ").
// A line names what happened and to which account or command; it never
// carries a secret (password, token, key), a message's subject or its text.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qv::log {

// Receives each line without its line break.
using Sink = std::function<void(std::string_view line)>;

// Puts `sink` in place of the current one (an empty sink: standard error
// again) and answers the one it replaced. Safe from any thread.
Sink set_sink(Sink sink);

// Writes one line. Line breaks inside it become spaces, so that one event
// stays one line whatever a server's text holds.
void line(std::string_view text);

template <class... A>
void line(fmt::format_string<A...> format, A&&... args) {
  line(std::string_view(fmt::format(format, std::forward<A>(args)...)));
}

}  // namespace qv::log
