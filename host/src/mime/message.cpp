#include "mime/message.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/util/text.hpp"
#include "mime/attached_message.hpp"
#include "mime/charset.hpp"
#include "mime/content_type.hpp"
#include "mime/declared_charset.hpp"
#include "mime/encoded_words.hpp"
#include "mime/header_block.hpp"
#include "mime/header_bounds.hpp"
#include "mime/parameters.hpp"

namespace qv::mime {
namespace {

std::string take_cstr(char* s) {
  if (!s) return {};
  std::string out(s);
  g_free(s);
  return out;
}

std::string lower(const char* s) { return s ? text::to_lower_ascii(s) : std::string(); }

std::string strip_line_break(std::string_view raw) {
  std::string v(raw);
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

void flatten(InternetAddressList* list, std::vector<Mailbox>& out) {
  if (!list) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
      continue;
    }
    Mailbox m;
    if (const char* name = internet_address_get_name(a)) m.name = name;
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))) m.addr = addr;
    }
    out.push_back(std::move(m));
  }
}

std::vector<std::string> parse_ids(const std::optional<std::string>& raw) {
  std::vector<std::string> ids;
  if (!raw) return ids;
  GMimeReferences* refs = g_mime_references_parse(nullptr, raw->c_str());
  if (!refs) return ids;
  int n = g_mime_references_length(refs);
  for (int i = 0; i < n; ++i)
    if (const char* id = g_mime_references_get_message_id(refs, i)) ids.emplace_back(id);
  g_mime_references_free(refs);
  return ids;
}

// The bytes a memory stream holds; the stream is released.
std::string take_stream_bytes(GMimeStream* mem) {
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string out(reinterpret_cast<const char*>(arr->data), arr->len);
  g_object_unref(mem);
  return out;
}

std::string write_object(GMimeObject* obj) {
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(obj, nullptr, mem);
  return take_stream_bytes(mem);
}

// A header's raw value as the sender wrote it: GMime copied the bounded
// one.
std::string raw_value_as_sent(GMimeHeader* h, const BoundEdits* edits) {
  const char* raw = g_mime_header_get_raw_value(h);
  if (!raw) return {};
  const gint64 offset = g_mime_header_get_offset(h);
  const char* name = g_mime_header_get_raw_name(h);
  if (!edits || edits->empty() || offset < 0 || !name) return raw;
  return edits->as_sent(raw, static_cast<size_t>(offset), strlen(name));
}

// Every header of an object and of every object inside it.
template <class F>
void each_header(GMimeObject* obj, F&& f) {
  if (!obj) return;
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  for (int i = 0; i < g_mime_header_list_get_count(list); ++i) f(g_mime_header_list_get_header_at(list, i));
  if (GMIME_IS_MESSAGE(obj)) each_header(g_mime_message_get_mime_part(GMIME_MESSAGE(obj)), f);
  if (GMIME_IS_MESSAGE_PART(obj))
    each_header(GMIME_OBJECT(g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj))), f);
  if (GMIME_IS_MULTIPART(obj))
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(obj)); ++i)
      each_header(g_mime_multipart_get_part(GMIME_MULTIPART(obj), i), f);
}

// The object as GMime writes it, with the header values the sender wrote.
// GMime 3.2 writes a header from its raw value and has no call that sets
// one without reading it again (g_mime_header_set_raw_value emits a change
// the message parses anew, at the cost the bounds are there to prevent):
// the sender's values stand in for the write alone.
std::string write_object_as_sent(GMimeObject* obj, const BoundEdits* edits) {
  if (!edits || edits->empty()) return write_object(obj);
  std::vector<std::pair<GMimeHeader*, char*>> bounded;
  each_header(obj, [&](GMimeHeader* h) {
    if (!h->raw_value) return;
    std::string sent = raw_value_as_sent(h, edits);
    if (sent == h->raw_value) return;
    bounded.emplace_back(h, h->raw_value);
    h->raw_value = g_strdup(sent.c_str());
  });
  std::string out = write_object(obj);
  for (auto& [h, raw] : bounded) {
    g_free(h->raw_value);
    h->raw_value = raw;
  }
  return out;
}

// The last header of that name on one part.
const char* last_header(GMimeObject* obj, std::string_view name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  for (int i = g_mime_header_list_get_count(list) - 1; i >= 0; --i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* hn = g_mime_header_get_name(h);
    if (hn && text::iequals_ascii(hn, name)) return g_mime_header_get_value(h);
  }
  return nullptr;
}

// The raw value of the last header of that name on one part, as the
// sender wrote it.
std::optional<std::string> last_header_as_sent(GMimeObject* obj, std::string_view name, const BoundEdits* edits) {
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  for (int i = g_mime_header_list_get_count(list) - 1; i >= 0; --i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* hn = g_mime_header_get_name(h);
    if (hn && text::iequals_ascii(hn, name)) return raw_value_as_sent(h, edits);
  }
  return std::nullopt;
}

// A byte that stands for the "?" of every "=?" in a value, so that GMime
// reads the value's parameters without decoding their encoded words: one
// that is no white space, appears nowhere in the value, and is written
// nowhere in it as an RFC 2231 escape ("%01"). None when every one does.
std::optional<char> free_control_byte(std::string_view value) {
  bool taken[32] = {};
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 32) taken[c] = true;
    if (c == '%' && i + 2 < value.size() && (value[i + 1] == '0' || value[i + 1] == '1')) {
      const int low = text::hex_digit_value(value[i + 2]);
      if (low >= 0) taken[(value[i + 1] - '0') * 16 + low] = true;
    }
  }
  for (char c = 1; c < 32; ++c)
    if (c != '\t' && c != '\n' && c != '\r' && !taken[static_cast<unsigned char>(c)]) return c;
  return std::nullopt;
}

// A parameter of a Content-Type or Content-Disposition value as the sender
// wrote it (`sent`, after the colon), read as GMime reads it but with its
// RFC 2047 words decoded as a subject's are (decode_parameter_value): GMime
// decodes the words of the whole field before it reads the parameters, and
// the words of a value again, each as one text, so a file name written in
// several base64 words loses all after the first word's padding. An RFC
// 2231 value is read through the charset table (parameters.hpp), and raw
// 8-bit bytes in the message's text charset (`text_charset`). None for a
// parameter the value does not have; the parser's own reading when the
// value leaves no byte to read it with.
std::optional<std::optional<std::string>> parameter_as_sent(std::string_view sent, bool content_type, const char* name,
                                                            const std::optional<std::string>& text_charset) {
  std::optional<std::string> in_charset = header_bytes_in_charset(sent, text_charset);
  std::string value =
      take_cstr(g_mime_utils_header_unfold(in_charset ? in_charset->c_str() : std::string(sent).c_str()));
  if (content_type)
    if (auto repaired = subtype_less_text_type(value)) value = std::move(*repaired);
  const std::string unmarked = value;
  const std::optional<char> mark = free_control_byte(value);
  if (!mark) return std::nullopt;
  for (size_t i = 1; i < value.size(); ++i)
    if (value[i] == '?' && value[i - 1] == '=') value[i] = *mark;
  GObject* parsed = nullptr;
  GMimeParamList* params = nullptr;
  if (content_type) {
    GMimeContentType* ct = g_mime_content_type_parse(nullptr, value.c_str());
    parsed = G_OBJECT(ct);
    params = ct ? g_mime_content_type_get_parameters(ct) : nullptr;
  } else {
    GMimeContentDisposition* d = g_mime_content_disposition_parse(nullptr, value.c_str());
    parsed = G_OBJECT(d);
    params = d ? g_mime_content_disposition_get_parameters(d) : nullptr;
  }
  std::optional<std::string> out;
  GMimeParam* param = params ? g_mime_param_list_get_parameter(params, name) : nullptr;
  if (const char* v = param ? g_mime_param_get_value(param) : nullptr) {
    std::string written(v);
    std::replace(written.begin(), written.end(), *mark, '?');
    out = g_mime_param_get_encoding_method(param) == GMIME_PARAM_ENCODING_METHOD_RFC2231
              ? rfc2231_parameter(unmarked, name).value_or(text::to_valid_utf8(written))
              : decode_parameter_value(written);
  }
  if (parsed) g_object_unref(parsed);
  return out;
}

// The Content-Type to read in place of one that names the type "text" (or
// none) without a subtype; none when the parser's reading stands.
std::optional<std::string> repaired_content_type(GMimeObject* obj) {
  // The parser reads every such value as application/octet-stream; any
  // other reading is its own and stands.
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  if (!ct || !g_mime_content_type_is_type(ct, "application", "octet-stream")) return std::nullopt;
  const char* raw = last_header(obj, "Content-Type");
  if (!raw) return std::nullopt;
  return subtype_less_text_type(raw);
}

// The content of a leaf part without transfer encoding, where it lies in
// the memory stream the parser read; none for encoded content or another
// kind of stream.
std::optional<std::string_view> written_bytes(GMimeObject* obj);

std::optional<std::string_view> undecoded_bytes(GMimeObject* obj) {
  if (!GMIME_IS_PART(obj)) return std::nullopt;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj));
  if (!content) return std::nullopt;
  switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE:
      return std::nullopt;
    default:
      break;
  }
  return written_bytes(obj);
}

// The content of a leaf part as it is written in the message (any
// transfer encoding still on it), where it lies in the memory stream the
// parser read; none for another kind of stream.
std::optional<std::string_view> written_bytes(GMimeObject* obj) {
  if (!GMIME_IS_PART(obj)) return std::nullopt;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj));
  if (!content) return std::nullopt;
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  if (!raw || !GMIME_IS_STREAM_MEM(raw)) return std::nullopt;
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(raw));
  if (!arr) return std::nullopt;
  const gint64 len = static_cast<gint64>(arr->len);
  const gint64 start = std::min(raw->bound_start, len);
  const gint64 end = raw->bound_end < 0 ? len : std::min(raw->bound_end, len);
  if (start < 0 || start > end) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(arr->data) + start, static_cast<size_t>(end - start));
}

// GMime's parse of the bytes, with the header fields it reads bounded for
// the parse alone: once the parser has read them, the stream's bytes (that
// every part reads its content from) are put back as they were sent.
GMimeMessage* construct_message_over(GMimeStream* stream, GByteArray* array, BoundEdits& edits) {
  edits = bound_header_fields(reinterpret_cast<char*>(array->data), array->len);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  edits.undo(reinterpret_cast<char*>(array->data), array->len);
  return msg;
}

// The message, and in `stream` the stream it was read from (the caller's
// reference; null when there is no message).
GMimeMessage* construct_message(std::string_view bytes, BoundEdits& edits, GMimeStream*& stream) {
  stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeMessage* msg = construct_message_over(stream, g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream)), edits);
  if (!msg) {
    g_object_unref(stream);
    stream = nullptr;
  }
  return msg;
}

}  // namespace

void ensure_init() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// ---- Part ------------------------------------------------------------------

bool Part::has_content_type_header() const { return last_header(obj_, "Content-Type") != nullptr; }

std::string Part::type() const {
  if (!has_content_type_header()) return {};
  if (repaired_content_type(obj_)) return "text";
  GMimeContentType* ct = g_mime_object_get_content_type(obj_);
  return ct ? lower(g_mime_content_type_get_media_type(ct)) : std::string();
}

std::string Part::subtype() const {
  if (!has_content_type_header()) return {};
  if (repaired_content_type(obj_)) return "plain";
  GMimeContentType* ct = g_mime_object_get_content_type(obj_);
  return ct ? lower(g_mime_content_type_get_media_subtype(ct)) : std::string();
}

std::string Part::mime_type() const {
  if (!has_content_type_header()) return "application/octet-stream";
  std::string t = type(), s = subtype();
  if (t.empty()) return "application/octet-stream";
  if (s.empty()) s = "octet-stream";
  return t + "/" + s;
}

std::optional<std::string> Part::content_type_param(const char* name) const {
  if (auto repaired = repaired_content_type(obj_)) {
    GMimeContentType* ct = g_mime_content_type_parse(nullptr, repaired->c_str());
    std::optional<std::string> out;
    if (const char* v = ct ? g_mime_content_type_get_parameter(ct, name) : nullptr) out = v;
    if (ct) g_object_unref(ct);
    return out;
  }
  if (const char* v = g_mime_object_get_content_type_parameter(obj_, name)) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> Part::disposition() const {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(obj_);
  if (!d || !g_mime_content_disposition_get_disposition(d)) return std::nullopt;
  return lower(g_mime_content_disposition_get_disposition(d));
}

std::optional<std::string> Part::content_id() const {
  const char* raw = last_header(obj_, "Content-Id");
  if (!raw) return std::nullopt;
  return std::string(text::trim_unicode_ws(raw));
}

std::optional<std::string> Part::attachment_name() const {
  const std::optional<std::string> charset = text_charset_ ? *text_charset_ : std::nullopt;
  if (auto disposition = last_header_as_sent(obj_, "Content-Disposition", edits_)) {
    if (auto filename = parameter_as_sent(*disposition, false, "filename", charset)) {
      if (*filename) return *filename;
    } else if (const char* f = g_mime_object_get_content_disposition_parameter(obj_, "filename")) {
      return std::string(f);
    }
  }
  if (auto type = last_header_as_sent(obj_, "Content-Type", edits_))
    if (auto n = parameter_as_sent(*type, true, "name", charset)) return *n;
  return content_type_param("name");
}

bool Part::is_message() const { return GMIME_IS_MESSAGE_PART(obj_); }

std::optional<std::string> Part::attached_subject() const {
  // Read from the content as it stands in the message, encoded or not, as
  // a server reads it for the message's IMAP envelope.
  std::optional<std::string_view> content;
  if (GMIME_IS_MESSAGE_PART(obj_) && place_) content = attached_message_source(obj_, *place_);
  if (GMIME_IS_PART(obj_)) content = written_bytes(obj_);
  std::optional<std::string> raw;
  if (content) {
    // Its header block alone: the body may be megabytes.
    const std::string_view head = content->substr(0, find_header_block(*content).end);
    if (auto inner = parse_message(head)) raw = inner->header("Subject");
  } else if (GMIME_IS_MESSAGE_PART(obj_)) {
    if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj_)))
      raw = last_header_as_sent(GMIME_OBJECT(inner), "Subject", edits_);
  }
  if (!raw) return std::nullopt;
  return take_cstr(g_mime_utils_header_unfold(raw->c_str()));
}
bool Part::is_multipart() const { return GMIME_IS_MULTIPART(obj_); }

std::string Part::decoded_contents() const {
  if (GMIME_IS_MESSAGE_PART(obj_)) {
    // Its bytes as they stand in the message; only a part whose place is
    // unknown is written back from what the parser made of it.
    if (place_)
      if (auto sent = attached_message_source(obj_, *place_)) return std::string(*sent);
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj_));
    return inner ? write_object_as_sent(GMIME_OBJECT(inner), edits_) : std::string();
  }
  if (!GMIME_IS_PART(obj_)) return {};
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj_));
  if (!content) return {};
  GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
  if (!raw) return {};
  // Decoded straight into one string sized from the raw length, a chunk at
  // a time, with the decoder the data wrapper itself would use: no growing
  // memory stream and no second copy of a large attachment.
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, g_mime_data_wrapper_get_encoding(content));
  const bool identity = state.encoding != GMIME_CONTENT_ENCODING_BASE64 &&
                        state.encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
                        state.encoding != GMIME_CONTENT_ENCODING_UUENCODE;
  // Undecoded content over a memory stream (a parsed message's own bytes)
  // is taken in one copy straight from its byte range.
  if (identity)
    if (auto bytes = undecoded_bytes(obj_)) return std::string(*bytes);
  g_mime_stream_reset(raw);
  std::string out;
  if (gint64 len = g_mime_stream_length(raw); len > 0)
    out.reserve(identity ? static_cast<size_t>(len) : g_mime_encoding_outlen(&state, static_cast<size_t>(len)));
  char chunk[65536];
  ssize_t n;
  while ((n = g_mime_stream_read(raw, chunk, sizeof chunk)) > 0) {
    const size_t at = out.size();
    if (identity) {
      out.append(chunk, static_cast<size_t>(n));
      continue;
    }
    out.resize(at + g_mime_encoding_outlen(&state, static_cast<size_t>(n)));
    out.resize(at + g_mime_encoding_step(&state, chunk, static_cast<size_t>(n), out.data() + at));
  }
  if (!identity) {
    const size_t at = out.size();
    // A decoder may hold back a few bytes (a split quoted-printable escape).
    out.resize(at + std::max<size_t>(g_mime_encoding_outlen(&state, 0), 16));
    out.resize(at + g_mime_encoding_flush(&state, chunk, 0, out.data() + at));
  }
  return out;
}

std::string Part::text() const { return decode_text(decoded_contents(), content_type_param("charset")); }

namespace {

// A part without Content-Type is text/plain (RFC 2045 section 5.2), and so
// is one that names the type "text" alone (type() reads it so).
bool is_text_leaf(const Part& part) {
  if (part.is_multipart() || part.is_message()) return false;
  return !part.has_content_type_header() || part.type() == "text";
}

}  // namespace

Part::FileContent Part::file_content() const {
  FileContent out;
  if (is_multipart()) return out;
  out.data = decoded_contents();
  if (!is_text_leaf(*this)) return out;
  out.charset = content_type_param("charset");
  if (!out.charset) return out;
  // A file that names its own charset (an HTML meta, an XML declaration)
  // reads by that name: converted, it would read wrong.
  if (declares_own_charset(out.data)) return out;
  if (auto utf8 = decode_text_exactly(out.data, *out.charset)) {
    out.data = std::move(*utf8);
    out.charset = "utf-8";
  }
  return out;
}

std::optional<std::string> Part::file_charset() const {
  if (!is_text_leaf(*this) || !content_type_param("charset")) return std::nullopt;
  return file_content().charset;
}

std::string media_type_with_charset(std::string media_type, const std::optional<std::string>& charset) {
  if (!charset || charset->empty()) return media_type;
  // RFC 2045 section 5.1: token := 1*<any (US-ASCII) CHAR except SPACE, CTLs, or tspecials>
  for (char c : *charset)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F ||
        std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos)
      return media_type;
  return media_type + "; charset=" + *charset;
}

std::optional<std::string> content_type_charset(std::string_view value) {
  ensure_init();
  GMimeContentType* ct = g_mime_content_type_parse(nullptr, std::string(value).c_str());
  if (!ct) return std::nullopt;
  std::optional<std::string> out;
  if (const char* v = g_mime_content_type_get_parameter(ct, "charset")) out = v;
  g_object_unref(ct);
  return out;
}

// ---- ParsedMessage -----------------------------------------------------------

ParsedMessage::ParsedMessage(GMimeMessage* m, GMimeStream* stream, BoundEdits edits)
    : msg_(m), stream_(stream), edits_(std::make_shared<const BoundEdits>(std::move(edits))) {
  walk();
}
ParsedMessage::ParsedMessage(std::string source, std::vector<Field> fields)
    : lazy_source_(std::move(source)), fields_(std::move(fields)), indexed_(true), built_(false) {}
ParsedMessage::~ParsedMessage() { release(); }

// Splits a header block into fields as GMime does, for the blocks where that
// is plain: every line a field ("name:" with the name of printable ASCII
// and the colon right after it) or a folded continuation of one, lines
// ended by LF or CR LF, no NUL and no CR elsewhere. A field's raw value runs
// from after the colon to the end of its last line. GMime files the
// Content-* fields under the message's MIME part, not the message, and so
// does this.
std::optional<std::vector<ParsedMessage::Field>> ParsedMessage::index_fields(std::string_view block) {
  if (block.size() > UINT32_MAX) return std::nullopt;
  std::vector<Field> fields;
  bool own = false;  // whether the field being read is the message's
  size_t pos = 0;
  while (pos < block.size()) {
    size_t lf = block.find('\n', pos);
    const size_t next = lf == std::string_view::npos ? block.size() : lf + 1;
    std::string_view line = block.substr(pos, next - pos);
    std::string_view content = line;
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    if (content.empty()) break;  // the empty line that ends the block
    for (char c : content)
      if (c == '\r' || c == '\0') return std::nullopt;
    if (content.front() == ' ' || content.front() == '\t') {
      if (pos == 0) return std::nullopt;
      if (own) fields.back().value_len += static_cast<uint32_t>(line.size());
    } else {
      size_t colon = 0;
      while (colon < content.size() && content[colon] >= 33 && content[colon] <= 126 && content[colon] != ':') ++colon;
      if (colon == 0 || colon == content.size() || content[colon] != ':') return std::nullopt;
      own = !(colon >= 8 && text::iequals_ascii(content.substr(0, 8), "content-"));
      if (own)
        fields.push_back(Field{static_cast<uint32_t>(pos), static_cast<uint32_t>(colon),
                               static_cast<uint32_t>(pos + colon + 1), static_cast<uint32_t>(line.size() - colon - 1)});
    }
    pos = next;
  }
  return fields;
}

void ParsedMessage::build() const {
  if (built_) return;
  built_ = true;
  BoundEdits edits;
  GMimeMessage* msg = construct_message(lazy_source_, edits, stream_);
  if (!msg) {
    // As parse_message does with what the parser refuses.
    std::string body_only(find_header_block(lazy_source_).line_break);
    body_only.append(lazy_source_);
    msg = construct_message(body_only, edits, stream_);
  }
  msg_ = msg;
  edits_ = std::make_shared<const BoundEdits>(std::move(edits));
  if (msg_) walk();
}

// The message (and with it every stream over the source) goes first; the
// borrowed array is then emptied, so GLib never frees the string's memory.
void ParsedMessage::release() {
  if (msg_) g_object_unref(msg_);
  msg_ = nullptr;
  if (stream_) g_object_unref(stream_);
  stream_ = nullptr;
  built_ = true;
  indexed_ = false;
  edits_.reset();
  fields_.clear();
  lazy_source_.clear();
  if (borrowed_) {
    gsize len = 0;
    (void)g_byte_array_steal(borrowed_, &len);
    g_byte_array_unref(borrowed_);
    borrowed_ = nullptr;
  }
  source_.clear();
}

ParsedMessage::ParsedMessage(ParsedMessage&& o) noexcept
    : msg_(o.msg_),
      stream_(std::exchange(o.stream_, nullptr)),
      edits_(std::move(o.edits_)),
      lazy_source_(std::move(o.lazy_source_)),
      fields_(std::move(o.fields_)),
      indexed_(std::exchange(o.indexed_, false)),
      built_(std::exchange(o.built_, true)),
      source_(std::move(o.source_)),
      borrowed_(std::exchange(o.borrowed_, nullptr)),
      parts_(std::move(o.parts_)),
      links_(std::move(o.links_)),
      attachments_(std::move(o.attachments_)),
      text_part_(o.text_part_),
      html_part_(o.html_part_),
      text_charset_(std::exchange(o.text_charset_, std::make_shared<std::optional<std::string>>())),
      text_charset_given_(o.text_charset_given_) {
  o.msg_ = nullptr;
}
ParsedMessage& ParsedMessage::operator=(ParsedMessage&& o) noexcept {
  if (this != &o) {
    release();
    msg_ = o.msg_;
    o.msg_ = nullptr;
    stream_ = std::exchange(o.stream_, nullptr);
    edits_ = std::move(o.edits_);
    lazy_source_ = std::move(o.lazy_source_);
    fields_ = std::move(o.fields_);
    indexed_ = std::exchange(o.indexed_, false);
    built_ = std::exchange(o.built_, true);
    source_ = std::move(o.source_);
    borrowed_ = std::exchange(o.borrowed_, nullptr);
    parts_ = std::move(o.parts_);
    links_ = std::move(o.links_);
    attachments_ = std::move(o.attachments_);
    text_part_ = o.text_part_;
    html_part_ = o.html_part_;
    text_charset_ = std::exchange(o.text_charset_, std::make_shared<std::optional<std::string>>());
    text_charset_given_ = o.text_charset_given_;
  }
  return *this;
}

// The body/attachment walk. Parts are visited root first, depth first.
// A leaf text/plain or text/html part (a part without Content-Type counts
// as text/plain) is a body when it is not an attachment by disposition and
// carries no file name, and when it is the first body found, or belongs to
// the same multipart/alternative as the first body and its kind is still
// open. Every other leaf, and every embedded message, is an attachment.
void ParsedMessage::walk() const {
  GMimeObject* root = g_mime_message_get_mime_part(msg_);
  if (!root) return;
  struct Frame {
    GMimeObject* obj;
    GMimeObject* alternative;  // nearest multipart/alternative ancestor
    size_t boundary;           // the innermost multipart's, in `boundaries`
    Link link;                 // its multipart and its number there
  };
  std::vector<Frame> stack{{root, nullptr, EnclosingBoundary::kNone, {Link::kRoot, 1}}};
  const std::string_view source = parsed_source();
  auto boundaries = std::make_shared<std::vector<EnclosingBoundary>>();
  bool body_found = false;
  GMimeObject* body_alternative = nullptr;
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    size_t index = parts_.size();
    std::shared_ptr<const PartPlace> place;
    if (GMIME_IS_MESSAGE_PART(f.obj))
      place = std::make_shared<const PartPlace>(PartPlace{source, boundaries, f.boundary});
    parts_.emplace_back(f.obj, edits_.get(), text_charset_.get(), std::move(place));
    links_.push_back(f.link);
    const Part& part = parts_.back();
    if (GMIME_IS_MULTIPART(f.obj)) {
      GMimeMultipart* mp = GMIME_MULTIPART(f.obj);
      GMimeObject* alt = part.subtype() == "alternative" ? f.obj : f.alternative;
      size_t boundary = f.boundary;
      if (const char* b = g_mime_multipart_get_boundary(mp)) {
        boundary = boundaries->size();
        boundaries->push_back({std::string("--") + b, f.boundary});
      }
      int n = g_mime_multipart_get_count(mp);
      for (int i = n - 1; i >= 0; --i)
        stack.push_back({g_mime_multipart_get_part(mp, i), alt, boundary, {index, static_cast<uint32_t>(i + 1)}});
      continue;
    }
    if (GMIME_IS_MESSAGE_PART(f.obj) || !GMIME_IS_PART(f.obj)) {
      attachments_.push_back(index);
      continue;
    }
    std::string type = part.has_content_type_header() ? part.type() : "text";
    std::string sub = part.has_content_type_header() ? part.subtype() : "plain";
    bool candidate = type == "text" && (sub == "plain" || sub == "html") && part.disposition() != "attachment" &&
                     !part.attachment_name();
    if (candidate) {
      std::optional<size_t>& slot = sub == "html" ? html_part_ : text_part_;
      bool same_group = body_alternative != nullptr && f.alternative == body_alternative;
      if (!body_found || (same_group && !slot)) {
        if (!body_found) {
          body_found = true;
          body_alternative = f.alternative;
        }
        slot = index;
        continue;
      }
    }
    attachments_.push_back(index);
  }
  if (!text_charset_given_) {
    const std::optional<size_t>& body = text_part_ ? text_part_ : html_part_;
    *text_charset_ = body ? parts_[*body].content_type_param("charset") : std::nullopt;
  }
}

std::string ParsedMessage::place(size_t part) const {
  build();
  if (part >= links_.size()) return {};
  // The numbers from the part up to the top, whose own number counts only
  // when it is no multipart (a message of one part has the part "1").
  std::vector<uint32_t> numbers;
  for (size_t at = part; at != Link::kRoot; at = links_[at].parent)
    if (links_[at].parent != Link::kRoot || !parts_[at].is_multipart()) numbers.push_back(links_[at].number);
  std::string out;
  for (size_t k = numbers.size(); k-- > 0;) {
    out += std::to_string(numbers[k]);
    if (k) out += '.';
  }
  return out;
}

std::string_view ParsedMessage::parsed_source() const {
  if (!stream_ || !GMIME_IS_STREAM_MEM(stream_)) return {};
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream_));
  if (!arr || !arr->data) return {};
  return std::string_view(reinterpret_cast<const char*>(arr->data), arr->len);
}

std::optional<std::string> ParsedMessage::text_charset() const {
  if (!text_charset_given_) build();
  return *text_charset_;
}

void ParsedMessage::set_text_charset(std::optional<std::string> charset) {
  *text_charset_ = std::move(charset);
  text_charset_given_ = true;
}

std::vector<std::string> ParsedMessage::headers(std::string_view name) const {
  std::vector<std::string> out;
  if (indexed_) {
    const std::string_view src = lazy_source_;
    for (const Field& f : fields_)
      if (text::iequals_ascii(src.substr(f.name_at, f.name_len), name))
        out.push_back(strip_line_break(src.substr(f.value_at, f.value_len)));
    return out;
  }
  if (!msg_) return out;
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(msg_));
  int n = g_mime_header_list_get_count(list);
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* hn = g_mime_header_get_name(h);
    if (!hn || !text::iequals_ascii(hn, name)) continue;
    out.push_back(strip_line_break(raw_value_as_sent(h, edits_.get())));
  }
  return out;
}

std::optional<std::string> ParsedMessage::header(std::string_view name) const {
  if (indexed_) {
    const std::string_view src = lazy_source_;
    for (auto f = fields_.rbegin(); f != fields_.rend(); ++f)
      if (text::iequals_ascii(src.substr(f->name_at, f->name_len), name))
        return strip_line_break(src.substr(f->value_at, f->value_len));
    return std::nullopt;
  }
  if (!msg_) return std::nullopt;
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(msg_));
  for (int i = g_mime_header_list_get_count(list) - 1; i >= 0; --i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* hn = g_mime_header_get_name(h);
    if (hn && text::iequals_ascii(hn, name)) return strip_line_break(raw_value_as_sent(h, edits_.get()));
  }
  return std::nullopt;
}

std::optional<std::string> ParsedMessage::subject() const {
  auto raw = header("Subject");
  if (!raw) return std::nullopt;
  // As far as the bounds let the parser read it (header_bounds.hpp), as
  // the sender wrote it: in whole encoded words and characters.
  std::string_view sent = *raw;
  sent = sent.substr(0, unstructured_cut(sent, kDecodedSubjectBytes - std::string_view("Subject:").size()));
  std::optional<std::string> in_charset;
  if (!text::valid_utf8(sent)) in_charset = header_bytes_in_charset(sent, text_charset());
  std::string decoded = decode_unstructured(in_charset ? std::string_view(*in_charset) : sent);
  // The header value starts after the colon; the space that follows it is
  // not part of the subject.
  size_t start = decoded.find_first_not_of(" \t");
  decoded.erase(0, start == std::string::npos ? decoded.size() : start);
  return text::to_valid_utf8(decoded);
}

namespace {

// An address field as GMime reads it (groups flattened), none when it
// reads none.
std::optional<std::vector<Mailbox>> read_address_list(const std::string& value) {
  InternetAddressList* list = internet_address_list_parse(nullptr, words_in_utf8(value, WordsIn::Phrase).c_str());
  if (!list) return std::nullopt;
  std::vector<Mailbox> out;
  flatten(list, out);
  g_object_unref(list);
  return out;
}

// A longer address field is read with the marks of its words that cannot
// close (header_bounds.hpp): the encoding letter of such a word reads as
// "X", and the parser takes the word as the text it is, wherever it stands
// (a name, an address) and whatever it holds. So the field is read twice,
// its marks written with two letters that the parser treats alike (none is
// an encoding) and that together tell the sender's letter: where the two
// readings differ, a mark reached the name or address, and the sender's
// letter goes back there. No search, so a mark is found wherever it lies.
constexpr char kMarks[2][4] = {{'X', 'x', 'Y', 'y'}, {'Y', 'y', 'X', 'x'}};  // for B, b, Q, q
constexpr char kLetters[4] = {'B', 'b', 'Q', 'q'};

int letter_index(char c) {
  for (int k = 0; k < 4; ++k)
    if (kLetters[k] == c) return k;
  return -1;
}

// The sender's letter where the two readings of a mark stand.
char sender_letter(char first, char second) {
  for (int k = 0; k < 4; ++k)
    if (kMarks[0][k] == first && kMarks[1][k] == second) return kLetters[k];
  return first;
}

bool mend(std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (!first || !second) return first.has_value() == second.has_value();
  if (first->size() != second->size()) return false;
  for (size_t i = 0; i < first->size(); ++i)
    if ((*first)[i] != (*second)[i]) (*first)[i] = sender_letter((*first)[i], (*second)[i]);
  return true;
}

std::optional<std::vector<Mailbox>> read_marked(const std::string& sent, const std::string& bounded) {
  if (sent.size() != bounded.size() || bounded == sent) return read_address_list(bounded);
  std::string readings[2] = {bounded, bounded};
  bool marked = false;
  for (size_t i = 0; i < bounded.size(); ++i) {
    // A mark is an encoding letter the bounds changed (other changes blank
    // what is past a cut).
    const int k = bounded[i] == 'X' && sent[i] != 'X' ? letter_index(sent[i]) : -1;
    if (k < 0) continue;
    readings[0][i] = kMarks[0][k];
    readings[1][i] = kMarks[1][k];
    marked = true;
  }
  auto out = read_address_list(readings[0]);
  if (!marked || !out) return out;
  auto other = read_address_list(readings[1]);
  if (!other || other->size() != out->size()) return out;
  for (size_t n = 0; n < out->size(); ++n)
    if (!mend((*out)[n].name, (*other)[n].name) || !mend((*out)[n].addr, (*other)[n].addr)) return out;
  return out;
}

}  // namespace

std::vector<Mailbox> ParsedMessage::addresses(std::string_view header_name) const {
  auto raw = header(header_name);
  if (!raw) return {};
  if (!text::valid_utf8(*raw))
    if (auto in_charset = header_bytes_in_charset(*raw, text_charset())) raw = std::move(in_charset);
  // Read within the bounds (header_bounds.hpp), the names and addresses
  // then shown as their sender wrote them.
  const std::string bounded = field_value_to_show(header_name, *raw);
  auto read = read_marked(*raw, bounded);
  if (!read) return {};
  std::vector<Mailbox> out = std::move(*read);
  for (auto& m : out) {
    if (m.name) m.name = text::to_valid_utf8(*m.name);
    if (m.addr) m.addr = text::to_valid_utf8(*m.addr);
  }
  return out;
}

std::optional<DateTime> ParsedMessage::date() const {
  auto raw = header("Date");
  if (!raw) return std::nullopt;
  GDateTime* d = g_mime_utils_header_decode_date(raw->c_str());
  if (!d) return std::nullopt;
  DateTime out{g_date_time_get_year(d),
               g_date_time_get_month(d),
               g_date_time_get_day_of_month(d),
               g_date_time_get_hour(d),
               g_date_time_get_minute(d),
               g_date_time_get_second(d),
               static_cast<int>(g_date_time_get_utc_offset(d) / G_TIME_SPAN_MINUTE)};
  g_date_time_unref(d);
  return out;
}

std::optional<std::string> ParsedMessage::message_id() const {
  auto raw = header("Message-ID");
  if (!raw) return std::nullopt;
  char* id = g_mime_utils_decode_message_id(raw->c_str());
  if (!id) return std::nullopt;
  return text::to_valid_utf8(take_cstr(id));
}

std::vector<std::string> ParsedMessage::in_reply_to() const { return parse_ids(header("In-Reply-To")); }
std::vector<std::string> ParsedMessage::references() const { return parse_ids(header("References")); }

std::optional<std::string> ParsedMessage::text_body() const {
  build();
  if (text_part_) return parts_[*text_part_].text();
  if (html_part_) return html_to_text(parts_[*html_part_].text());
  return std::nullopt;
}

std::optional<std::string> ParsedMessage::html_body() const {
  build();
  if (html_part_) return parts_[*html_part_].text();
  return std::nullopt;
}

std::optional<std::string_view> ParsedMessage::html_body_in_source() const {
  if (!html_part_ || !borrowed_) return std::nullopt;
  const Part& part = parts_[*html_part_];
  auto bytes = undecoded_bytes(part.object());
  if (!bytes || bytes->data() < source_.data() || bytes->data() + bytes->size() > source_.data() + source_.size())
    return std::nullopt;
  if (!reads_as_itself(*bytes, part.content_type_param("charset"))) return std::nullopt;
  return bytes;
}

std::string ParsedMessage::take_source_range(std::string_view range) && {
  const size_t offset = static_cast<size_t>(range.data() - source_.data());
  const size_t length = range.size();
  std::string out = std::move(source_);
  // No stream may read the bytes once they move: the message goes first.
  release();
  parts_.clear();
  links_.clear();
  attachments_.clear();
  text_part_.reset();
  html_part_.reset();
  std::memmove(out.data(), out.data() + offset, length);
  out.resize(length);
  return out;
}

ParsedMessage::Bodies ParsedMessage::bodies() const {
  build();
  Bodies b;
  if (text_part_) b.text = parts_[*text_part_].text();
  if (html_part_) b.html = parts_[*html_part_].text();
  if (!b.text && b.html) b.text = html_to_text(*b.html);
  return b;
}

std::optional<ParsedMessage> parse_message(std::string_view bytes) {
  ensure_init();
  // A message whose header block is not ended by an empty line (none at
  // all, or the body follows the last field directly) gets that empty line,
  // so the parser keeps every line of the body.
  HeaderBlock block = find_header_block(bytes);
  // A block of plain fields is read here; GMime parses it when a part is
  // first asked for.
  if (block.terminated && !bytes.empty())
    if (auto fields = ParsedMessage::index_fields(bytes.substr(0, block.end)))
      return ParsedMessage(std::string(bytes), std::move(*fields));
  std::string repaired;
  if (!block.terminated) {
    repaired.reserve(bytes.size() + 2);
    repaired.append(bytes.substr(0, block.end));
    repaired.append(block.line_break);
    repaired.append(bytes.substr(block.end));
  }
  BoundEdits edits;
  GMimeStream* stream = nullptr;
  GMimeMessage* msg = construct_message(block.terminated ? bytes : std::string_view(repaired), edits, stream);
  // Whatever else the parser refuses (such as a lone mbox separator line)
  // opens as a body without headers; only empty input is no message.
  if (!msg && !bytes.empty()) {
    std::string body_only(block.line_break);
    body_only.append(bytes);
    msg = construct_message(body_only, edits, stream);
  }
  if (!msg) return std::nullopt;
  return ParsedMessage(msg, stream, std::move(edits));
}

std::optional<ParsedMessage> parse_message_in_place(std::string&& bytes) {
  // Small sources are copied as usual (their bytes may sit inside the
  // string object itself and move with it), and so are sources whose header
  // block needs the repair of parse_message.
  if (bytes.size() < 65536 || !find_header_block(bytes).terminated) return parse_message(std::string_view(bytes));
  ensure_init();
  std::string source = std::move(bytes);
  // The array only lends the string's bytes to a stream that GMime reads
  // and never writes; the stream does not own it (owner FALSE).
  GByteArray* array = g_byte_array_new_take(reinterpret_cast<guint8*>(source.data()), source.size());
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  BoundEdits edits;
  GMimeMessage* msg = construct_message_over(stream, array, edits);
  if (!msg) {
    g_object_unref(stream);
    gsize len = 0;
    (void)g_byte_array_steal(array, &len);
    g_byte_array_unref(array);
    // What the parser refuses opens as parse_message opens it.
    return parse_message(source);
  }
  ParsedMessage out(msg, stream, std::move(edits));
  out.source_ = std::move(source);
  out.borrowed_ = array;
  return out;
}

std::string decode_parameter_value(std::string_view value, const std::optional<std::string>& text_charset) {
  if (auto in_charset = header_bytes_in_charset(value, text_charset)) return decode_encoded_words(*in_charset);
  return decode_encoded_words(text::to_valid_utf8(value));
}

std::string decode_encoded_words(std::string_view text) {
  if (text.find("=?") == std::string_view::npos) return std::string(text);
  std::string doc = "Subject: ";
  doc += text;
  doc += "\r\n\r\n";
  auto msg = parse_message(doc);
  if (!msg) return std::string(text);
  auto subject = msg->subject();
  if (!subject) return std::string(text);
  return *subject;
}

}  // namespace qv::mime
