// Fuzz target: the header and body encodings of outgoing messages.
// Properties: strict base64 reading round-trips; encoded header values and
// parameters never hold a line break that is not folding (CRLF then a
// blank), so outside text cannot start a header line of its own; a line
// holding an encoded word is at most 76 characters (RFC 2047 section 2),
// the header's name counted, and every "B" word but the last carries no
// padding (readers join adjacent ones); text and quoted-printable lines stay within
// their limits; the HTML body's inline
// images come out with their bytes and are named, and an HTML naming none
// (and no "cid:" picture) comes back byte for byte.
// fuzz-layers: message base
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/util/base64.hpp"
#include "message/inline_images.hpp"
#include "message/mime_encoding.hpp"

namespace {

void check_folded(const std::string& s, size_t max_line) {
  size_t line = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      if (i + 2 >= s.size() || s[i + 1] != '\n' || (s[i + 2] != ' ' && s[i + 2] != '\t')) std::abort();
      line = 0;
      ++i;
      continue;
    }
    if (s[i] == '\n') std::abort();
    if (++line > max_line) std::abort();
  }
}

// Every line of `s` that holds an encoded word, the first one after
// `column` characters of its header, is at most 76 characters.
void check_word_lines(const std::string& s, size_t column) {
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find("\r\n", start);
    if (end == std::string::npos) end = s.size();
    const std::string_view line = std::string_view(s).substr(start, end - start);
    const size_t length = line.size() + (start == 0 ? column : 0);
    if (line.find("=?") != std::string_view::npos && length > 76) std::abort();
    start = end + 2;
  }
}

// Every "B" word of `s` but the last ends without base64 padding. The
// words are read in turn ("=?" charset "?" encoding "?" text "?="), so the
// padding of a word's own end ("...==?=") is never taken for a next word.
void check_unpadded(const std::string& s) {
  size_t padded = 0;
  bool last_padded = false;
  for (size_t at = s.find("=?"); at != std::string::npos;) {
    const size_t q1 = s.find('?', at + 2);
    if (q1 == std::string::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') break;
    const size_t close = s.find("?=", q1 + 3);
    if (close == std::string::npos) break;
    last_padded = (s[q1 + 1] == 'B' || s[q1 + 1] == 'b') && s[close - 1] == '=';
    if (last_padded) ++padded;
    at = s.find("=?", close + 2);
  }
  if (padded > (last_padded ? 1u : 0u)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  using namespace qv;
  using namespace qv::message;

  if (auto decoded = base64_decode_strict(in)) {
    if (base64_encode(*decoded) != in) std::abort();
  }
  if (base64_decode_strict(base64_encode(in)) != std::string(in)) std::abort();

  check_folded(phrase(in), 998);
  check_folded(unstructured_value(in, 9), 998);
  const size_t column = size ? data[0] % 80 : 0;
  const std::string words = encode_words(in, column);
  check_folded(words, 998);
  check_word_lines(words, column);
  check_unpadded(words);
  check_unpadded(phrase(in, column));
  check_word_lines(unstructured_value(in, 9), 9);
  check_folded(mime_parameter("filename", in), 998);
  // The quoted-printable form of any content has only CRLF line ends and
  // lines of at most 76 characters.
  std::string qp = quoted_printable_encode(in, true);
  size_t line = 0;
  for (size_t i = 0; i < qp.size(); ++i) {
    if (qp[i] == '\r') {
      if (i + 1 >= qp.size() || qp[i + 1] != '\n') std::abort();
      line = 0;
      ++i;
      continue;
    }
    if (qp[i] == '\n' || ++line > 76) std::abort();
  }
  (void)choose_transfer_encoding(in, true);
  (void)choose_transfer_encoding(in, false);
  if (is_media_type(in) && (in.find('\r') != std::string_view::npos || in.find('\n') != std::string_view::npos))
    std::abort();
  auto split = extract_inline_images(in, "p", "h");
  // A picture whose source is a "cid:" reference names no part and is left
  // out; an HTML with neither kind comes back as it was.
  std::string lower(in);
  for (char& ch : lower) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  if (split.images.empty() && lower.find("cid:") == std::string::npos && split.html != in) std::abort();
  for (const auto& image : split.images) {
    if (image.bytes.empty() || image.media_type.rfind("image/", 0) != 0) std::abort();
    if (split.html.find("cid:" + image.content_id) == std::string::npos) std::abort();
  }
  return 0;
}
