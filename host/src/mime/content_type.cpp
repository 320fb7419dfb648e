#include "mime/content_type.hpp"

#include "base/util/text.hpp"

namespace qv::mime {
namespace {

// RFC 2045 section 5.1: tspecials, which end a token.
bool is_tspecial(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
      return true;
    default:
      return false;
  }
}

bool is_token_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127 && !is_tspecial(c);
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  // White space, folding and (nested) comments: CFWS of RFC 5322.
  void skip_cfws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
      } else if (c == '(') {
        int depth = 0;
        for (; i_ < s_.size(); ++i_) {
          // A quoted pair; a backslash that ends the text quotes nothing.
          if (s_[i_] == '\\' && i_ + 1 < s_.size())
            ++i_;
          else if (s_[i_] == '(')
            ++depth;
          else if (s_[i_] == ')' && --depth == 0) {
            ++i_;
            break;
          }
        }
      } else {
        return;
      }
    }
  }
  std::string_view token() {
    size_t from = i_;
    while (i_ < s_.size() && is_token_char(s_[i_])) ++i_;
    return s_.substr(from, i_ - from);
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::string_view rest() const { return s_.substr(i_); }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::optional<std::string> subtype_less_text_type(std::string_view raw) {
  // content := type "/" subtype *(";" parameter)
  Cursor c(raw);
  c.skip_cfws();
  std::string_view type = c.token();
  c.skip_cfws();
  if (c.take('/')) {
    c.skip_cfws();
    if (!c.token().empty()) return std::nullopt;
  }
  if (!type.empty() && !text::iequals_ascii(type, "text")) return std::nullopt;
  // The parameters, from the first ";" on (what stands between, such as a
  // stray word, is dropped with the broken type).
  std::string_view rest = c.rest();
  size_t semi = rest.find(';');
  std::string out = "text/plain";
  if (semi != std::string_view::npos) out += rest.substr(semi);
  return out;
}

std::optional<std::pair<std::string_view, std::string_view>> media_type(std::string_view raw) {
  Cursor c(raw);
  c.skip_cfws();
  std::string_view type = c.token();
  c.skip_cfws();
  if (!c.take('/')) return std::nullopt;
  c.skip_cfws();
  std::string_view subtype = c.token();
  if (subtype.empty()) return std::nullopt;
  return std::pair{type, subtype};
}

}  // namespace qv::mime
