#include "mime/attached_message.hpp"

#include <gmime/gmime.h>

#include <algorithm>

#include "mime/header_block.hpp"

namespace qv::mime {
namespace {

bool is_lwsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool only_lwsp(std::string_view s) { return std::all_of(s.begin(), s.end(), is_lwsp); }

// A line that is `delimiter` or its closing form, then nothing but linear
// white space.
bool is_delimiter_line(std::string_view line, std::string_view delimiter) {
  if (line.size() < delimiter.size() || line.compare(0, delimiter.size(), delimiter) != 0) return false;
  std::string_view rest = line.substr(delimiter.size());
  if (rest.substr(0, 2) == "--") rest.remove_prefix(2);
  return only_lwsp(rest);
}

// A boundary line as the parser knows one: the delimiter, optionally the
// closing "--", then nothing but linear white space.
bool is_boundary_line(std::string_view line, const PartPlace& place) {
  if (!place.table) return false;
  const auto& table = *place.table;
  for (size_t at = place.innermost; at < table.size(); at = table[at].outer)
    if (is_delimiter_line(line, table[at].delimiter)) return true;
  return false;
}

// The least offset of the headers of an object (and, for a message, of
// its MIME part); none without one.
std::optional<size_t> first_header_offset(GMimeObject* obj) {
  std::optional<size_t> first;
  auto consider = [&first](GMimeObject* o) {
    if (!o) return;
    GMimeHeaderList* list = g_mime_object_get_header_list(o);
    for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
      const gint64 at = g_mime_header_get_offset(g_mime_header_list_get_header_at(list, i));
      if (at >= 0 && (!first || static_cast<size_t>(at) < *first)) first = static_cast<size_t>(at);
    }
  };
  consider(obj);
  if (GMIME_IS_MESSAGE(obj)) consider(g_mime_message_get_mime_part(GMIME_MESSAGE(obj)));
  return first;
}

// Where the part's content begins: after its own header block, or, when it
// has no header (a part of a digest), where the message in it begins.
std::optional<size_t> content_start(GMimeObject* part, std::string_view source) {
  if (auto own = first_header_offset(part)) {
    if (*own > source.size()) return std::nullopt;
    return *own + find_header_block(source.substr(*own)).end;
  }
  GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
  auto at = inner ? first_header_offset(GMIME_OBJECT(inner)) : std::nullopt;
  if (!at || *at > source.size()) return std::nullopt;
  return at;
}

// Where the content of a leaf part ends in `source`, as the parser read it:
// the end of the stretch of the stream it keeps as that content (the line
// break before the boundary line that ended it is the boundary's). None
// when its content is not kept there.
std::optional<size_t> content_end(GMimeObject* leaf, std::string_view source) {
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(leaf));
  GMimeStream* raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
  if (!raw || !GMIME_IS_STREAM_MEM(raw)) return std::nullopt;
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(raw));
  if (!arr || reinterpret_cast<const char*>(arr->data) != source.data() || arr->len != source.size())
    return std::nullopt;
  const gint64 end = raw->bound_end < 0 ? static_cast<gint64>(source.size()) : raw->bound_end;
  if (end < 0 || static_cast<size_t>(end) > source.size()) return std::nullopt;
  return static_cast<size_t>(end);
}

// The last thing the parser read of an attached message's content, found
// down the last branch of what it made of it (so in steps as many as the
// branch is deep, however many parts there are), and the multiparts open
// around it there: their delimiters, outermost first.
struct LastRead {
  size_t at;
  std::vector<std::string> open;
};

LastRead last_read(GMimeObject* part, size_t start, std::string_view source) {
  LastRead last{start, {}};
  const auto reach = [&](std::optional<size_t> at) {
    if (at && *at <= source.size() && *at > last.at) last.at = *at;
  };
  GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
  GMimeObject* obj = message ? g_mime_message_get_mime_part(message) : nullptr;
  while (obj) {
    reach(first_header_offset(obj));
    if (GMIME_IS_MULTIPART(obj)) {
      GMimeMultipart* mp = GMIME_MULTIPART(obj);
      if (const char* b = g_mime_multipart_get_boundary(mp)) last.open.push_back(std::string("--") + b);
      const int n = g_mime_multipart_get_count(mp);
      obj = n > 0 ? g_mime_multipart_get_part(mp, n - 1) : nullptr;
    } else if (GMIME_IS_MESSAGE_PART(obj)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
      obj = inner ? g_mime_message_get_mime_part(inner) : nullptr;
    } else {
      if (GMIME_IS_PART(obj)) reach(content_end(obj, source));
      obj = nullptr;
    }
  }
  return last;
}

}  // namespace

std::optional<std::string_view> attached_message_source(GMimeObject* part, const PartPlace& place) {
  if (!GMIME_IS_MESSAGE_PART(part) || place.source.empty()) return std::nullopt;
  const std::string_view source = place.source;
  const auto start = content_start(part, source);
  if (!start) return std::nullopt;
  // The part ends at the boundary line of a multipart around it that ended
  // the parser's reading of it. That line comes after the last thing the
  // parser read inside; past that, a line with the delimiter of a
  // multipart still open inside ends that multipart (the parser looks at
  // the innermost first, so an inner multipart that reuses an outer
  // boundary takes the line for itself), and what follows an inner
  // closing line is that multipart's epilogue.
  LastRead last = last_read(part, *start, source);
  size_t pos = last.at;
  if (pos > 0 && source[pos - 1] != '\n') {
    const size_t lf = source.find('\n', pos);
    pos = lf == std::string_view::npos ? source.size() : lf + 1;
  }
  size_t end = source.size();
  while (pos < source.size()) {
    const size_t lf = source.find('\n', pos);
    const size_t next = lf == std::string_view::npos ? source.size() : lf + 1;
    if (source.compare(pos, 2, "--") == 0) {
      const std::string_view line = source.substr(pos, next - pos);
      size_t k = last.open.size();
      while (k > 0 && !is_delimiter_line(line, last.open[k - 1])) --k;
      if (k > 0) {
        last.open.resize(k - 1);
      } else if (is_boundary_line(line, place)) {
        end = pos;
        if (end > *start && source[end - 1] == '\n') --end;
        if (end > *start && source[end - 1] == '\r') --end;
        break;
      }
    }
    pos = next;
  }
  return source.substr(*start, end - *start);
}

}  // namespace qv::mime
