// Plain-text previews: at most 240 characters, white space collapsed.
#pragma once

#include <string>
#include <string_view>

#include "mail/fetch_item.hpp"

namespace qv::preview {

inline constexpr size_t kPreviewChars = 240;

// Transfer decoding of the first bytes of a part; a partial fetch may end
// inside a base64 group or a quoted-printable escape.
std::string decode_base64_prefix(std::string_view bytes);
std::string decode_quoted_printable_prefix(std::string_view bytes);

// The list preview of an IMAP message from the first bytes of its preview
// part: transfer decoding, charset, HTML to text (for HTML parts), invisible
// characters removed, white space collapsed, cut to 240 characters.
std::string preview_text(std::string_view bytes, const mail::PreviewPart& part);

// Steps of the list preview, exposed for tests and the detail preview.
std::string html_preview_reduce(std::string_view html);  // tags, comments, blocks
std::string decode_preview_entities(std::string_view text);
std::string remove_invisible(std::string_view text);
// Splits on runs of Unicode white space, joins with single spaces, keeps the
// first `max_chars` characters.
std::string collapse_whitespace(std::string_view text, size_t max_chars = kPreviewChars);

// The preview of a whole parsed message's text (the detail's summary).
// `text_body` is the text body at position 0; without it, `html_body`.
std::string mime_preview_from_bodies(const std::optional<std::string>& text_body,
                                     const std::optional<std::string>& html_body);

}  // namespace qv::preview
