// The host's diagnostic lines: one line per event, on standard error unless
// a sink is put in its place (tests, tools). There is no log file and no
// level; a line starts with its area in brackets ("[send] ", "[watch] ").
// A line names what happened and to which account or command; it never
// carries a secret (password, token, key), an address, a message's subject
// or its text, nor a server's answer: an account is named by its id
// (`account`) and a failure by its kind (`failure`).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/core/error.hpp"

namespace qv::log {

// Receives each line without its line break.
using Sink = std::function<void(std::string_view line)>;

// Puts `sink` in place of the current one (an empty sink: standard error
// again) and answers the one it replaced. Safe from any thread.
Sink set_sink(Sink sink);

// Writes one line. Line breaks inside it become spaces, so that one event
// stays one line whatever a server's text holds.
void line(std::string_view text);

// How a line names an account: "account <id>". Never its address, which
// would put a person's address in every log that is shared.
std::string account(std::string_view id);

// How a line names a failure: its kind only ("network failure (timed
// out)", "IMAP failure"). The error's text can hold a server's answer, and
// that reaches the user through the command's answer, not the log.
std::string failure(const AppError& e);

template <class... A>
void line(fmt::format_string<A...> format, A&&... args) {
  line(std::string_view(fmt::format(format, std::forward<A>(args)...)));
}

}  // namespace qv::log
