// Recursive-descent parser of IMAP4rev1 responses (RFC 3501 section 9, with
// the response codes of UIDPLUS, CONDSTORE and SPECIAL-USE list attributes).
// Each function is named after the grammar rule it reads.
#include "net/imap/parser.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "net/imap/cursor.hpp"

namespace qv::net::imap {

// ---------------------------------------------------------------- parsing

namespace {

using Kind = ParseError::Kind;

#define TRY_(expr)                                           \
  do {                                                       \
    auto qv_r_ = (expr);                                     \
    if (!qv_r_) return unexpected(std::move(qv_r_).error()); \
  } while (0)

// quoted = DQUOTE *QUOTED-CHAR DQUOTE; a backslash escapes the next byte.
ParseResult<std::string> quoted(Cursor& c) {
  TRY_(c.expect('"'));
  std::string out;
  while (true) {
    if (c.at_end()) return c.error("unterminated quoted string");
    char ch = c.peek();
    if (ch == '"') {
      c.advance();
      return out;
    }
    if (ch == '\r' || ch == '\n') return c.error("line break in quoted string");
    if (ch == '\\') {
      c.advance();
      if (c.at_end()) return c.error("unterminated quoted string");
      ch = c.peek();
    }
    out.push_back(ch);
    c.advance();
  }
}

// The head of a literal or literal8: ["~"] "{" number ["+"] "}" CRLF, the
// length it announces.
ParseResult<uint64_t> literal_head(Cursor& c) {
  c.accept('~');
  TRY_(c.expect('{'));
  QV_TRY(uint64_t n, number64(c));
  c.accept('+');
  TRY_(c.expect('}'));
  c.accept('\r');
  TRY_(c.expect('\n'));
  return n;
}

// literal = "{" number ["+"] "}" CRLF *CHAR8 (and literal8 "~{" ...). The
// length is checked against what the response actually holds.
ParseResult<std::string> literal(Cursor& c) {
  QV_TRY(uint64_t n, literal_head(c));
  if (ExternalLiteral* ext = c.external; ext && c.pos() == ext->at) {
    // Taken already by an earlier reading of the same response (one that
    // failed further on): its bytes are gone.
    if (ext->taken) return c.error("literal read already");
    // Its bytes are not in the text: the text goes on after them.
    if (n != ext->bytes.size()) return c.error("literal of another length than received", Kind::LiteralTooLarge);
    if (c.leave_external) return std::string();
    ext->taken = true;
    return std::move(ext->bytes);
  }
  if (n > c.rest().size()) return c.error("literal longer than the response", Kind::LiteralTooLarge);
  std::string out(c.rest().substr(0, static_cast<size_t>(n)));
  c.advance(static_cast<size_t>(n));
  return out;
}

ParseResult<std::string> string_(Cursor& c) {
  if (c.peek() == '"') return quoted(c);
  if (c.peek() == '{' || (c.peek() == '~' && c.peek_at(1) == '{')) return literal(c);
  return c.error("expected a string");
}

bool at_nil(const Cursor& c) {
  auto r = c.rest();
  if (r.size() < 3 || !iequals(r.substr(0, 3), "NIL")) return false;
  return r.size() == 3 || !is_astring_char(r[3]);
}

ParseResult<std::optional<std::string>> nstring(Cursor& c) {
  if (at_nil(c)) {
    c.advance(3);
    return std::optional<std::string>();
  }
  QV_TRY(std::string s, string_(c));
  return std::optional<std::string>(std::move(s));
}

ParseResult<std::string> atom(Cursor& c) {
  size_t start = c.pos();
  while (!c.at_end() && is_atom_char(c.peek())) c.advance();
  if (c.pos() == start) return c.error("expected an atom");
  return std::string(c.slice(start, c.pos()));
}

// astring = 1*ASTRING-CHAR / string
ParseResult<std::string> astring(Cursor& c) {
  if (c.peek() == '"' || c.peek() == '{' || (c.peek() == '~' && c.peek_at(1) == '{')) return string_(c);
  size_t start = c.pos();
  while (!c.at_end() && is_astring_char(c.peek())) c.advance();
  if (c.pos() == start) return c.error("expected an astring");
  return std::string(c.slice(start, c.pos()));
}

// A string that a server may send as NIL or as an atom against the grammar
// (no particular server is known to; taking both costs nothing).
ParseResult<std::string> lenient_string(Cursor& c) {
  if (at_nil(c)) {
    c.advance(3);
    return std::string();
  }
  return astring(c);
}

// flag = "\" atom / atom / "\*"; flag-list = "(" [flag *(SP flag)] ")"
ParseResult<std::string> flag(Cursor& c) {
  size_t start = c.pos();
  c.accept('\\');
  if (c.accept('*')) return std::string(c.slice(start, c.pos()));
  while (!c.at_end() && is_atom_char(c.peek())) c.advance();
  if (c.pos() == start) return c.error("expected a flag");
  return std::string(c.slice(start, c.pos()));
}

ParseResult<std::vector<std::string>> flag_list(Cursor& c) {
  TRY_(c.expect('('));
  std::vector<std::string> out;
  while (!c.accept(')')) {
    if (!out.empty()) TRY_(sp(c));
    // A space after "(" or before ")" is skipped (no particular server is
    // known to send one).
    if (c.peek() == ' ') c.advance();
    if (c.accept(')')) return out;
    QV_TRY(std::string f, flag(c));
    out.push_back(std::move(f));
  }
  return out;
}

// Skips any value: atom, number, string, NIL or a parenthesised list of values.
ParseResult<bool> skip_value(Cursor& c) {
  DepthGuard g(c);
  if (g.too_deep()) return c.error("nesting too deep", Kind::TooDeep);
  if (c.peek() == '(') {
    c.advance();
    bool first = true;
    while (!c.accept(')')) {
      if (c.at_line_end()) return c.error("unterminated list");
      if (!first) TRY_(sp(c));
      first = false;
      if (c.accept(')')) return true;
      TRY_(skip_value(c));
    }
    return true;
  }
  if (c.peek() == '"' || c.peek() == '{' || (c.peek() == '~' && c.peek_at(1) == '{')) {
    TRY_(string_(c));
    return true;
  }
  size_t start = c.pos();
  // Atoms here may carry brackets (section specs of unknown items).
  int brackets = 0;
  while (!c.at_end()) {
    char ch = c.peek();
    if (ch == '[')
      ++brackets;
    else if (ch == ']' && brackets > 0)
      --brackets;
    else if (brackets == 0 && (ch == ' ' || ch == ')' || ch == '(' || ch == '\r' || ch == '\n'))
      break;
    else if (ch == '\r' || ch == '\n')
      break;
    c.advance();
  }
  if (c.pos() == start) return c.error("expected a value");
  return true;
}

// ------------------------------------------------------------ sequence sets

ParseResult<uint32_t> seq_number(Cursor& c) {
  if (c.accept('*')) return kSeqStar;
  return number(c);
}

ParseResult<SeqSet> seq_set(Cursor& c) {
  SeqSet set;
  while (true) {
    QV_TRY(uint32_t a, seq_number(c));
    uint32_t b = a;
    if (c.accept(':')) {
      QV_TRY(uint32_t x, seq_number(c));
      b = x;
    }
    set.ranges.push_back({std::min(a, b), std::max(a, b)});
    if (!c.accept(',')) break;
  }
  return set;
}

// ---------------------------------------------------------------- envelope

ParseResult<Address> address(Cursor& c) {
  TRY_(c.expect('('));
  Address a;
  QV_TRY(a.name, nstring(c));
  TRY_(sp(c));
  QV_TRY(a.adl, nstring(c));
  TRY_(sp(c));
  QV_TRY(a.mailbox, nstring(c));
  TRY_(sp(c));
  QV_TRY(a.host, nstring(c));
  TRY_(c.expect(')'));
  return a;
}

// env-from etc.: "(" 1*address ")" / nil
ParseResult<std::vector<Address>> address_list(Cursor& c) {
  std::vector<Address> out;
  if (at_nil(c)) {
    c.advance(3);
    return out;
  }
  TRY_(c.expect('('));
  while (!c.accept(')')) {
    if (c.at_line_end()) return c.error("unterminated address list");
    c.accept(' ');  // a space between addresses (no particular server is known to send one)
    if (c.accept(')')) break;
    QV_TRY(Address a, address(c));
    out.push_back(std::move(a));
  }
  return out;
}

ParseResult<Envelope> envelope(Cursor& c) {
  TRY_(c.expect('('));
  Envelope e;
  QV_TRY(e.date, nstring(c));
  TRY_(sp(c));
  QV_TRY(e.subject, nstring(c));
  TRY_(sp(c));
  QV_TRY(e.from, address_list(c));
  TRY_(sp(c));
  QV_TRY(e.sender, address_list(c));
  TRY_(sp(c));
  QV_TRY(e.reply_to, address_list(c));
  TRY_(sp(c));
  QV_TRY(e.to, address_list(c));
  TRY_(sp(c));
  QV_TRY(e.cc, address_list(c));
  TRY_(sp(c));
  QV_TRY(e.bcc, address_list(c));
  TRY_(sp(c));
  QV_TRY(e.in_reply_to, nstring(c));
  TRY_(sp(c));
  QV_TRY(e.message_id, nstring(c));
  TRY_(c.expect(')'));
  return e;
}

// ----------------------------------------------------------- bodystructure

// body-fld-param = "(" string SP string *(SP string SP string) ")" / nil
ParseResult<Params> body_fld_param(Cursor& c) {
  Params out;
  if (at_nil(c)) {
    c.advance(3);
    return out;
  }
  TRY_(c.expect('('));
  while (!c.accept(')')) {
    if (!out.empty()) TRY_(sp(c));
    QV_TRY(std::string k, lenient_string(c));
    TRY_(sp(c));
    QV_TRY(std::string v, lenient_string(c));
    out.emplace_back(std::move(k), std::move(v));
  }
  return out;
}

// body-fld-dsp = "(" string SP body-fld-param ")" / nil
ParseResult<std::optional<Disposition>> body_fld_dsp(Cursor& c) {
  if (at_nil(c)) {
    c.advance(3);
    return std::optional<Disposition>();
  }
  // A bare string here is taken as the type (no particular server is known
  // to send one).
  if (c.peek() != '(') {
    QV_TRY(std::string t, string_(c));
    return std::optional<Disposition>(Disposition{std::move(t), {}});
  }
  TRY_(c.expect('('));
  Disposition d;
  QV_TRY(d.type, lenient_string(c));
  TRY_(sp(c));
  QV_TRY(d.params, body_fld_param(c));
  TRY_(c.expect(')'));
  return std::optional<Disposition>(std::move(d));
}

// body-fld-lang = nstring / "(" string *(SP string) ")"
ParseResult<std::vector<std::string>> body_fld_lang(Cursor& c) {
  std::vector<std::string> out;
  if (c.peek() == '(') {
    c.advance();
    while (!c.accept(')')) {
      if (!out.empty()) TRY_(sp(c));
      QV_TRY(std::string s, lenient_string(c));
      out.push_back(std::move(s));
    }
    return out;
  }
  QV_TRY(std::optional<std::string> s, nstring(c));
  if (s) out.push_back(std::move(*s));
  return out;
}

// The optional tail shared by both kinds of extension data:
// [SP body-fld-dsp [SP body-fld-lang [SP body-fld-loc *(SP body-extension)]]]
ParseResult<bool> body_ext_tail(Cursor& c, BodyStructure& b) {
  if (!c.accept(' ')) return true;
  QV_TRY(b.disposition, body_fld_dsp(c));
  if (!c.accept(' ')) return true;
  QV_TRY(b.language, body_fld_lang(c));
  if (!c.accept(' ')) return true;
  QV_TRY(b.location, nstring(c));
  while (c.accept(' ')) TRY_(skip_value(c));
  return true;
}

ParseResult<BodyStructure> body(Cursor& c);

// body-type-mpart = 1*body SP media-subtype [SP body-ext-mpart]
ParseResult<bool> body_type_mpart(Cursor& c, BodyStructure& b) {
  b.type = "multipart";
  while (c.peek() == '(') {
    QV_TRY(BodyStructure part, body(c));
    b.parts.push_back(std::move(part));
    c.accept(' ');  // tolerated between parts
  }
  if (b.parts.empty()) return c.error("multipart without parts");
  QV_TRY(b.subtype, lenient_string(c));
  if (!c.accept(' ')) return true;
  // body-ext-mpart = body-fld-param [SP body-fld-dsp ...]
  b.has_extension = true;
  QV_TRY(b.params, body_fld_param(c));
  return body_ext_tail(c, b);
}

// body-type-1part = (body-type-basic / body-type-msg / body-type-text) [SP body-ext-1part]
ParseResult<bool> body_type_1part(Cursor& c, BodyStructure& b) {
  QV_TRY(b.type, lenient_string(c));
  TRY_(sp(c));
  QV_TRY(b.subtype, lenient_string(c));
  TRY_(sp(c));
  // body-fields = body-fld-param SP body-fld-id SP body-fld-desc SP body-fld-enc SP body-fld-octets
  QV_TRY(b.params, body_fld_param(c));
  TRY_(sp(c));
  QV_TRY(b.id, nstring(c));
  TRY_(sp(c));
  QV_TRY(b.description, nstring(c));
  TRY_(sp(c));
  QV_TRY(b.encoding, lenient_string(c));
  TRY_(sp(c));
  QV_TRY(b.size, number(c));
  if (b.is_message_rfc822() && c.peek() == ' ' && c.peek_at(1) == '(') {
    // body-type-msg: ... SP envelope SP body SP body-fld-lines
    c.advance();
    QV_TRY(Envelope e, envelope(c));
    b.envelope = std::make_shared<Envelope>(std::move(e));
    TRY_(sp(c));
    QV_TRY(BodyStructure inner, body(c));
    b.parts.push_back(std::move(inner));
    TRY_(sp(c));
    QV_TRY(b.lines, number(c));
  } else if (iequals(b.type, "text") && c.peek() == ' ' && is_digit(c.peek_at(1))) {
    c.advance();
    QV_TRY(b.lines, number(c));
  }
  if (!c.accept(' ')) return true;
  // body-ext-1part = body-fld-md5 [SP body-fld-dsp [SP body-fld-lang [SP body-fld-loc ...]]]
  b.has_extension = true;
  QV_TRY(b.md5, nstring(c));
  return body_ext_tail(c, b);
}

// body = "(" (body-type-1part / body-type-mpart) ")"
ParseResult<BodyStructure> body(Cursor& c) {
  DepthGuard g(c);
  if (g.too_deep()) return c.error("body structure nested too deep", Kind::TooDeep);
  TRY_(c.expect('('));
  BodyStructure b;
  if (c.peek() == '(') {
    TRY_(body_type_mpart(c, b));
  } else {
    TRY_(body_type_1part(c, b));
  }
  TRY_(c.expect(')'));
  return b;
}

// --------------------------------------------------------------- FETCH

// section = "[" [section-spec] "]": kept as the raw text between brackets.
ParseResult<std::string> section_text(Cursor& c) {
  TRY_(c.expect('['));
  size_t start = c.pos();
  bool in_quote = false;
  while (true) {
    if (c.at_line_end() && !in_quote) return c.error("unterminated section");
    if (c.at_end()) return c.error("unterminated section");
    char ch = c.peek();
    if (in_quote) {
      if (ch == '\\')
        c.advance();
      else if (ch == '"')
        in_quote = false;
    } else if (ch == '"') {
      in_quote = true;
    } else if (ch == ']') {
      break;
    }
    c.advance();
  }
  std::string s(c.slice(start, c.pos()));
  c.advance();  // ']'
  return s;
}

ParseResult<std::optional<uint32_t>> origin(Cursor& c) {
  if (!c.accept('<')) return std::optional<uint32_t>();
  QV_TRY(uint32_t n, number(c));
  TRY_(c.expect('>'));
  return std::optional<uint32_t>(n);
}

// msg-att-dynamic / msg-att-static: one item, its name and its value.
ParseResult<bool> msg_att_item(Cursor& c, FetchData& f) {
  size_t name_start = c.pos();
  while (!c.at_end() && (is_atom_char(c.peek()) && c.peek() != '[' && c.peek() != '<')) c.advance();
  std::string name(c.slice(name_start, c.pos()));
  if (name.empty()) return c.error("expected a FETCH item");
  if (c.peek() == '[') {
    // BODY[...]<origin>, BODY.PEEK[...], BINARY[...], BINARY.SIZE[...]
    QV_TRY(std::string spec, section_text(c));
    QV_TRY(std::optional<uint32_t> org, origin(c));
    TRY_(sp(c));
    if (iequals(name, "BINARY.SIZE")) {
      TRY_(number64(c));
      f.unknown_items.push_back(name);
      return true;
    }
    BodySection s;
    s.item = iequals(name, "BODY.PEEK") ? "BODY" : iequals(name, "BINARY.PEEK") ? "BINARY" : name;
    s.section = std::move(spec);
    s.origin = org;
    QV_TRY(s.data, nstring(c));
    f.sections.push_back(std::move(s));
    return true;
  }
  TRY_(sp(c));
  if (iequals(name, "FLAGS")) {
    QV_TRY(f.flags, flag_list(c));
  } else if (iequals(name, "UID")) {
    QV_TRY(f.uid, number(c));
  } else if (iequals(name, "INTERNALDATE")) {
    QV_TRY(std::optional<std::string> d, nstring(c));
    f.internal_date = std::move(d);
  } else if (iequals(name, "RFC822.SIZE")) {
    QV_TRY(f.rfc822_size, number64(c));
  } else if (iequals(name, "ENVELOPE")) {
    QV_TRY(f.envelope, envelope(c));
  } else if (iequals(name, "BODYSTRUCTURE") || iequals(name, "BODY")) {
    QV_TRY(f.body_structure, body(c));
  } else if (iequals(name, "MODSEQ")) {
    TRY_(c.expect('('));
    QV_TRY(f.modseq, number64(c));
    TRY_(c.expect(')'));
  } else if (iequals(name, "RFC822") || iequals(name, "RFC822.HEADER") || iequals(name, "RFC822.TEXT")) {
    BodySection s;
    s.item = name;
    s.section = iequals(name, "RFC822.HEADER") ? "HEADER" : iequals(name, "RFC822.TEXT") ? "TEXT" : "";
    QV_TRY(s.data, nstring(c));
    f.sections.push_back(std::move(s));
  } else {
    TRY_(skip_value(c));
    f.unknown_items.push_back(std::move(name));
  }
  return true;
}

// msg-att = "(" (msg-att-dynamic / msg-att-static) *(SP ...) ")"
ParseResult<FetchData> msg_att(Cursor& c, uint32_t seq) {
  FetchData f;
  f.seq = seq;
  TRY_(c.expect('('));
  bool first = true;
  while (!c.accept(')')) {
    if (c.at_line_end()) return c.error("unterminated FETCH response");
    if (!first) TRY_(sp(c));
    first = false;
    if (c.accept(')')) break;
    TRY_(msg_att_item(c, f));
  }
  return f;
}

// literal = "{" number ["+"] "}" CRLF *CHAR8, stepped over without copying
// its bytes. The literal held apart is stepped over as well: its bytes are
// not in the text.
ParseResult<bool> skip_literal(Cursor& c) {
  QV_TRY(uint64_t n, literal_head(c));
  if (ExternalLiteral* ext = c.external; ext && c.pos() == ext->at) return true;
  if (n > c.rest().size()) return c.error("literal longer than the response", Kind::LiteralTooLarge);
  c.advance(static_cast<size_t>(n));
  return true;
}

// Steps over one value of any nesting (an atom, a number, a string, NIL or
// a parenthesised list) without descending into it: the parentheses are
// counted, strings and literals read over. So a value too deep for the
// grammar functions is still stepped over whole, and nothing here recurses.
ParseResult<bool> skip_value_flat(Cursor& c) {
  size_t depth = 0;
  while (true) {
    if (c.at_line_end()) return c.error("unterminated value");
    const char ch = c.peek();
    if (ch == '(') {
      ++depth;
      c.advance();
      continue;
    }
    if (ch == ')') {
      if (depth == 0) return c.error("expected a value");
      c.advance();
      if (--depth == 0) return true;
      continue;
    }
    if (ch == ' ' && depth > 0) {
      c.advance();
      continue;
    }
    if (ch == '"') {
      TRY_(quoted(c));
    } else if (ch == '{' || (ch == '~' && c.peek_at(1) == '{')) {
      TRY_(skip_literal(c));
    } else {
      size_t start = c.pos();
      int brackets = 0;
      while (!c.at_line_end()) {
        char a = c.peek();
        if (a == '[')
          ++brackets;
        else if (a == ']' && brackets > 0)
          --brackets;
        else if (brackets == 0 && (a == ' ' || a == '(' || a == ')' || a == '"'))
          break;
        c.advance();
      }
      if (c.pos() == start) return c.error("expected a value");
    }
    if (depth == 0) return true;
  }
}

// An item's name with its section and origin ("BODY[1.2]<0>"), stepped
// over; answers the name as sent.
ParseResult<std::string> skip_item_name(Cursor& c) {
  size_t start = c.pos();
  while (!c.at_end() && (is_atom_char(c.peek()) && c.peek() != '[' && c.peek() != '<')) c.advance();
  if (c.pos() == start) return c.error("expected a FETCH item");
  std::string name(c.slice(start, c.pos()));
  if (c.peek() == '[') {
    TRY_(section_text(c));
    TRY_(origin(c));
  }
  return name;
}

// ------------------------------------------------------------ resp-text

ResponseCode::Kind code_kind(std::string_view n) {
  using K = ResponseCode::Kind;
  static const std::pair<const char*, K> table[] = {
      {"ALERT", K::Alert},
      {"AUTHENTICATIONFAILED", K::AuthenticationFailed},
      {"BADCHARSET", K::BadCharset},
      {"CAPABILITY", K::Capability},
      {"PARSE", K::Parse},
      {"PERMANENTFLAGS", K::PermanentFlags},
      {"READ-ONLY", K::ReadOnly},
      {"READ-WRITE", K::ReadWrite},
      {"TRYCREATE", K::TryCreate},
      {"UIDNEXT", K::UidNext},
      {"UIDVALIDITY", K::UidValidity},
      {"UNSEEN", K::Unseen},
      {"HIGHESTMODSEQ", K::HighestModSeq},
      {"APPENDUID", K::AppendUid},
      {"COPYUID", K::CopyUid},
  };
  for (const auto& [name, k] : table)
    if (iequals(n, name)) return k;
  return K::Other;
}

// The arguments of a known code, read from its raw text. A code whose
// arguments do not parse is kept as Other with its raw text: a response
// code never makes a whole response unreadable.
void code_args(ResponseCode& rc) {
  using K = ResponseCode::Kind;
  Cursor c(rc.raw);
  auto fail = [&] { rc.kind = K::Other; };
  switch (rc.kind) {
    case K::UidNext:
    case K::UidValidity:
    case K::Unseen:
    case K::HighestModSeq: {
      auto n = number64(c);
      if (!n || !c.at_end()) return fail();
      rc.number = *n;
      return;
    }
    case K::AppendUid: {
      // APPENDUID uidvalidity uid-set (a set with MULTIAPPEND)
      auto v = number64(c, UINT32_MAX);
      if (!v || !c.accept(' ')) return fail();
      auto s = seq_set(c);
      if (!s || !c.at_end()) return fail();
      rc.number = *v;
      rc.dest_uids = std::move(*s);
      return;
    }
    case K::CopyUid: {
      auto v = number64(c, UINT32_MAX);
      if (!v || !c.accept(' ')) return fail();
      auto s = seq_set(c);
      if (!s || !c.accept(' ')) return fail();
      auto d = seq_set(c);
      if (!d || !c.at_end()) return fail();
      rc.number = *v;
      rc.source_uids = std::move(*s);
      rc.dest_uids = std::move(*d);
      return;
    }
    case K::Capability: {
      while (!c.at_end()) {
        size_t st = c.pos();
        while (!c.at_end() && c.peek() != ' ') c.advance();
        rc.list.emplace_back(c.slice(st, c.pos()));
        c.accept(' ');
      }
      return;
    }
    case K::PermanentFlags: {
      auto l = flag_list(c);
      if (!l) return fail();
      rc.list = std::move(*l);
      return;
    }
    case K::BadCharset: {
      if (c.at_end()) return;
      if (!c.accept('(')) return fail();
      while (!c.accept(')')) {
        if (c.at_end()) return fail();
        c.accept(' ');
        auto s = astring(c);
        if (!s) return fail();
        rc.list.push_back(std::move(*s));
      }
      return;
    }
    default:
      return;
  }
}

// resp-text = ["[" resp-text-code "]" SP] text
ParseResult<bool> resp_text(Cursor& c, StatusText& st) {
  if (c.peek() == '[') {
    c.advance();
    size_t start = c.pos();
    while (!c.at_end() && c.peek() != ']' && c.peek() != ' ' && c.peek() != '\r' && c.peek() != '\n') c.advance();
    ResponseCode rc;
    rc.name = std::string(c.slice(start, c.pos()));
    if (rc.name.empty()) return c.error("empty response code");
    rc.kind = code_kind(rc.name);
    if (c.accept(' ')) {
      size_t rs = c.pos();
      int depth = 0;
      bool in_quote = false;
      while (true) {
        if (c.at_line_end()) return c.error("unterminated response code");
        char ch = c.peek();
        if (in_quote) {
          if (ch == '\\')
            c.advance();
          else if (ch == '"')
            in_quote = false;
        } else if (ch == '"')
          in_quote = true;
        else if (ch == '(')
          ++depth;
        else if (ch == ')')
          depth = std::max(0, depth - 1);
        else if (ch == ']' && depth == 0)
          break;
        c.advance();
      }
      rc.raw = std::string(c.slice(rs, c.pos()));
    }
    TRY_(c.expect(']'));
    code_args(rc);
    st.code = std::move(rc);
    c.accept(' ');
  }
  size_t start = c.pos();
  while (!c.at_line_end()) c.advance();
  st.text = std::string(c.slice(start, c.pos()));
  return true;
}

std::optional<Status> status_word(Cursor& c) {
  static const std::pair<const char*, Status> words[] = {
      {"OK", Status::Ok}, {"NO", Status::No}, {"BAD", Status::Bad}, {"PREAUTH", Status::PreAuth}, {"BYE", Status::Bye}};
  for (const auto& [w, s] : words) {
    auto r = c.rest();
    size_t n = std::strlen(w);
    if (r.size() >= n && iequals(r.substr(0, n), w) && (r.size() == n || r[n] == ' ' || r[n] == '\r' || r[n] == '\n')) {
      c.advance(n);
      return s;
    }
  }
  return std::nullopt;
}

ParseResult<bool> line_end(Cursor& c) {
  c.accept('\r');
  if (!c.accept('\n')) return c.error("expected the end of the line");
  if (!c.at_end()) return c.error("bytes after the end of the response");
  return true;
}

// mailbox-list = "(" [mbx-list-flags] ")" SP (DQUOTE QUOTED-CHAR DQUOTE / nil) SP mailbox [SP mbox-list-extended]
ParseResult<ListEntry> mailbox_list(Cursor& c) {
  ListEntry e;
  QV_TRY(e.attributes, flag_list(c));
  TRY_(sp(c));
  if (at_nil(c)) {
    c.advance(3);
  } else {
    QV_TRY(std::string d, quoted(c));
    if (d.size() != 1) return c.error("hierarchy delimiter must be one character");
    e.delimiter = d[0];
  }
  TRY_(sp(c));
  QV_TRY(e.name, astring(c));
  // mbox-list-extended (CHILDINFO, OLDNAME) is skipped.
  while (c.accept(' ')) TRY_(skip_value(c));
  return e;
}

ParseResult<StatusData> status_data(Cursor& c) {
  StatusData s;
  QV_TRY(s.mailbox, astring(c));
  TRY_(sp(c));
  TRY_(c.expect('('));
  bool first = true;
  while (!c.accept(')')) {
    if (!first) TRY_(sp(c));
    first = false;
    QV_TRY(std::string name, atom(c));
    TRY_(sp(c));
    QV_TRY(uint64_t v, number64(c));
    s.items.emplace_back(std::move(name), v);
  }
  return s;
}

ParseResult<SearchData> search_data(Cursor& c) {
  SearchData s;
  while (c.accept(' ')) {
    if (c.peek() == '(') {
      c.advance();
      if (!c.accept_word("MODSEQ ")) return c.error("expected MODSEQ");
      QV_TRY(s.modseq, number64(c));
      TRY_(c.expect(')'));
      continue;
    }
    if (c.at_line_end()) break;  // a trailing space
    QV_TRY(uint32_t n, number(c));
    s.ids.push_back(n);
  }
  return s;
}

std::vector<std::string> words_to_end(Cursor& c) {
  std::vector<std::string> out;
  while (c.accept(' ')) {
    size_t st = c.pos();
    while (!c.at_line_end() && c.peek() != ' ') c.advance();
    if (c.pos() > st) out.emplace_back(c.slice(st, c.pos()));
  }
  return out;
}

ParseResult<Untagged> response_data(Cursor& c) {
  // "* " already read.
  if (is_digit(c.peek())) {
    QV_TRY(uint32_t n, number(c));
    TRY_(sp(c));
    size_t st = c.pos();
    while (!c.at_end() && is_atom_char(c.peek())) c.advance();
    std::string name(c.slice(st, c.pos()));
    if (iequals(name, "EXISTS")) return Untagged{ExistsData{n}};
    if (iequals(name, "RECENT")) return Untagged{RecentData{n}};
    if (iequals(name, "EXPUNGE")) return Untagged{ExpungeData{n}};
    if (iequals(name, "FETCH")) {
      TRY_(sp(c));
      QV_TRY(FetchData f, msg_att(c, n));
      return Untagged{std::move(f)};
    }
    if (name.empty()) return c.error("expected a message data name");
    size_t rs = c.pos();
    while (!c.at_line_end()) c.advance();
    return Untagged{OtherData{std::move(name), std::string(c.slice(rs, c.pos()))}};
  }
  if (auto st = status_word(c)) {
    StatusText t;
    t.status = *st;
    c.accept(' ');
    TRY_(resp_text(c, t));
    return Untagged{std::move(t)};
  }
  QV_TRY(std::string name, atom(c));
  if (iequals(name, "CAPABILITY")) return Untagged{CapabilityData{words_to_end(c)}};
  if (iequals(name, "ENABLED")) return Untagged{EnabledData{words_to_end(c)}};
  if (iequals(name, "LIST") || iequals(name, "LSUB")) {
    TRY_(sp(c));
    QV_TRY(ListEntry e, mailbox_list(c));
    if (iequals(name, "LSUB")) return Untagged{LsubEntry{std::move(e)}};
    return Untagged{std::move(e)};
  }
  if (iequals(name, "STATUS")) {
    TRY_(sp(c));
    QV_TRY(StatusData s, status_data(c));
    return Untagged{std::move(s)};
  }
  if (iequals(name, "SEARCH")) {
    QV_TRY(SearchData s, search_data(c));
    return Untagged{std::move(s)};
  }
  if (iequals(name, "FLAGS")) {
    TRY_(sp(c));
    QV_TRY(std::vector<std::string> f, flag_list(c));
    return Untagged{FlagsData{std::move(f)}};
  }
  if (iequals(name, "VANISHED")) {
    VanishedData v;
    TRY_(sp(c));
    if (c.accept_word("(EARLIER) ")) v.earlier = true;
    QV_TRY(v.uids, seq_set(c));
    return Untagged{std::move(v)};
  }
  // Anything else (ESEARCH, NAMESPACE, ID, METADATA...) is kept raw; the
  // literals inside it were delimited by the framer already.
  c.accept(' ');
  size_t rs = c.pos();
  std::string_view rest = c.rest();
  size_t end = rest.size();
  if (end > 0 && rest[end - 1] == '\n') --end;
  if (end > 0 && rest[end - 1] == '\r') --end;
  c.advance(end);
  return Untagged{OtherData{std::move(name), std::string(c.slice(rs, rs + end))}};
}

ParseResult<Response> response(Cursor& c) {
  if (c.accept('+')) {
    c.accept(' ');
    size_t st = c.pos();
    while (!c.at_line_end()) c.advance();
    Continuation k{std::string(c.slice(st, c.pos()))};
    TRY_(line_end(c));
    return Response{std::move(k)};
  }
  if (c.accept('*')) {
    TRY_(sp(c));
    QV_TRY(Untagged u, response_data(c));
    TRY_(line_end(c));
    return Response{std::move(u)};
  }
  // tag = 1*<any ASTRING-CHAR except "+">
  size_t st = c.pos();
  while (!c.at_end() && is_astring_char(c.peek()) && c.peek() != '+') c.advance();
  if (c.pos() == st) return c.error("expected a tag, '*' or '+'");
  Tagged t;
  t.tag = std::string(c.slice(st, c.pos()));
  TRY_(sp(c));
  auto s = status_word(c);
  if (!s || *s == Status::PreAuth || *s == Status::Bye) return c.error("expected OK, NO or BAD");
  t.status.status = *s;
  c.accept(' ');
  TRY_(resp_text(c, t.status));
  TRY_(line_end(c));
  return Response{std::move(t)};
}

}  // namespace

ParseResult<Response> parse_response(std::string_view text) {
  Cursor c(text);
  return response(c);
}

ParseResult<Response> parse_response(std::string_view text, ExternalLiteral* external) {
  // A response with a literal held apart is read twice: first leaving the
  // literal's bytes where they are, then, when the whole response reads,
  // taking them. A reading that fails halfway must not have moved them into
  // a value it then drops: the item-by-item reading that follows a failure
  // (salvage_fetch) needs them, a message's body being the item most worth
  // keeping. The text read twice is short: the literal is not in it.
  if (external && !external->taken) {
    Cursor check(text);
    check.external = external;
    check.leave_external = true;
    if (auto r = response(check); !r) return r;
  }
  Cursor c(text);
  c.external = external;
  return response(c);
}

ParseResult<FetchData> salvage_fetch(std::string_view text, ExternalLiteral* external) {
  // "*" SP nz-number SP "FETCH" SP msg-att, item by item: an item whose
  // value does not parse is stepped over and named, and the next item is
  // read. Only when the items can no longer be told apart (a value that
  // does not end) is the rest given up.
  Cursor c(text);
  c.external = external;
  TRY_(c.expect('*'));
  TRY_(sp(c));
  QV_TRY(uint32_t seq, number(c));
  TRY_(sp(c));
  if (!c.accept_word("FETCH")) return c.error("not a FETCH response");
  TRY_(sp(c));
  TRY_(c.expect('('));
  FetchData f;
  f.seq = seq;
  bool first = true;
  while (!c.accept(')')) {
    if (c.at_line_end()) {
      f.rest_unreadable = true;
      return f;
    }
    if (!first && !c.accept(' ')) {
      f.rest_unreadable = true;
      return f;
    }
    first = false;
    if (c.accept(')')) break;
    const size_t item_start = c.pos();
    if (msg_att_item(c, f)) continue;
    c.seek(item_start);
    auto name = skip_item_name(c);
    if (!name) {
      f.rest_unreadable = true;
      return f;
    }
    f.unreadable_items.push_back(std::move(*name));
    if (!sp(c) || !skip_value_flat(c)) {
      f.rest_unreadable = true;
      return f;
    }
  }
  return f;
}

ParseResult<SeqSet> parse_seq_set(std::string_view text) {
  Cursor c(text);
  QV_TRY(SeqSet s, seq_set(c));
  if (!c.at_end()) return c.error("bytes after the sequence set");
  return s;
}

}  // namespace qv::net::imap
