#include "mime/header_bounds.hpp"

#include <gmime/gmime.h>
#include <string.h>

#include <algorithm>
#include <optional>

#include "base/util/text.hpp"
#include "mime/content_type.hpp"
#include "mime/encoded_words.hpp"
#include "mime/header_block.hpp"
#include "mime/message.hpp"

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
  // Where its block starts, and whether it is the block's first field.
  size_t block_at = 0;
  bool first = false;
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

// GMime's parser gives up nesting this deep (MAX_LEVEL in gmime-parser.c):
// a multipart deeper down keeps its parts in its preamble, an attached
// message deeper down is a plain part.
constexpr size_t kParserDepth = 1024;

// What a header block's Content-Type makes of the body that follows, read
// as GMime's parser reads it: the last Content-Type field counts, and a
// message part transfer-encoded as base64, quoted-printable or uuencode is
// content, not a message.
struct BodyKind {
  bool multipart = false, digest = false, message = false;
};

bool is_message_subtype(std::string_view s) {
  for (const char* m : {"rfc822", "rfc2822", "global", "news"})
    if (text::iequals_ascii(s, m)) return true;
  return false;
}

bool is_encoded(std::string_view encoding) {
  encoding = text::trim_unicode_ws(encoding);
  for (const char* e : {"base64", "quoted-printable", "uuencode", "x-uuencode", "x-uue"})
    if (text::iequals_ascii(encoding, e)) return true;
  return false;
}

// A multipart's boundary as the parser reads its Content-Type, once
// bounded as the parser is handed it.
std::optional<std::string> boundary_of(std::string_view content_type) {
  ensure_init();
  const std::string bounded = bounded_field_value("Content-Type", content_type);
  GMimeContentType* ct = g_mime_content_type_parse(nullptr, bounded.c_str());
  if (!ct) return std::nullopt;
  std::optional<std::string> out;
  if (const char* b = g_mime_content_type_get_parameter(ct, "boundary")) out = b;
  g_object_unref(ct);
  return out;
}

// An open multipart: the lines that end one of its parts ("--" boundary)
// and the whole of it ("--" boundary "--").
struct Level {
  std::string boundary;
  bool digest;
  size_t depth;
};

// Whether the line (its break removed) is `--boundary` or, when `final`,
// `--boundary--`, followed by nothing but blanks (is_boundary in
// gmime-parser.c).
bool is_boundary_line(std::string_view line, std::string_view boundary, bool final) {
  if (line.size() < boundary.size() + 2 || line.compare(0, 2, "--") != 0 ||
      line.compare(2, boundary.size(), boundary) != 0)
    return false;
  size_t i = boundary.size() + 2;
  if (final) {
    if (line.compare(i, 2, "--") != 0) return false;
    i += 2;
  }
  for (; i < line.size(); ++i)
    if (!is_wsp(line[i])) return false;
  return true;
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
  std::vector<Level> levels;  // the multiparts open around the line read
  // The block being read, when in one: how deep its part lies, whether it
  // is the message's own, and whether its part defaults to message/rfc822
  // (a part of a multipart/digest).
  bool in_block = true;
  bool top = true;
  bool digest_part = false;
  size_t depth = 0;
  bool first_line = true;
  size_t block_at = 0;
  bool block_has_field = false;
  std::optional<Field> open;
  std::optional<Field> content_type;  // the block's last
  std::optional<Field> encoding;      // the block's first
  const auto value = [&](const Field& field) { return bytes.substr(field.value_at, field.end - field.value_at); };
  const auto close = [&] {
    if (!open) return;
    const std::string_view name = bytes.substr(open->name_at, open->name_len);
    if (text::iequals_ascii(name, "Content-Type")) content_type = open;
    if (!encoding && text::iequals_ascii(name, "Content-Transfer-Encoding")) encoding = open;
    f(*open);
    open.reset();
  };
  const auto start_block = [&](size_t at, size_t at_depth, bool in_digest) {
    in_block = true;
    block_at = at;
    block_has_field = false;
    top = false;
    digest_part = in_digest;
    depth = at_depth;
    content_type.reset();
    encoding.reset();
  };
  // The block ends where its body starts (at `body`): what that body holds.
  const auto end_block = [&](size_t body) {
    close();
    in_block = false;
    BodyKind kind;
    std::optional<std::pair<std::string_view, std::string_view>> type;
    if (content_type) type = media_type(value(*content_type));
    if (type) {
      kind.multipart = text::iequals_ascii(type->first, "multipart");
      kind.digest = kind.multipart && text::iequals_ascii(type->second, "digest");
      kind.message = text::iequals_ascii(type->first, "message") && is_message_subtype(type->second);
    } else {
      kind.message = digest_part;
    }
    if (kind.message && depth < kParserDepth && !(encoding && is_encoded(value(*encoding)))) {
      start_block(body, depth + 2, false);
    } else if (kind.multipart && depth < kParserDepth) {
      if (auto b = boundary_of(value(*content_type))) levels.push_back({std::move(*b), kind.digest, depth});
    }
  };
  // A line that ends a part or a multipart: what follows it.
  const auto at_boundary = [&](std::string_view line, size_t next) {
    for (size_t k = levels.size(); k-- > 0;) {
      const bool final = is_boundary_line(line, levels[k].boundary, true);
      if (!final && !is_boundary_line(line, levels[k].boundary, false)) continue;
      if (in_block) {
        // A block cut short by a boundary has no body.
        close();
        in_block = false;
      }
      const Level level = levels[k];
      levels.resize(final ? k : k + 1);
      if (!final) start_block(next, level.depth + 1, level.digest);
      return true;
    }
    return false;
  };
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t lf = bytes.find('\n', pos);
    const size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
    const std::string_view line = without_break(bytes.substr(pos, next - pos));
    const bool dashes = line.size() >= 2 && line[0] == '-' && line[1] == '-';
    if (!in_block) {
      // A body: on to its next line that begins with "--", where a part may
      // end; without a multipart around it, no block follows.
      if (!(dashes && at_boundary(line, next))) {
        if (levels.empty()) break;
        pos = next_dashes_line(bytes, next);
        first_line = false;
        continue;
      }
    } else if (dashes && at_boundary(line, next)) {
      // read above
    } else if (line.empty()) {
      end_block(next);
    } else if (open && is_wsp(line.front())) {
      open->end = pos + line.size();
    } else if (auto name = field_name_length(line)) {
      close();
      const size_t colon = line.find(':', *name);
      open = Field{pos, *name, pos + colon + 1, pos + line.size(), block_at, !block_has_field};
      block_has_field = true;
    } else if (top) {
      if (!(first_line && line.substr(0, 5) == "From ")) {
        // The message's own block ends at its first line that is no field
        // (parse_message supplies the empty line there), and that line is
        // its body's first; an mbox separator line before the first field
        // is skipped as GMime skips it.
        end_block(pos);
        first_line = false;
        continue;
      }
    } else {
      // GMime skips a line of a part's block that is no field, and the
      // lines that fold it, and reads on to the empty line.
      close();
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

// Where the text GMime decodes as one unit ends, for the points at or
// after a place. In an address field that text is a display name
// (internet-address.c): the parser takes words, quoted strings, comments,
// dots and commas into it and stops at "<" (the address follows), ":" (it
// named a group), ";" or ">". In a parameter field it is a value
// (gmime-param.c): a quoted string up to its closing quote, or else the
// text up to the next ";". An unstructured field is one text.
// Places only grow from one call to the next, so each search resumes
// where the last one stopped: one pass over the value in all.
class UnitEnds {
 public:
  UnitEnds(std::string_view v, Kind kind) : v_(v), kind_(kind) {}
  size_t at_or_after(size_t from) {
    if (found_ != std::string_view::npos && found_ >= from) return found_;
    while (pos_ < v_.size()) {
      const size_t i = pos_++;
      if (ends_at(i) && i >= from) return found_ = i;
    }
    return found_ = std::string_view::npos;
  }

 private:
  bool ends_at(size_t i) {
    const char c = v_[i];
    if (escaped_) {
      escaped_ = false;
      return false;
    }
    if (quoted_) {
      if (c == '\\') escaped_ = true;
      if (c == '"') quoted_ = false;
      return c == '"' && kind_ == Kind::Parameters;
    }
    if (comment_ > 0) {
      if (c == '\\') escaped_ = true;
      if (c == '(') ++comment_;
      if (c == ')') --comment_;
      return false;
    }
    switch (kind_) {
      case Kind::Addresses:
        if (c == '"') quoted_ = true;
        if (c == '(') comment_ = 1;
        return c == '<' || c == '>' || c == ':' || c == ';';
      case Kind::Parameters:
        if (c == '"') quoted_ = true;
        return c == ';';
      case Kind::Unstructured:
        break;
    }
    return false;
  }

  std::string_view v_;
  Kind kind_;
  size_t pos_ = 0;
  size_t found_ = std::string_view::npos;
  bool quoted_ = false, escaped_ = false;
  size_t comment_ = 0;
};

// The first "?=" at or after a place; places only grow, as above.
class Closes {
 public:
  explicit Closes(std::string_view v) : v_(v) {}
  size_t at_or_after(size_t from) {
    if (searched_ && (found_ == std::string_view::npos || found_ >= from)) return found_;
    searched_ = true;
    return found_ = v_.find("?=", from);
  }

 private:
  std::string_view v_;
  bool searched_ = false;
  size_t found_ = std::string_view::npos;
};

// The encoded words of a value the parser reads as text, in order, each
// reported to `f` as f(word_at, letter_at, end) (where its "=?" and its
// encoding letter stand, and the end of its "?=", or npos for one that
// cannot close (see the header)); `f` returns false to stop.
template <class F>
void each_word(std::string_view v, Kind kind, F&& f) {
  if (v.find("=?") == std::string_view::npos) return;
  Closes closes(v);
  UnitEnds unit_ends(v, kind);
  // encoded-word = "=?" charset "?" encoding "?" encoded-text "?="
  // (RFC 2047 section 2), read as GMime reads one: the charset runs to the
  // next "?", the text to the next "?=". Without an encoding there, GMime
  // reads on as text from that "?", so no word starts inside the charset.
  for (size_t at = v.find("=?"); at != std::string_view::npos; at = v.find("=?", at)) {
    const size_t q = v.find('?', at + 2);
    if (q == std::string_view::npos) return;  // no later word has its "?" either
    const char e = q + 1 < v.size() ? v[q + 1] : '\0';
    if (!(e == 'B' || e == 'b' || e == 'Q' || e == 'q') || q + 2 >= v.size() || v[q + 2] != '?') {
      at = q;
      continue;
    }
    const size_t text = q + 3;
    const size_t close = closes.at_or_after(text);
    bool ok = close != std::string_view::npos;
    if (ok && kind != Kind::Unstructured)
      ok = close + 2 - at <= kEncodedWordBytes && unit_ends.at_or_after(text) > close;
    if (!ok) {
      if (!f(at, q + 1, std::string_view::npos)) return;
      at += 2;
      continue;
    }
    if (!f(at, q + 1, close + 2)) return;
    at = close + 2;  // the parser takes the word whole
  }
}

// Those that cannot close, each as f(word_at, letter_at).
template <class F>
void each_unclosed_word(std::string_view v, Kind kind, F&& f) {
  each_word(v, kind, [&](size_t at, size_t letter, size_t end) {
    if (end == std::string_view::npos) f(at, letter);
    return true;
  });
}

// Where the UTF-8 character that `at` falls inside starts; `at` itself
// where it falls between characters, or where the bytes there are no
// UTF-8 (they are then read in another charset, whole).
size_t utf8_character_start(std::string_view v, size_t at) {
  size_t lead = at;
  while (lead > 0 && at - lead < 3 && (static_cast<unsigned char>(v[lead]) & 0xC0) == 0x80) --lead;
  if (lead == at) return at;
  const auto c = static_cast<unsigned char>(v[lead]);
  const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (length == 0 || lead + length <= at || !text::valid_utf8(v.substr(lead, length))) return at;
  return lead;
}

// The colons of an address field that may open a group, each reported to
// `f` with where the text before it starts (after the last ",", ";" or
// ":"); `f` returns false to stop.
//
// A colon inside a quoted string or a comment opens none, as long as the
// parser reads that string or comment as one. It reads the field from its
// start, so it does wherever it keeps to the grammar; it steps off it only
// to skip what it cannot read, and then reads on from a "," or ";" (the end
// of an address or a group) or a "]" (the end of a domain literal, whose
// text takes quotes and parentheses as they are). So a quoted string or a
// comment that closes and holds none of them is read as one whatever came
// before it: the parser either reads it so or skips it whole. The colons of
// any other (one that holds such a mark, or never closes) count.
// Quotes and comments are read as g_mime_skip_quoted and
// g_mime_skip_comment read them.
template <class F>
void each_group_colon(std::string_view v, F&& f) {
  size_t token = 0;
  // The quoted string or comment being read: its colons and whether it
  // holds a mark the parser may read on from.
  bool quoted = false, escaped = false, marked = false;
  size_t depth = 0;
  std::vector<std::pair<size_t, size_t>> held;  // (colon, token)
  const auto flush = [&] {
    for (const auto& [colon, from] : held)
      if (!f(colon, from)) return false;
    held.clear();
    return true;
  };
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (quoted || depth > 0) {
      if (c == ',' || c == ';' || c == ']') marked = true;
      if (c == ':') held.emplace_back(i, token);
      if (quoted) {
        if (c == '\\') {
          escaped = !escaped;
        } else if (!escaped && c == '"') {
          quoted = false;
        } else {
          escaped = false;
        }
      } else if (c == '\\' && i + 1 < v.size()) {
        ++i;
        if (v[i] == ',' || v[i] == ';' || v[i] == ']') marked = true;
        if (v[i] == ':') held.emplace_back(i, token);
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
      if (!quoted && depth == 0) {
        if (marked && !flush()) return;
        held.clear();
      }
    } else if (c == '"' || c == '(') {
      quoted = c == '"';
      depth = c == '(' ? 1 : 0;
      escaped = marked = false;
    } else if (c == ':' && !f(i, token)) {
      return;
    }
    if (c == ',' || c == ';' || c == ':') token = i + 1;
  }
  flush();  // a quoted string or comment that never closes
}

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
    each_group_colon(bytes.substr(f.value_at, end - f.value_at), [&](size_t, size_t token) {
      if (++colons <= kAddressFieldColons) return true;
      // The group's name before the colon goes too: it is no address.
      edit.blank(f.value_at + token, f.end);
      end = f.value_at + token;
      return false;
    });
  }
  const std::string_view v = bytes.substr(f.value_at, end - f.value_at);
  each_unclosed_word(v, kind_of(name), [&](size_t, size_t letter) { edit.disarm(f.value_at + letter); });
}

template <class Edit>
void bound_fields(std::string_view bytes, Edit& edit) {
  each_field(bytes, [&](const Field& f) {
    edit.begin(f);
    bound_field(bytes, f, edit);
    edit.end();
  });
}

// Most header sections of a list: no encoded word, no Subject long enough
// and too few colons for any address field to pass its bound.
bool plainly_within_bounds(std::string_view bytes) {
  return bytes.size() <= kDecodedSubjectBytes && bytes.find("=?") == std::string_view::npos &&
         static_cast<size_t>(std::count(bytes.begin(), bytes.end(), ':')) <= kAddressFieldColons;
}

}  // namespace

class BoundsApplier {
 public:
  BoundsApplier(char* data, BoundEdits& edits) : data_(data), edits_(edits) {}
  void begin(const Field& f) {
    field_ = f;
    changed_ = false;
  }
  void blank(size_t from, size_t to) {
    keep_sent();
    for (size_t k = from; k < to; ++k)
      if (data_[k] != '\r' && data_[k] != '\n') data_[k] = ' ';
  }
  void disarm(size_t at) {
    keep_sent();
    data_[at] = 'X';
  }
  void end() {
    if (changed_) edits_.fields_.back().bounded.assign(data_ + field_.value_at, field_.end - field_.value_at);
  }

 private:
  void keep_sent() {
    if (changed_) return;
    changed_ = true;
    edits_.fields_.push_back({field_.value_at,
                              {},
                              std::string(data_ + field_.value_at, field_.end - field_.value_at),
                              field_.first ? field_.block_at : std::string::npos});
  }
  char* data_;
  BoundEdits& edits_;
  Field field_{};
  bool changed_ = false;
};

void BoundEdits::undo(char* data, size_t size) const {
  for (const Changed& c : fields_)
    if (c.at + c.sent.size() <= size) memcpy(data + c.at, c.sent.data(), c.sent.size());
}

std::string BoundEdits::as_sent(std::string_view raw, size_t offset, size_t name_len) const {
  // GMime 3.2 gives the first field of a block that begins with a line it
  // skips (an mbox separator) the offset of that line, the block's start.
  const size_t at = offset + name_len + 1;
  auto it = std::lower_bound(fields_.begin(), fields_.end(), at, [](const Changed& c, size_t p) { return c.at < p; });
  if (it != fields_.end() && it->at != at && it->block_at != offset) return std::string(raw);
  if (it == fields_.end() || raw.substr(0, it->bounded.size()) != it->bounded ||
      raw.substr(it->bounded.size()).find_first_not_of("\r\n") != std::string_view::npos)
    return std::string(raw);
  return it->sent + std::string(raw.substr(it->bounded.size()));
}

BoundEdits bound_header_fields(char* data, size_t size) {
  BoundEdits edits;
  const std::string_view bytes(data, size);
  if (plainly_within_bounds(bytes)) return edits;
  // The edits keep every offset, so the fields are found in the bytes as
  // they are being changed.
  BoundsApplier applies(data, edits);
  bound_fields(bytes, applies);
  return edits;
}

namespace {

// The bounds of one value alone; with `words` false, its encoded words are
// left as written.
std::string bound_value(std::string_view name, std::string_view value, bool words) {
  if (value.find("=?") == std::string_view::npos && value.size() <= kAddressFieldColons) return std::string(value);
  std::string field(name);
  field += ':';
  field += value;
  BoundEdits edits;
  BoundsApplier applies(field.data(), edits);
  struct BlanksOnly {
    BoundsApplier& applies;
    void blank(size_t from, size_t to) { applies.blank(from, to); }
    void disarm(size_t) {}
  } blanks{applies};
  const Field f{0, name.size(), name.size() + 1, field.size()};
  applies.begin(f);
  if (words)
    bound_field(field, f, applies);
  else
    bound_field(field, f, blanks);
  applies.end();
  return field.substr(name.size() + 1);
}

}  // namespace

std::string bounded_field_value(std::string_view name, std::string_view value) {
  return bound_value(name, value, true);
}

std::string field_value_to_show(std::string_view name, std::string_view value) {
  return bound_value(name, value, value.size() > kEncodedWordBytes);
}

size_t unstructured_cut(std::string_view value, size_t most) {
  if (value.size() <= most) return value.size();
  size_t cut = most;
  // The words are found in the whole value, as the parser would find them
  // were it handed all of it: a word the bound runs through (its "=?",
  // charset, letter, text or "?=") is one that closes past the bound.
  each_word(value, Kind::Unstructured, [&](size_t at, size_t, size_t end) {
    if (at >= most) return false;
    if (end == std::string_view::npos || end <= most) return true;
    cut = at;
    return false;
  });
  cut = utf8_character_start(value, cut);
  // Nor on the blanks before it: between two words they are not shown
  // (RFC 2047 section 6.2), and elsewhere the text they end goes on.
  while (cut > 0 && (is_wsp(value[cut - 1]) || value[cut - 1] == '\r' || value[cut - 1] == '\n')) --cut;
  return cut;
}

std::string decode_unstructured(std::string_view value) {
  ensure_init();
  const auto take = [](char* s) {
    std::string out(s ? s : "");
    g_free(s);
    return out;
  };
  const std::string unfolded = take(g_mime_utils_header_unfold(std::string(value).c_str()));
  // GMime reads a word that cannot close as text from its "=?" on, and a
  // word, a run of words or a piece of text never runs over such a start:
  // decoded piece by piece from each one, the text decodes as it does
  // whole, and each piece holds only the one word GMime searches to its
  // end.
  std::string out;
  size_t from = 0;
  const auto decode = [&](size_t to) {
    if (to == from) return;
    const std::string piece = words_in_utf8(std::string_view(unfolded).substr(from, to - from), WordsIn::Text);
    out += take(g_mime_utils_header_decode_text(nullptr, piece.c_str()));
    from = to;
  };
  each_unclosed_word(unfolded, Kind::Unstructured, [&](size_t at, size_t) { decode(at); });
  decode(unfolded.size());
  return out;
}

}  // namespace qv::mime
