#include "mime/header_bounds.hpp"

#include <string.h>

#include <algorithm>
#include <optional>

#include "base/util/text.hpp"
#include "mime/header_block.hpp"

namespace qv::mime {
namespace {

// RFC 5322 section 3.6.8: ftext = %d33-57 / %d59-126 (printable US-ASCII
// but ":").
bool is_ftext(unsigned char c) { return c >= 33 && c <= 126 && c != ':'; }
bool is_wsp(char c) { return c == ' ' || c == '\t'; }

std::string_view without_break(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// One header field where it lies: its name, and its value from after the
// colon to the end of its last line (that line's break excluded).
struct Field {
  size_t name_at, name_len, value_at, end;
};

// field = field-name *WSP ":" … (the white space before the colon is the
// obsolete syntax of RFC 5322 section 4.5, which GMime accepts too); the
// name's length, none for a line that is no field.
std::optional<size_t> field_name_length(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_ftext(static_cast<unsigned char>(line[i]))) ++i;
  const size_t name = i;
  if (name == 0) return std::nullopt;
  while (i < line.size() && is_wsp(line[i])) ++i;
  if (i >= line.size() || line[i] != ':') return std::nullopt;
  return name;
}

bool names_message_type(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && (is_wsp(value[i]) || value[i] == '\r' || value[i] == '\n')) ++i;
  return value.size() - i >= 8 && text::iequals_ascii(value.substr(i, 8), "message/");
}

// The start of the first line at or after `from` (a line start) that
// begins with "--"; the end when there is none. Found by its dashes, which
// are rare in a body (base64 has none), not line by line.
size_t next_dashes_line(std::string_view bytes, size_t from) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  for (const char* p = begin + from; p < end;) {
    const auto* dash = static_cast<const char*>(memchr(p, '-', static_cast<size_t>(end - p)));
    if (!dash) break;
    const size_t at = static_cast<size_t>(dash - begin);
    if ((at == from || begin[at - 1] == '\n') && dash + 1 < end && dash[1] == '-') return at;
    p = dash + 1;
  }
  return bytes.size();
}

// Every header field of every header block (see the header), in order.
template <class F>
void each_field(std::string_view bytes, F&& f) {
  bool in_block = true;  // the message's own block comes first
  bool message_follows = false;
  bool first_line = true;
  std::optional<Field> open;
  const auto close = [&] {
    if (!open) return;
    const std::string_view name = bytes.substr(open->name_at, open->name_len);
    if (text::iequals_ascii(name, "Content-Type") &&
        names_message_type(bytes.substr(open->value_at, open->end - open->value_at)))
      message_follows = true;
    f(*open);
    open.reset();
  };
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t lf = bytes.find('\n', pos);
    const size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
    const std::string_view line = without_break(bytes.substr(pos, next - pos));
    const bool dashes = line.size() >= 2 && line[0] == '-' && line[1] == '-';
    if (!in_block) {
      if (dashes) {
        in_block = true;
        message_follows = false;
      } else {
        // A body: on to its next line that begins with "--".
        pos = next_dashes_line(bytes, next);
        first_line = false;
        continue;
      }
    } else if (line.empty()) {
      close();
      // An attached message's own header block follows its part's.
      in_block = message_follows;
      message_follows = false;
    } else if (open && is_wsp(line.front())) {
      open->end = pos + line.size();
    } else if (auto name = field_name_length(line)) {
      close();
      const size_t colon = line.find(':', *name);
      open = Field{pos, *name, pos + colon + 1, pos + line.size()};
    } else if (!(first_line && line.substr(0, 5) == "From ")) {
      // No field: the block ends (an mbox separator line before the
      // first field is skipped as GMime skips it).
      close();
      in_block = dashes;
      message_follows = false;
    }
    first_line = false;
    pos = next;
  }
  close();
}

enum class Kind { Unstructured, Addresses, Parameters };

Kind kind_of(std::string_view name) {
  for (const char* a : {"From", "Sender", "Reply-To", "To", "Cc", "Bcc"})
    if (text::iequals_ascii(name, a)) return Kind::Addresses;
  if (text::iequals_ascii(name, "Content-Type") || text::iequals_ascii(name, "Content-Disposition"))
    return Kind::Parameters;
  return Kind::Unstructured;
}

// Where a display name or a parameter value may end: RFC 5322's specials
// and RFC 2045's tspecials that delimit one, and white space in a
// parameter (an unquoted value ends there; a display name goes on).
bool ends_value(Kind kind, char c) {
  switch (kind) {
    case Kind::Addresses:
      return std::string_view("()<>[]:;@\\,\"").find(c) != std::string_view::npos;
    case Kind::Parameters:
      return std::string_view(" \t\r\n;\"\\").find(c) != std::string_view::npos;
    case Kind::Unstructured:
      break;
  }
  return false;
}

// The first position at or after a point where a predicate holds. Points
// only grow from one call to the next, so each search resumes from its
// last answer instead of running to the end once per call.
template <class Pred>
class NextWhere {
 public:
  NextWhere(std::string_view s, Pred p) : s_(s), p_(p) {}
  size_t at_or_after(size_t from) {
    if (searched_ && (found_ == std::string_view::npos || found_ >= from)) return found_;
    searched_ = true;
    for (size_t i = from; i < s_.size(); ++i)
      if (p_(s_, i)) return found_ = i;
    return found_ = std::string_view::npos;
  }

 private:
  std::string_view s_;
  Pred p_;
  bool searched_ = false;
  size_t found_ = std::string_view::npos;
};

// The bounds of one field, reported to `edit` as blank(from, to) and
// disarm(at) (the encoding letter of a word that cannot close).
template <class Edit>
void bound_field(std::string_view bytes, const Field& f, Edit& edit) {
  // Most fields are short and hold no encoded word: the cheap tests first.
  const std::string_view name = bytes.substr(f.name_at, f.name_len);
  size_t end = f.end;
  if (end - f.name_at > kDecodedSubjectBytes && text::iequals_ascii(name, "Subject")) {
    end = f.name_at + kDecodedSubjectBytes;
    edit.blank(end, f.end);
  }
  if (end - f.value_at > kAddressFieldColons && kind_of(name) == Kind::Addresses) {
    size_t colons = 0;
    size_t token = f.value_at;  // where the text before the next colon starts
    for (size_t i = f.value_at; i < end; ++i) {
      if (bytes[i] == ':' && ++colons > kAddressFieldColons) {
        // The group's name before the colon goes too: it is no address.
        edit.blank(token, f.end);
        end = token;
        break;
      }
      if (bytes[i] == ',' || bytes[i] == ';' || bytes[i] == ':') token = i + 1;
    }
  }
  const std::string_view v = bytes.substr(f.value_at, end - f.value_at);
  if (v.find("=?") == std::string_view::npos) return;
  const Kind kind = kind_of(name);
  auto closes = NextWhere(v, [](std::string_view s, size_t i) { return s.compare(i, 2, "?=") == 0; });
  auto value_ends = NextWhere(v, [kind](std::string_view s, size_t i) { return ends_value(kind, s[i]); });
  // encoded-word = "=?" charset "?" encoding "?" encoded-text "?="
  // (RFC 2047 section 2), read as GMime reads one: the charset runs to the
  // next "?", the text to the next "?=".
  for (size_t at = v.find("=?"); at != std::string_view::npos; at = v.find("=?", at)) {
    const size_t q = v.find('?', at + 2);
    if (q == std::string_view::npos) return;  // no later word has its "?" either
    const char e = q + 1 < v.size() ? v[q + 1] : '\0';
    if (!(e == 'B' || e == 'b' || e == 'Q' || e == 'q') || q + 2 >= v.size() || v[q + 2] != '?') {
      at += 2;
      continue;
    }
    const size_t text = q + 3;
    const size_t close = closes.at_or_after(text);
    bool ok = close != std::string_view::npos;
    if (ok && kind != Kind::Unstructured)
      ok = close + 2 - at <= kEncodedWordBytes && value_ends.at_or_after(text) > close;
    if (!ok) {
      edit.disarm(f.value_at + q + 1);
      at += 2;
      continue;
    }
    at = close + 2;  // the parser takes the word whole
  }
}

template <class Edit>
void bound_fields(std::string_view bytes, Edit& edit) {
  each_field(bytes, [&](const Field& f) { bound_field(bytes, f, edit); });
}

struct Finds {
  bool any = false;
  void blank(size_t, size_t) { any = true; }
  void disarm(size_t) { any = true; }
};

struct Applies {
  std::string& bytes;
  void blank(size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (bytes[k] != '\r' && bytes[k] != '\n') bytes[k] = ' ';
  }
  void disarm(size_t at) { bytes[at] = 'X'; }
};

}  // namespace

bool header_fields_need_bounds(std::string_view bytes) {
  // Most header sections of a list: no encoded word, no Subject long enough
  // and too few colons for any address field to pass its bound.
  if (bytes.size() <= kDecodedSubjectBytes && bytes.find("=?") == std::string_view::npos &&
      static_cast<size_t>(std::count(bytes.begin(), bytes.end(), ':')) <= kAddressFieldColons)
    return false;
  Finds finds;
  bound_fields(bytes, finds);
  return finds.any;
}

void bound_header_fields(std::string& bytes) {
  // The edits keep every offset, so the fields are found in the bytes as
  // they are being changed.
  Applies applies{bytes};
  bound_fields(std::string_view(bytes), applies);
}

}  // namespace qv::mime
