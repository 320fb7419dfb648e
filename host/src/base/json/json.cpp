/*
 * A strict JSON reader, the two writers, and typed reads with their error texts. `Reader` walks
 * the text one byte at a time through `advance`, which also counts line and column, and each error
 * is spelled from the position of the last byte read. `MemberKeys` rejects a repeated key before
 * the member's value is read. `describe`, `invalid_type` and `invalid_value` build the mismatch
 * texts that the `FromJson` readers return.
 */
#include "base/json/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/util/text.hpp"

namespace qv::json {
namespace {

// The keys of one object being read, to find a repeated one. The object
// keeps its members in order and finds a key by looking at each of them:
// fine for the few members most objects have, the square of their number
// for a server's object of thousands. Past a few, the keys go in a hash set.
class MemberKeys {
 public:
  // False when the object already has the key.
  bool insert(const Value::object_t& members, const std::string& key) {
    // Below 16 members a linear scan is cheaper than hashing; from the 16th member on, the set is
    // used instead.
    if (members.size() < kLinear) {
      for (const auto& m : members)
        if (m.first == key) return false;
      return true;
    }
    // The set is filled from the members the first time it is needed, then kept in step because
    // every accepted key passes through the insert below.
    if (seen_.empty())
      for (const auto& m : members) seen_.insert(m.first);
    return seen_.insert(key).second;
  }

 private:
  static constexpr size_t kLinear = 16;
  std::unordered_set<std::string> seen_;
};

// Recursive-descent reader over a byte cursor. Positions are counted like
// the error texts show them: lines from 1, columns from 1 at the last byte read.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  Expected<Value, std::string> document() {
    skip_ws();
    Value v;
    // `value` leaves its message in `err_` when it returns false.
    if (!value(v, 0)) return unexpected(err_);
    skip_ws();
    if (pos_ < s_.size()) {
      advance();
      return unexpected(at("trailing characters"));
    }
    return v;
  }

 private:
  // The outermost value is depth 0 and each container adds one. Any value, container or scalar,
  // deeper than 128 fails, which bounds recursion on hostile input.
  static constexpr int kMaxDepth = 128;

  std::string at(std::string_view what) {
    return std::string(what) + " at line " + std::to_string(line_) + " column " + std::to_string(col_);
  }
  bool fail(std::string_view what) {
    err_ = at(what);
    return false;
  }
  bool eof() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  char advance() {
    char c = s_[pos_++];
    if (c == '\n') {
      ++line_;
      // Zero, so that the first byte of the next line is read as column 1.
      col_ = 0;
    } else {
      ++col_;
    }
    return c;
  }
  void skip_ws() {
    while (!eof()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        advance();
      else
        break;
    }
  }

  bool value(Value& out, int depth) {
    if (eof()) return fail("EOF while parsing a value");
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    char c = peek();
    switch (c) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        return literal("true", Value(true), out);
      case 'f':
        return literal("false", Value(false), out);
      case 'n':
        return literal("null", Value(nullptr), out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        // The offending byte is read first so that the error's column points at it.
        advance();
        return fail("expected value");
    }
  }

  bool literal(std::string_view word, Value v, Value& out) {
    for (char w : word) {
      if (eof()) return fail("EOF while parsing a value");
      // "trux" fails at the x with "expected ident", and "tru" at the end of the text fails with
      // the EOF error. Bytes after a complete word are left for the caller to reject.
      if (advance() != w) return fail("expected ident");
    }
    out = std::move(v);
    return true;
  }

  bool number(Value& out) {
    size_t start = pos_;
    bool neg = false;
    if (peek() == '-') {
      neg = true;
      advance();
    }
    if (eof()) return fail("EOF while parsing a value");
    // A leading zero may not be followed by a digit: "01" fails with "invalid number" at column 2,
    // while "0.5" and "0" pass.
    if (peek() == '0') {
      advance();
      if (!eof() && peek() >= '0' && peek() <= '9') {
        advance();
        return fail("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    } else {
      advance();
      return fail("invalid number");
    }
    bool is_float = false;
    if (!eof() && peek() == '.') {
      is_float = true;
      advance();
      if (eof() || !(peek() >= '0' && peek() <= '9')) {
        if (!eof()) advance();
        return fail(eof() ? "EOF while parsing a value" : "invalid number");
      }
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!eof() && (peek() == '+' || peek() == '-')) advance();
      if (eof() || !(peek() >= '0' && peek() <= '9')) {
        if (!eof()) advance();
        return fail(eof() ? "EOF while parsing a value" : "invalid number");
      }
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    // The literal is sliced from the source by position, so the number is converted from the exact
    // bytes that were read.
    std::string_view lit = s_.substr(start, pos_ - start);
    if (!is_float) {
      // Negative integers are stored as signed, the rest as unsigned, so "-0" becomes a signed 0.
      // `from_chars` fails on overflow, and such an integer falls through to the float path below.
      if (neg) {
        int64_t v;
        auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
        if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) {
          out = v;
          return true;
        }
      } else {
        uint64_t v;
        auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
        if (r.ec == std::errc() && r.ptr == lit.data() + lit.size()) {
          out = v;
          return true;
        }
      }
    }
    // Out-of-range integers and every fraction or exponent become floats.
    std::string copy(lit);
    // A copy is made because `strtod` needs a terminated string and the view is not terminated.
    // 18446744073709551616 reads as the float 1.8446744073709552e19.
    double d = std::strtod(copy.c_str(), nullptr);
    // An exponent past the double range, such as 1e400, gives infinity and is rejected instead of
    // being stored.
    if (!std::isfinite(d)) return fail("number out of range");
    out = d;
    return true;
  }

  // A string escape of a lone surrogate ("\ud83d" not followed by a low
  // surrogate's escape, or a lone low one) reads as U+FFFD, as JSON.parse
  // reads it in a browser: JSON.stringify writes one for a string cut
  // between the two halves of a pair, and a server's text cut by UTF-16
  // units carries the same.
  static constexpr uint32_t kReplacement = 0xFFFD;

  // Answers -1 for a byte that is not a hex digit.
  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The low surrogate written as "\uDC00"…"\uDFFF" at `at`; none for
  // anything else there.
  std::optional<uint32_t> low_surrogate_escape_at(size_t at) const {
    // This only looks ahead and does not advance, so when no low half follows, the position and
    // column stay where the next read expects them.
    if (at + 6 > s_.size() || s_[at] != '\\' || s_[at + 1] != 'u') return std::nullopt;
    uint32_t v = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
      const int d = hex_digit(s_[i]);
      if (d < 0) return std::nullopt;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
    return v;
  }

  bool hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) return fail("EOF while parsing a string");
      // Each digit is consumed as it is read, so an "invalid escape" error points at the first bad
      // digit.
      char c = advance();
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return fail("invalid escape");
    }
    return true;
  }

  bool string(std::string& out) {
    advance();  // opening quote
    // Plain bytes are not copied one at a time: a run from `run_start` is appended whole when a
    // quote or a backslash ends it.
    size_t run_start = pos_;
    for (;;) {
      if (eof()) return fail("EOF while parsing a string");
      char c = peek();
      if (c == '"') {
        out.append(s_.substr(run_start, pos_ - run_start));
        advance();
        break;
      }
      // A raw byte below 0x20 is never allowed inside a string; it has to arrive escaped.
      if (static_cast<unsigned char>(c) < 0x20) {
        advance();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c != '\\') {
        advance();
        continue;
      }
      out.append(s_.substr(run_start, pos_ - run_start));
      advance();
      if (eof()) return fail("EOF while parsing a string");
      char e = advance();
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A pair when a low surrogate's escape follows; alone, the
            // replacement character, and what follows is read on its own.
            if (auto lo = low_surrogate_escape_at(pos_)) {
              for (int i = 0; i < 6; ++i) advance();
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            } else {
              cp = kReplacement;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
          }
          text::append_utf8(out, cp);
          break;
        }
        default:
          return fail("invalid escape");
      }
      run_start = pos_;
    }
    // The check runs once over the whole decoded string, so a failure is reported at the position
    // just past the closing quote, not at the offending byte.
    if (!text::valid_utf8(out)) return fail("invalid unicode code point");
    return true;
  }

  bool array(Value& out, int depth) {
    advance();
    out = Value::array();
    skip_ws();
    if (eof()) return fail("EOF while parsing a list");
    // "[]" is accepted here; after this point each item must be followed by "," or "]".
    if (peek() == ']') {
      advance();
      return true;
    }
    for (;;) {
      Value item;
      if (!value(item, depth + 1)) return false;
      out.push_back(std::move(item));
      skip_ws();
      if (eof()) return fail("EOF while parsing a list");
      char c = advance();
      if (c == ']') return true;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      // "[1,]" fails with "trailing comma" at column 4, the closing bracket.
      if (!eof() && peek() == ']') {
        advance();
        return fail("trailing comma");
      }
    }
  }

  bool object(Value& out, int depth) {
    advance();
    out = Value::object();
    // A reference into `out`, so members are added in place as they are read.
    Value::object_t& members = out.get_ref<Value::object_t&>();
    MemberKeys keys;
    skip_ws();
    if (eof()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      return true;
    }
    for (;;) {
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      std::string key;
      if (!string(key)) return false;
      // The key is checked before its value is parsed, so the error points just past the key's
      // closing quote.
      if (!keys.insert(members, key)) return fail("duplicate field `" + text::clip(key) + "`");
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      if (advance() != ':') return fail("expected `:`");
      skip_ws();
      Value item;
      if (!value(item, depth + 1)) return false;
      // Appending to the underlying container skips the ordered map's own key lookup; this relies
      // on `keys` having already rejected any repeat.
      members.Value::object_t::Container::emplace_back(std::move(key), std::move(item));
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      char c = advance();
      if (c == '}') return true;
      if (c != ',') return fail("expected `,` or `}`");
      skip_ws();
      if (!eof() && peek() == '}') {
        advance();
        return fail("trailing comma");
      }
    }
  }

  // A view into the caller's text, which has to outlive the Reader; `parse` uses it within a
  // single expression.
  std::string_view s_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t col_ = 0;
  std::string err_;
};

// `to_chars` gives the shortest form that reads back to the same value. A "+" in the exponent is
// dropped (1e20 comes out "1e+20" and becomes "1e20"), and a whole number gets ".0" (2.0 comes out
// "2" and becomes "2.0"). The 'n' leaves "inf" and "nan" as they are.
std::string format_float(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (auto plus = s.find("e+"); plus != std::string::npos) s.erase(plus + 1, 1);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

Expected<Value, std::string> parse(std::string_view text) { return Reader(text).document(); }

// With `replace`, invalid UTF-8 in a string is written as U+FFFD instead of making the dump throw.
std::string to_compact(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

std::string to_pretty(const Value& v) { return v.dump(2, ' ', false, Value::error_handler_t::replace); }

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + format_float(v.get<double>()) + "`";
    case Value::value_t::string:
      // The clipped text is written as a JSON string, so it appears in quotes with its escapes.
      return "string " + to_compact(Value(text::clip(v.get_ref<const std::string&>())));
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "unknown";
  }
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

const Value* member(const Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  // The key is copied into a `std::string` to look it up; on an ordered object the lookup goes
  // through the members in order.
  auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

Expected<std::string, std::string> FromJson<std::string>::read(const Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Expected<bool, std::string> FromJson<bool>::read(const Value& v) {
  if (!v.is_boolean()) return unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

namespace {
// Accepts both stored integer kinds: the parser stores non-negative numbers as unsigned, but
// values built elsewhere may hold a signed one. Floats, even 1.0, fail as an invalid type. For
// u16, 70000 gives "invalid value: integer `70000`, expected u16", and -1 fails the same way.
template <class U>
Expected<U, std::string> read_unsigned(const Value& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<U>::max()) return unexpected(invalid_value(v, name));
    return static_cast<U>(n);
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<U>::max()) return unexpected(invalid_value(v, name));
    return static_cast<U>(n);
  }
  return unexpected(invalid_type(v, name));
}
}  // namespace

Expected<uint32_t, std::string> FromJson<uint32_t>::read(const Value& v) { return read_unsigned<uint32_t>(v, "u32"); }
Expected<uint64_t, std::string> FromJson<uint64_t>::read(const Value& v) { return read_unsigned<uint64_t>(v, "u64"); }
Expected<uint16_t, std::string> FromJson<uint16_t>::read(const Value& v) { return read_unsigned<uint16_t>(v, "u16"); }

Expected<std::vector<std::string>, std::string> FromJson<std::vector<std::string>>::read(const Value& v) {
  if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  // The first item that is not a string fails the whole list, and its text describes that item
  // rather than the list.
  for (const auto& item : v) {
    if (!item.is_string()) return unexpected(invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace qv::json
