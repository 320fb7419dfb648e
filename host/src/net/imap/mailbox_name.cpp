/*
 * Converts mailbox names between modified UTF-7 and UTF-8. decode_mailbox_name splits the name at
 * each '&' and passes the base64 part before the next '-' to decode_run, which rebuilds UTF-16
 * units and appends them as UTF-8. encode_mailbox_name reads code points with next_code_point and
 * writes printable ASCII as it stands. It collects every other code point as UTF-16 units in a
 * run, which encode_utf7_run flushes as "&...-" before the next printable character and once more
 * at the end.
 */
#include "net/imap/mailbox_name.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/util/base64.hpp"
#include "base/util/text.hpp"

namespace qv::net::imap {

namespace {

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::optional<std::string> decode_run(std::string_view enc) {
  std::string b64(enc);
  std::replace(b64.begin(), b64.end(), ',', '/');
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : b64) {
    // strchr would match the terminator for a NUL byte, so NUL is rejected before the lookup.
    const char* p = c ? std::strchr(kB64, c) : nullptr;
    if (!p) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Three characters give 18 bits: two bytes, with 2 bits left over that must be zero; 6 or more
  // leftover bits mean a dangling character.
  if (bits >= 6) return std::nullopt;  // a lone character carries no whole byte
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = (static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]);
    uint32_t cp = u;
    // A high surrogate must be followed by a low one. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600; a lone low surrogate is rejected.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      uint32_t lo = (static_cast<uint8_t>(bytes[i + 2]) << 8) | static_cast<uint8_t>(bytes[i + 3]);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    text::append_utf8(out, cp);
  }
  return out;
}

void encode_utf7_run(std::string& out, std::vector<uint16_t>& run) {
  if (run.empty()) return;
  std::string bytes;
  for (uint16_t u : run) {
    bytes.push_back(static_cast<char>(u >> 8));
    bytes.push_back(static_cast<char>(u & 0xFF));
  }
  // RFC 3501 5.1.3: modified BASE64 omits the "=" padding and writes "," for "/".
  std::string enc = base64_encode(bytes);
  while (!enc.empty() && enc.back() == '=') enc.pop_back();
  std::replace(enc.begin(), enc.end(), '/', ',');
  out += '&';
  out += enc;
  out += '-';
  run.clear();
}

// Next code point of UTF-8 text; an invalid byte counts as U+FFFD.
uint32_t next_code_point(std::string_view s, size_t& i) {
  auto b = static_cast<uint8_t>(s[i]);
  // The lead byte's high bits give the length; a continuation byte or a byte of 0xF8 and above
  // gets 0 and becomes U+FFFD.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<uint8_t>(s[i + k]);
    // Only the lead byte is consumed, so the bad byte is read again as the start of the next code
    // point.
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}
}  // namespace

std::string decode_mailbox_name(std::string_view name) {
  std::string out;
  size_t amp = name.find('&');
  out.append(name.substr(0, amp));
  while (amp != std::string_view::npos) {
    size_t next = name.find('&', amp + 1);
    std::string_view piece =
        name.substr(amp + 1, next == std::string_view::npos ? std::string_view::npos : next - amp - 1);
    // Text after the run's '-' and up to the next '&' is plain text; "&-" leaves enc empty and
    // stands for '&'.
    size_t dash = piece.find('-');
    std::string_view enc = piece.substr(0, dash);
    std::string_view rest = dash == std::string_view::npos ? std::string_view{} : piece.substr(dash + 1);
    if (enc.empty()) {
      out += '&';
    } else if (auto text = decode_run(enc)) {
      out += *text;
    } else {
      out += '&';
      out.append(enc);
      out += '-';
    }
    out.append(rest);
    amp = next;
  }
  return out;
}

std::string encode_mailbox_name(std::string_view name) {
  std::string out;
  std::vector<uint16_t> run;
  size_t i = 0;
  while (i < name.size()) {
    uint32_t cp = next_code_point(name, i);
    if (cp >= 0x20 && cp <= 0x7E) {
      // The pending run is flushed first so that the characters keep their order.
      encode_utf7_run(out, run);
      if (cp == '&')
        out += "&-";
      else
        out += static_cast<char>(cp);
    } else if (cp >= 0x10000) {
      // 0x1F600 becomes 0xF600, which splits into the units D83D and DE00.
      cp -= 0x10000;
      run.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      run.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      run.push_back(static_cast<uint16_t>(cp));
    }
  }
  encode_utf7_run(out, run);
  return out;
}

}  // namespace qv::net::imap
