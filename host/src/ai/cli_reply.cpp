/*
 * Turns the captured output of a finished command-line tool run into either the reply text or a
 * plain failure message, and turns a version probe's output into a version. cli_reply_text chooses
 * where the reply comes from, and from_candidate accepts a candidate only when the run succeeded
 * and the candidate is nonblank. Every other failure goes through failure_detail, which uses
 * split_lines and next_nonblank_line to quote the tool's last output lines.
 */
#include "ai/cli_reply.hpp"

#include <deque>

#include "base/json/json.hpp"
#include "base/util/text.hpp"

namespace qv::ai {
namespace {

// Splits on '\n' only, and each piece is a view into s, so s must outlive the pieces. An empty
// input gives one empty piece, and a final newline gives a trailing empty one: "a\nb\n" gives "a",
// "b", "".
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(s.substr(start));
      return lines;
    }
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// The last three non-blank lines of standard error, or of standard output
// when standard error is blank, joined with one space.
AppError failure_detail(std::string_view out, std::string_view err) {
  std::string_view source = text::is_blank(err) ? out : err;
  auto lines = split_lines(source);
  std::deque<std::string_view> kept;
  size_t i = 0;
  // The deque keeps only the last three lines: the fourth push drops the oldest, so nonblank lines
  // a to e leave c, d and e.
  while (auto line = next_nonblank_line(lines, i)) {
    kept.push_back(*line);
    if (kept.size() > 3) kept.pop_front();
  }
  if (kept.empty()) return AppError::plain("The tool returned no reply");
  std::string joined;
  for (auto l : kept) {
    if (!joined.empty()) joined += ' ';
    joined += l;
  }
  return AppError::plain(joined);
}

Result<std::string> from_candidate(bool succeeded, std::string_view candidate, std::string_view out,
                                   std::string_view err) {
  // Trimming before the check means a reply of only whitespace fails just like a nonzero exit.
  std::string_view trimmed = text::trim_unicode_ws(candidate);
  if (succeeded && !trimmed.empty()) return std::string(trimmed);
  return fail(failure_detail(out, err));
}

}  // namespace

std::optional<std::string_view> next_nonblank_line(const std::vector<std::string_view>& lines, size_t& i) {
  while (i < lines.size()) {
    // i is advanced before the test, so a later call resumes after the returned line; once the
    // lines run out, i equals lines.size().
    std::string_view t = text::trim_unicode_ws(lines[i++]);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

Result<std::string> cli_reply_text(settings::AiProvider provider, bool succeeded, std::string_view out,
                                   std::string_view err, const std::optional<std::string>& reply_file) {
  if (provider == settings::AiProvider::ClaudeCode) {
    // Claude Code's --output-format json: one object whose "result" is the
    // reply and whose "is_error" tells a failure.
    auto value = json::parse(text::trim_unicode_ws(out));
    // Only output that parses as JSON takes this branch; anything else is handled as plain
    // standard output.
    if (value) {
      const json::Value& v = *value;
      std::string result;
      bool is_error = false;
      if (v.is_object()) {
        auto r = v.find("result");
        if (r != v.end() && r->is_string())
          result = std::string(text::trim_unicode_ws(r->get_ref<const std::string&>()));
        auto e = v.find("is_error");
        // Only a JSON true counts here; a missing or non-boolean is_error reads as false.
        is_error = e != v.end() && e->is_boolean() && e->get<bool>();
      }
      if (succeeded && !is_error) return result;
      if (result.empty()) return fail_plain("Claude Code reported an error");
      return fail(AppError::plain(result));
    }
    return from_candidate(succeeded, out, out, err);
  }
  if (provider == settings::AiProvider::Codex)
    return from_candidate(succeeded, reply_file ? *reply_file : "", out, err);
  return from_candidate(succeeded, out, out, err);
}

std::optional<std::string> version_line(std::string_view out) {
  std::string_view line = out;
  // Only the text before the first newline is used, minus the CR of a CRLF ending: "tool
  // 1.2\r\nmore" gives "tool 1.2".
  if (auto nl = line.find('\n'); nl != std::string_view::npos) {
    line = line.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  std::string_view t = text::trim_unicode_ws(line);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace qv::ai
