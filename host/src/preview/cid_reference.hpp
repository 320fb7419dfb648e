// "cid:" references (RFC 2392) in message HTML: an inline image's reference
// replaced by its data: URL, on both mail backends.
#pragma once

#include <string>
#include <string_view>

namespace qv::preview {

// Replaces, left to right and case-sensitively, every "cid:" + `content_id`
// in `html` that names the whole id by `url`. A reference ends at a quote,
// white space, ")" or ">" (the ends of an attribute value, an unquoted one
// and a CSS url()) or at the end of the text; so the id "img1" leaves
// "cid:img10" and "cid:img1.png" alone. Answers whether anything was replaced.
bool replace_cid_references(std::string& html, std::string_view content_id, std::string_view url);

}  // namespace qv::preview
