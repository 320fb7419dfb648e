#include "mime/attached_message.hpp"

#include <gmime/gmime.h>

#include <algorithm>

#include "mime/header_block.hpp"

namespace qv::mime {
namespace {

bool is_lwsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool only_lwsp(std::string_view s) { return std::all_of(s.begin(), s.end(), is_lwsp); }

// A boundary line as the parser knows one: the delimiter, optionally the
// closing "--", then nothing but linear white space.
bool is_boundary_line(std::string_view line, const PartPlace& place) {
  if (!place.table) return false;
  const auto& table = *place.table;
  for (size_t at = place.innermost; at < table.size(); at = table[at].outer) {
    const std::string& delimiter = table[at].delimiter;
    if (line.size() < delimiter.size() || line.compare(0, delimiter.size(), delimiter) != 0) continue;
    std::string_view rest = line.substr(delimiter.size());
    if (rest.substr(0, 2) == "--") rest.remove_prefix(2);
    if (only_lwsp(rest)) return true;
  }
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

}  // namespace

std::optional<std::string_view> attached_message_source(GMimeObject* part, const PartPlace& place) {
  if (!GMIME_IS_MESSAGE_PART(part) || place.source.empty()) return std::nullopt;
  const std::string_view source = place.source;
  const auto start = content_start(part, source);
  if (!start) return std::nullopt;
  // The first line from there that is a boundary of an enclosing multipart
  // ends the part, as it ends every part inside it.
  size_t end = source.size();
  for (size_t pos = *start; pos < source.size();) {
    const size_t lf = source.find('\n', pos);
    const size_t next = lf == std::string_view::npos ? source.size() : lf + 1;
    if (source.compare(pos, 2, "--") == 0 && is_boundary_line(source.substr(pos, next - pos), place)) {
      end = pos;
      if (end > *start && source[end - 1] == '\n') --end;
      if (end > *start && source[end - 1] == '\r') --end;
      break;
    }
    pos = next;
  }
  return source.substr(*start, end - *start);
}

}  // namespace qv::mime
