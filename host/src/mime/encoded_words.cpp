#include "mime/encoded_words.hpp"

#include <optional>
#include <vector>

#include "base/util/base64.hpp"
#include "base/util/text.hpp"
#include "mime/charset.hpp"

namespace qv::mime {
namespace {

struct Word {
  size_t begin = 0, end = 0;  // the whole "=?...?=" in the value
  std::string_view charset;   // as written (a "*language" suffix included)
  bool base64 = false;
  std::string bytes;  // the decoded text, in the word's charset
};

// Where the next "?=" is. Words are read left to right, so the search
// resumes from its last answer instead of running to the end of a value
// once for every word that is never closed.
class CloseFinder {
 public:
  explicit CloseFinder(std::string_view s) : s_(s) {}
  size_t at_or_after(size_t from) {
    if (from < from_ || (found_ != std::string_view::npos && found_ < from)) {
      found_ = s_.find("?=", from);
      from_ = from;
    }
    return found_;
  }

 private:
  std::string_view s_;
  size_t from_ = std::string_view::npos;  // where the last search started
  size_t found_ = std::string_view::npos;
};

bool is_fws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// B: the base64 text with its padding made whole. In free text GMime
// reads a word whose text a mailer broke with blanks as the word it was
// meant to be, and so does this.
std::optional<std::string> b_bytes(std::string_view text, WordsIn where) {
  std::string padded;
  padded.reserve(text.size() + 3);
  for (char c : text) {
    if ((c == ' ' || c == '\t') && where == WordsIn::Text) continue;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
          c == '='))
      return std::nullopt;
    padded += c;
  }
  while (!padded.empty() && padded.back() == '=') padded.pop_back();
  if (padded.size() % 4 == 1) return std::nullopt;
  while (padded.size() % 4) padded += '=';
  return base64_decode_strict(padded);
}

// RFC 2047 section 5 (3) allows a "Q" word in a phrase letters, digits and
// "!*+-/=_" only; mailers also write "." and the like. What would end a
// phrase or an address ("<", ",", a quote, ...) is the field's own
// structure: a word never holds it.
bool phrase_q_char(char c) { return std::string_view("\"(),:;<>@[\\]").find(c) == std::string_view::npos; }

// Q (RFC 2047 section 4.2): "_" is a space, "=" and two hexadecimal digits
// that byte; encoded-text is printable ASCII other than "?" and space.
std::optional<std::string> q_bytes(std::string_view text, WordsIn where) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '?') return std::nullopt;
    if (where == WordsIn::Phrase && !phrase_q_char(c)) return std::nullopt;
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 &&
               text::hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 + text::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// encoded-word = "=?" charset "?" encoding "?" encoded-text "?=" at `at`,
// decoded; none for anything else. `at` only grows from one call to the
// next.
std::optional<Word> word_at(std::string_view s, size_t at, CloseFinder& closes, WordsIn where) {
  if (s.compare(at, 2, "=?") != 0) return std::nullopt;
  const size_t cs_end = s.find('?', at + 2);
  if (cs_end == std::string_view::npos || cs_end == at + 2) return std::nullopt;
  if (cs_end + 2 >= s.size() || s[cs_end + 2] != '?') return std::nullopt;
  const char letter = s[cs_end + 1];
  const bool base64 = letter == 'b' || letter == 'B';
  if (!base64 && letter != 'q' && letter != 'Q') return std::nullopt;
  const size_t text_begin = cs_end + 3;
  const size_t close = closes.at_or_after(text_begin);
  if (close == std::string_view::npos) return std::nullopt;
  for (size_t i = at + 2; i < cs_end; ++i)
    if (is_fws(s[i])) return std::nullopt;
  const std::string_view text = s.substr(text_begin, close - text_begin);
  auto bytes = base64 ? b_bytes(text, where) : q_bytes(text, where);
  if (!bytes) return std::nullopt;
  Word w;
  w.begin = at;
  w.end = close + 2;
  w.charset = s.substr(at + 2, cs_end - at - 2);
  w.base64 = base64;
  w.bytes = std::move(*bytes);
  return w;
}

// RFC 5322 atext, and the dot that joins atoms in an address.
bool address_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u >= 0x80) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

// What an address field holds at a place, read left to right: whether the
// place is inside an angle address, and where the run of atoms and dots
// around it starts and ends. An encoded word (RFC 2047 section 5) may stand
// in a phrase, never in an address: a word inside "<...>", or joined by
// atoms and dots to an "@", is part of an address, and stays as written.
class AddressScan {
 public:
  explicit AddressScan(std::string_view s) : s_(s) {}

  // Whether the text from `begin` to `end` (an encoded word) lies in an
  // address. `begin` only grows from one call to the next.
  bool in_address(size_t begin, size_t end) {
    advance(begin);
    if (quoted_ || comment_ > 0) return false;
    if (angle_ || before_chain_ == '@') return true;
    if (end < chain_from_ || end > chain_end_) {
      chain_from_ = end;
      chain_end_ = end;
      while (chain_end_ < s_.size() && address_char(s_[chain_end_])) ++chain_end_;
    }
    return chain_end_ < s_.size() && s_[chain_end_] == '@';
  }

 private:
  void advance(size_t to) {
    for (; at_ < to && at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (!address_char(c)) before_chain_ = c;
      if (escaped_) {
        escaped_ = false;
      } else if (quoted_) {
        if (c == '\\') escaped_ = true;
        if (c == '"') quoted_ = false;
      } else if (comment_ > 0) {
        if (c == '\\') escaped_ = true;
        if (c == '(') ++comment_;
        if (c == ')') --comment_;
      } else if (c == '"') {
        quoted_ = true;
      } else if (c == '(') {
        comment_ = 1;
      } else if (c == '<') {
        angle_ = true;
      } else if (c == '>' || c == ',' || c == ';') {
        angle_ = false;
      }
    }
  }

  std::string_view s_;
  size_t at_ = 0;
  bool quoted_ = false, escaped_ = false, angle_ = false;
  int comment_ = 0;
  char before_chain_ = ' ';                // the last character before the current run of atoms
  size_t chain_from_ = 1, chain_end_ = 0;  // a run's end as found from a place in it
};

// RFC 2231 section 5: charset "*" language.
std::string_view label_of(std::string_view charset) { return charset.substr(0, charset.find('*')); }

// One run of adjacent words as GMime is to read it.
std::string rewrite_run(std::string_view value, const std::vector<Word>& run) {
  std::string out;
  std::string utf8;  // the decoded text of the words read so far
  bool pending = false;
  const auto flush = [&] {
    if (!pending) return;
    if (!out.empty()) out += ' ';
    if (!utf8.empty()) out += "=?UTF-8?B?" + base64_encode(utf8) + "?=";
    utf8.clear();
    pending = false;
  };
  for (size_t i = 0; i < run.size();) {
    // Words of one charset, joined as bytes.
    size_t j = i + 1;
    while (j < run.size() && text::iequals_ascii(run[j].charset, run[i].charset)) ++j;
    std::string bytes;
    bool all_base64 = true;
    for (size_t k = i; k < j; ++k) {
      bytes += run[k].bytes;
      all_base64 = all_base64 && run[k].base64;
    }
    if (auto text = decode_labelled(bytes, label_of(run[i].charset))) {
      utf8 += *text;
      pending = true;
    } else {
      // A charset the table does not know: left to GMime, in as few words
      // as it reads whole.
      flush();
      if (!out.empty()) out += ' ';
      if (all_base64) {
        out += "=?" + std::string(run[i].charset) + "?B?" + base64_encode(bytes) + "?=";
      } else {
        for (size_t k = i; k < j; ++k) {
          if (k > i) out += ' ';
          out.append(value.substr(run[k].begin, run[k].end - run[k].begin));
        }
      }
    }
    i = j;
  }
  flush();
  return out;
}

}  // namespace

std::string words_in_utf8(std::string_view value, WordsIn where) {
  if (value.find("=?") == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size() + value.size() / 2);
  size_t copied = 0;
  CloseFinder closes(value);
  AddressScan scan(value);
  const auto in_address = [&](const Word& w) { return where == WordsIn::Phrase && scan.in_address(w.begin, w.end); };
  for (size_t at = value.find("=?"); at != std::string_view::npos; at = value.find("=?", at)) {
    auto first = word_at(value, at, closes, where);
    if (!first) {
      at += 2;
      continue;
    }
    if (in_address(*first)) {
      at = first->end;
      continue;
    }
    std::vector<Word> run;
    run.push_back(std::move(*first));
    for (;;) {
      size_t next = run.back().end;
      while (next < value.size() && is_fws(value[next])) ++next;
      if (next == run.back().end) break;
      auto w = word_at(value, next, closes, where);
      if (!w || in_address(*w)) break;
      run.push_back(std::move(*w));
    }
    out.append(value.substr(copied, run.front().begin - copied));
    out += rewrite_run(value, run);
    copied = run.back().end;
    at = copied;
  }
  out.append(value.substr(copied));
  return out;
}

}  // namespace qv::mime
