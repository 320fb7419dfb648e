// libFuzzer target: the header fields of a message read without GMime's
// object tree must be the fields GMime itself lists for the message, for
// every block handed to GMime as it stands (a block that runs into its body
// is repaired first and read by GMime anyway), once the fields are bounded
// as parse_message bounds them; and their values are the sender's bytes,
// not the bounded ones GMime was handed. The subject decoded piece by piece
// is GMime's decoding of the whole of it, where GMime reads that at a cost
// a fuzzer's input allows (a subject that is UTF-8: GMime reads other bytes
// by the charset that fits the most of them, which a piece may change).
// A To field reads the same with and without addresses that put it over
// the bound that marks its encoded words: no mark reaches a name or an
// address.
// fuzz-layers: mime base
#include <gmime/gmime.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/util/text.hpp"
#include "mime/encoded_words.hpp"
#include "mime/header_block.hpp"
#include "mime/header_bounds.hpp"
#include "mime/message.hpp"

namespace {

// GMime's fields of the bounded bytes, each value as sent.
std::vector<std::pair<std::string, std::string>> gmime_fields(std::string_view bytes,
                                                              const qv::mime::BoundEdits& edits) {
  std::vector<std::pair<std::string, std::string>> out;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!msg) return out;
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(msg));
  for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    std::string v = g_mime_header_get_raw_value(h) ? g_mime_header_get_raw_value(h) : "";
    const gint64 offset = g_mime_header_get_offset(h);
    if (offset < 0) __builtin_trap();
    v = edits.as_sent(v, static_cast<size_t>(offset), strlen(g_mime_header_get_raw_name(h)));
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    out.emplace_back(g_mime_header_get_name(h) ? g_mime_header_get_name(h) : "", std::move(v));
  }
  g_object_unref(msg);
  return out;
}

// The mailboxes of a To field, each as "name\0address".
std::vector<std::string> to_field(const std::string& field) {
  std::vector<std::string> out;
  auto msg = qv::mime::parse_message("To:" + field + "\r\n\r\n");
  if (!msg) return out;
  for (const auto& m : msg->addresses("To")) out.push_back(m.name.value_or("") + '\0' + m.addr.value_or(""));
  return out;
}

// A short To field and the same field padded over the bound.
void check_padding(const std::string& field) {
  if (field.size() > qv::mime::kEncodedWordBytes) return;
  for (char c : field)
    if (c == '\r' || c == '\n' || c == '\0') return;
  std::string padded = field;
  size_t extra = 0;
  while (padded.size() <= qv::mime::kEncodedWordBytes) padded += ", p" + std::to_string(extra++) + "@example.org";
  const auto shortly = to_field(field);
  auto longly = to_field(padded);
  // Padding that the field's own text takes in (an open quote, comment,
  // angle or group) reads otherwise anyway.
  if (longly.size() != shortly.size() + extra) return;
  longly.resize(shortly.size());
  if (longly != shortly) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty() || !qv::mime::find_header_block(bytes).terminated) return 0;
  auto msg = qv::mime::parse_message(bytes);
  if (!msg) __builtin_trap();
  std::string bounded(bytes);
  const auto edits = qv::mime::bound_header_fields(bounded);
  const auto want = gmime_fields(bounded, edits);
  for (const auto& [name, value] : want) {
    std::vector<std::string> all;
    for (const auto& [n, v] : want)
      if (qv::text::iequals_ascii(n, name)) all.push_back(v);
    if (msg->headers(name) != all || msg->header(name) != all.back()) __builtin_trap();
  }
  if (auto subject = msg->header("Subject"); subject && qv::text::valid_utf8(*subject)) {
    char* unfolded = g_mime_utils_header_unfold(subject->c_str());
    char* whole =
        g_mime_utils_header_decode_text(nullptr, qv::mime::words_in_utf8(unfolded, qv::mime::WordsIn::Text).c_str());
    const bool same = qv::mime::decode_unstructured(*subject) == whole;
    g_free(unfolded);
    g_free(whole);
    if (!same) __builtin_trap();
  }
  if (auto to = msg->header("To")) check_padding(*to);
  for (const char* name : {"Subject", "From", "To", "Date", "Content-Type"}) {
    bool listed = false;
    for (const auto& [n, v] : want) listed = listed || qv::text::iequals_ascii(n, name);
    if (!listed && msg->header(name)) __builtin_trap();
  }
  return 0;
}
