// Content-Type values without a subtype. RFC 2045 section 5.2: a
// syntactically invalid Content-Type should be read as the default,
// "text/plain; charset=us-ascii". GMime reads every value without a "/"
// as application/octet-stream and drops its parameters, so a text message
// labelled "Content-Type: text" opened with an empty body. Other types
// without a subtype keep their type ("application" stays an attachment).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::mime {

// For a raw Content-Type value (the text after the colon) whose type is
// "text" or missing and whose subtype is missing or empty: the value to read
// instead, "text/plain" followed by the value's parameters as written. None
// for every other value, which the parser reads as it stands.
std::optional<std::string> subtype_less_text_type(std::string_view raw);

// The type and subtype of a raw Content-Type value as
// g_mime_parse_content_type reads them (tokens around a "/", with folding
// and comments skipped); none for a value it cannot read.
std::optional<std::pair<std::string_view, std::string_view>> media_type(std::string_view raw);

}  // namespace qv::mime
