// SMTP replies (RFC 5321 section 4.2): one or more lines sharing a three-digit
// code, "-" after the code on every line but the last. A pure parser over the
// bytes received so far, with RFC 3463 enhanced status codes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net::smtp {

struct EnhancedCode {
  int klass = 0;    // 2, 4 or 5
  int subject = 0;  // 0 to 999
  int detail = 0;   // 0 to 999
  bool operator==(const EnhancedCode&) const = default;
};

struct Reply {
  int code = 0;
  std::optional<EnhancedCode> enhanced;  // of the first line
  std::vector<std::string> lines;        // each line's text after the code and separator
  bool operator==(const Reply&) const = default;

  bool positive_completion() const { return code >= 200 && code < 300; }
  bool positive_intermediate() const { return code >= 300 && code < 400; }
  bool transient() const { return code >= 400 && code < 500; }
  bool permanent() const { return code >= 500 && code < 600; }
  // The text of all lines joined by one blank.
  std::string text() const;
};

struct ReplyLimits {
  size_t max_line = 4096;  // bytes of one line, line end included
  size_t max_lines = 512;  // lines of one reply
};

enum class ParseStatus { Complete, Incomplete, Malformed };

struct ParseOutcome {
  ParseStatus status = ParseStatus::Incomplete;
  Reply reply;          // when Complete
  size_t consumed = 0;  // bytes of the buffer the reply took, when Complete
  std::string error;    // when Malformed
};

// Reads the first reply at the start of `buffer`. A line ends with CRLF; a
// bare LF is taken as a line end too (no particular server is known to
// send one; reading it costs nothing).
ParseOutcome parse_reply(std::string_view buffer, const ReplyLimits& limits = {});

// Reads an enhanced status code at the start of a reply line's text.
std::optional<EnhancedCode> parse_enhanced_code(std::string_view text);

// The EHLO reply's extension keywords (upper-cased) with their parameters.
struct Extension {
  std::string keyword;
  std::vector<std::string> params;
};
std::vector<Extension> parse_ehlo_extensions(const Reply& ehlo);

}  // namespace qv::net::smtp
