// How a finished run of a command-line AI tool becomes its reply or a
// failure message, and a version probe its version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/error.hpp"
#include "settings/ai_settings.hpp"

namespace qv::ai {

// The next line at or after `i` that is not blank, trimmed; `i` moves past it.
std::optional<std::string_view> next_nonblank_line(const std::vector<std::string_view>& lines, size_t& i);

// The outcome of a run: `succeeded` is an exit code of 0; the outputs are
// valid UTF-8; `reply_file` is Codex's reply file, none when unreadable.
// Failures are plain messages.
Result<std::string> cli_reply_text(settings::AiProvider provider, bool succeeded, std::string_view out,
                                   std::string_view err, const std::optional<std::string>& reply_file);

// The version a tool printed for "--version": its first line, trimmed;
// none when that is blank.
std::optional<std::string> version_line(std::string_view out);

}  // namespace qv::ai
