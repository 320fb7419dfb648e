// libFuzzer target: received message bytes through the MIME parser to the
// message detail and its JSON form, the list summary of the same bytes as
// a header section, and the preview decoders; the encoded words and the
// RFC 2231 parameters of a value read through the charset table.
// fuzz-layers: preview mime mail base
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/util/text.hpp"
#include "mail/types.hpp"
#include "mime/encoded_words.hpp"
#include "mime/parameters.hpp"
#include "preview/detail.hpp"
#include "preview/preview_text.hpp"
#include "preview/summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto parsed = qv::mime::parse_message(bytes);
  // Any bytes but none open as a message: without a header block they are
  // its body.
  if (!parsed && size > 0) __builtin_trap();
  if (auto& msg = parsed) {
    auto summary = qv::mime::message_summary_from_parsed(*msg, "1", "INBOX", true, std::nullopt, std::nullopt);
    auto detail = qv::mime::message_detail_from_parsed(*msg, std::move(summary));
    std::string out;
    qv::mail::serialize_message_detail(detail, out);
    // Every listed id finds its part again in a fresh parse.
    auto again = qv::mime::parse_message(bytes);
    if (!again) __builtin_trap();
    for (const auto& a : detail.attachments) {
      auto part = qv::mime::attachment_by_id(*again, a.id);
      if (!part || qv::mime::attachment_file_name(*part) != a.name) __builtin_trap();
    }
  }

  // Words rewritten in UTF-8 leave text without words as it is, add no
  // line break, and a parameter's value is text.
  for (auto where : {qv::mime::WordsIn::Text, qv::mime::WordsIn::Phrase}) {
    const std::string words = qv::mime::words_in_utf8(bytes, where);
    if (bytes.find("=?") == std::string_view::npos && words != bytes) __builtin_trap();
    size_t before = 0, after = 0;
    for (char c : bytes) before += c == '\n';
    for (char c : words) after += c == '\n';
    if (after > before) __builtin_trap();
  }
  if (auto name = qv::mime::rfc2231_parameter(bytes, "filename"); name && !qv::text::valid_utf8(*name))
    __builtin_trap();

  qv::mail::FetchItem item;
  item.uid = 1;
  item.header = std::string(bytes);
  qv::mail::PreviewContext ctx;
  ctx.folder_id = "INBOX";
  qv::mail::PreviewPart part;
  uint8_t sel = size ? data[0] : 0;
  part.is_html = sel & 1;
  part.encoding = static_cast<qv::mail::TransferEncoding>((sel >> 1) % 3);
  static const char* kCharsets[] = {"utf-8", "iso-8859-1", "shift_jis", "utf-16le", "iso-2022-jp", "gb18030", "bogus"};
  part.charset = kCharsets[(sel >> 3) % 7];
  ctx.parts[1] = part;
  ctx.bytes[1] = std::string(bytes.substr(size ? 1 : 0));
  auto r = qv::preview::imap_summary_from_fetch(item, ctx);
  if (!r || r->second.preview.size() > 4 * qv::preview::kPreviewChars) __builtin_trap();
  return 0;
}
