// Images the editor holds in its HTML as "data:" URLs (a pasted screenshot,
// an image of a reopened draft) leave as parts of their own: many readers
// show no image from a "data:" URL in mail, and a message carries its
// images as parts of a multipart/related entity that the HTML names by
// "cid:" (RFC 2387, RFC 2392). Pure text work, free of any I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::message {

struct InlineImage {
  std::string content_id;  // without angle brackets
  std::string media_type;  // "image/…", lower case
  std::string bytes;       // decoded
};

struct HtmlWithImages {
  std::string html;
  std::vector<InlineImage> images;  // in the order the HTML first names them
};

// `html` with the "src" of every <img> start tag that is a base64 "data:"
// URL of an image replaced by "cid:" + a content id; the same URL twice is
// one image. The ids are `id_prefix` + a number + "@" + `id_domain`. An <img>
// whose source is already a "cid:" reference names no part of the message
// being made, and is left out.
// Everything else stays byte for byte: other URLs, a "data:" URL that is no
// image or does not decode, text that looks like a tag (the text of a
// comment or of a script, style or title element), attribute values of
// other elements. One pass over the HTML.
HtmlWithImages extract_inline_images(std::string_view html, std::string_view id_prefix, std::string_view id_domain);

}  // namespace qv::message
