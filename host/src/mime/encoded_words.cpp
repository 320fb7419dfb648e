#include "mime/encoded_words.hpp"

#include <optional>
#include <vector>

#include "base/util/base64.hpp"
#include "base/util/text.hpp"

namespace qv::mime {
namespace {

struct Word {
  size_t begin = 0, end = 0;  // the whole "=?...?=" in the value
  std::string_view charset;   // as written (a "*language" suffix included)
  std::string_view payload;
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

// encoded-word = "=?" charset "?" encoding "?" encoded-text "?=" with the
// encoding B (either case); none for anything else at `at`, which only
// grows from one call to the next.
std::optional<Word> b_word_at(std::string_view s, size_t at, CloseFinder& closes) {
  if (s.compare(at, 2, "=?") != 0) return std::nullopt;
  size_t cs_end = s.find('?', at + 2);
  if (cs_end == std::string_view::npos || cs_end == at + 2) return std::nullopt;
  if (cs_end + 2 >= s.size() || (s[cs_end + 1] != 'b' && s[cs_end + 1] != 'B') || s[cs_end + 2] != '?')
    return std::nullopt;
  size_t text_begin = cs_end + 3;
  size_t close = closes.at_or_after(text_begin);
  if (close == std::string_view::npos) return std::nullopt;
  for (size_t i = at + 2; i < cs_end; ++i)
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') return std::nullopt;
  Word w;
  w.begin = at;
  w.end = close + 2;
  w.charset = s.substr(at + 2, cs_end - at - 2);
  w.payload = s.substr(text_begin, close - text_begin);
  return w;
}

// A word's bytes: its base64 text with the padding made whole.
std::optional<std::string> word_bytes(std::string_view payload) {
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  if (payload.size() % 4 == 1) return std::nullopt;
  std::string padded(payload);
  while (padded.size() % 4) padded += '=';
  return base64_decode_strict(padded);
}

bool is_fws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string join_base64_words(std::string_view value) {
  if (value.find("=?") == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  size_t copied = 0;
  CloseFinder closes(value);
  for (size_t at = value.find("=?"); at != std::string_view::npos; at = value.find("=?", at)) {
    auto first = b_word_at(value, at, closes);
    if (!first) {
      at += 2;
      continue;
    }
    // The run: words of the same charset separated by folding white space
    // only (RFC 2047 section 6.2: that white space is not displayed).
    std::vector<Word> run{*first};
    for (;;) {
      size_t next = run.back().end;
      while (next < value.size() && is_fws(value[next])) ++next;
      if (next == run.back().end) break;
      auto w = b_word_at(value, next, closes);
      if (!w || !text::iequals_ascii(w->charset, first->charset)) break;
      run.push_back(*w);
    }
    at = run.back().end;
    if (run.size() < 2) continue;
    std::string bytes;
    bool ok = true;
    for (const auto& w : run) {
      auto b = word_bytes(w.payload);
      if (!b) {
        ok = false;
        break;
      }
      bytes += *b;
    }
    if (!ok) continue;
    out.append(value.substr(copied, first->begin - copied));
    out += "=?";
    out.append(first->charset);
    out += "?B?";
    out += base64_encode(bytes);
    out += "?=";
    copied = run.back().end;
  }
  out.append(value.substr(copied));
  return out;
}

}  // namespace qv::mime
