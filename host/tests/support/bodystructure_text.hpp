// Test helper: reads BODYSTRUCTURE text (as Dovecot writes it in a FETCH
// response) into mail::BodyPart, so tests can state structures the way a
// server sends them.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mail/fetch_item.hpp"

namespace qv::test {

// One parsed value. A default Sexp is NIL: kind Nil with empty text. Strings and atoms keep their
// characters in `text`, and lists keep their values in `items`.
struct Sexp {
  enum Kind { Nil, String, Atom, List } kind = Nil;
  std::string text;
  std::vector<Sexp> items;
};

class SexpReader {
 public:
  explicit SexpReader(std::string_view s) : s_(s) {}
  // Recursive descent from `pos_`. It skips spaces, CR and LF, then reads a parenthesised list, a
  // quoted string or a bare atom ending at a space or parenthesis. It throws when input ends
  // before a value or inside a list. For example, `("TEXT" NIL 12)` gives a List of String "TEXT",
  // Nil and Atom "12".
  Sexp read() {
    skip();
    if (pos_ >= s_.size()) throw std::runtime_error("eof");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      Sexp l{Sexp::List, {}, {}};
      for (;;) {
        skip();
        if (pos_ >= s_.size()) throw std::runtime_error("unclosed list");
        if (s_[pos_] == ')') {
          ++pos_;
          return l;
        }
        l.items.push_back(read());
      }
    }
    if (c == '"') {
      ++pos_;
      std::string out;
      while (pos_ < s_.size() && s_[pos_] != '"') {
        // A backslash makes the next character literal, so `\"` adds a quote and `\\` a backslash.
        if (s_[pos_] == '\\') ++pos_;
        out += s_[pos_++];
      }
      ++pos_;
      return {Sexp::String, out, {}};
    }
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '(' && s_[pos_] != ')') ++pos_;
    std::string atom(s_.substr(start, pos_ - start));
    // The NIL atom becomes a Nil value, which `opt_text` later turns into std::nullopt.
    if (atom == "NIL") return {};
    return {Sexp::Atom, atom, {}};
  }

 private:
  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

inline std::optional<std::string> opt_text(const Sexp& s) {
  if (s.kind == Sexp::Nil) return std::nullopt;
  return s.text;
}

// Reads the list as name/value pairs; an odd last item is dropped. NIL or an atom gives
// std::nullopt rather than an empty list. For example, `("CHARSET" "utf-8")` gives one parameter.
inline mail::BodyParams params_of(const Sexp& s) {
  if (s.kind != Sexp::List) return std::nullopt;
  std::vector<mail::BodyParam> out;
  for (size_t i = 0; i + 1 < s.items.size(); i += 2) out.push_back({s.items[i].text, s.items[i + 1].text});
  return out;
}

// Each address is a list of four values, taken in order, with NIL mapped to std::nullopt. A NIL
// address list gives an empty vector.
inline std::vector<mail::ImapAddress> addresses_of(const Sexp& s) {
  std::vector<mail::ImapAddress> out;
  if (s.kind != Sexp::List) return out;
  for (const auto& a : s.items)
    out.push_back({opt_text(a.items.at(0)), opt_text(a.items.at(1)), opt_text(a.items.at(2)), opt_text(a.items.at(3))});
  return out;
}

// Envelope fields are purely positional, ten items in the order the FETCH response lists them;
// `at()` throws if one is missing.
inline mail::Envelope envelope_of(const Sexp& s) {
  mail::Envelope e;
  e.date = opt_text(s.items.at(0));
  e.subject = opt_text(s.items.at(1));
  e.from = addresses_of(s.items.at(2));
  e.sender = addresses_of(s.items.at(3));
  e.reply_to = addresses_of(s.items.at(4));
  e.to = addresses_of(s.items.at(5));
  e.cc = addresses_of(s.items.at(6));
  e.bcc = addresses_of(s.items.at(7));
  e.in_reply_to = opt_text(s.items.at(8));
  e.message_id = opt_text(s.items.at(9));
  return e;
}

// Optional trailing fields starting at index `i`: disposition (a type and its parameters),
// language (one string or a list), then location. `at` returns null past the end, so a short list
// leaves the rest unset.
inline void extensions(mail::BodyPart& p, const std::vector<Sexp>& items, size_t i) {
  auto at = [&](size_t k) -> const Sexp* { return k < items.size() ? &items[k] : nullptr; };
  if (const Sexp* d = at(i); d && d->kind == Sexp::List)
    p.disposition = mail::BodyDisposition{d->items.at(0).text, params_of(d->items.at(1))};
  if (const Sexp* l = at(i + 1); l && l->kind != Sexp::Nil) {
    std::vector<std::string> langs;
    if (l->kind == Sexp::List)
      for (auto& x : l->items) langs.push_back(x.text);
    else
      langs.push_back(l->text);
    p.language = langs;
  }
  if (const Sexp* loc = at(i + 2)) p.location = opt_text(*loc);
}

inline mail::BodyPart body_of(const Sexp& s) {
  mail::BodyPart p;
  const auto& it = s.items;
  // A multipart body starts with one or more child lists, then the subtype, optional parameters
  // and extensions. For example, `((...)(...) "alternative" ("boundary" "x"))` gives two children,
  // the subtype at i=2, parameters at 3 and extensions from 4.
  if (!it.empty() && it[0].kind == Sexp::List) {
    p.kind = mail::BodyPart::Kind::Multipart;
    p.type = "multipart";
    size_t i = 0;
    while (i < it.size() && it[i].kind == Sexp::List) p.children.push_back(body_of(it[i++]));
    p.subtype = it.at(i++).text;
    if (i < it.size()) p.params = params_of(it[i]);
    extensions(p, it, i + 1);
    return p;
  }
  // A single part has seven fixed fields: type, subtype, params, id, description, encoding and
  // size.
  p.type = it.at(0).text;
  p.subtype = it.at(1).text;
  p.params = params_of(it.at(2));
  p.id = opt_text(it.at(3));
  p.description = opt_text(it.at(4));
  p.encoding = it.at(5).text;
  p.size = static_cast<uint32_t>(std::stoul(it.at(6).text));
  size_t ext;
  auto lower = [](std::string x) {
    for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x;
  };
  // Type names are compared without regard to case. message/rfc822 adds envelope, nested body and
  // line count, so extensions start at 10; text adds only lines (8); any other type starts at 7.
  if (lower(p.type) == "message" && lower(p.subtype) == "rfc822") {
    p.kind = mail::BodyPart::Kind::Message;
    p.envelope = envelope_of(it.at(7));
    p.children.push_back(body_of(it.at(8)));
    p.lines = static_cast<uint32_t>(std::stoul(it.at(9).text));
    ext = 10;
  } else if (lower(p.type) == "text") {
    p.kind = mail::BodyPart::Kind::Text;
    p.lines = static_cast<uint32_t>(std::stoul(it.at(7).text));
    ext = 8;
  } else {
    p.kind = mail::BodyPart::Kind::Basic;
    ext = 7;
  }
  // The MD5 comes first among the extension fields; disposition, language and location follow it.
  if (ext < it.size()) p.md5 = opt_text(it[ext]);
  extensions(p, it, ext + 1);
  return p;
}

// The BODYSTRUCTURE value as it stands in a FETCH response: "(...)".
inline mail::BodyPart parse_bodystructure(std::string_view text) { return body_of(SexpReader(text).read()); }

// doveadm's imap.bodystructure field: the same without the outer parentheses.
inline mail::BodyPart parse_doveadm_bodystructure(std::string_view text) {
  // Adds the outer parentheses so both text forms go through the same reader.
  return parse_bodystructure("(" + std::string(text) + ")");
}

}  // namespace qv::test
