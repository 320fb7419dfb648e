/*
 * Encodes and decodes base64 through a 64-character table and a reverse table built at compile
 * time. encode_block turns each 3 bytes into 4 characters and pads the tail. The plain and line
 * encoders size their output exactly beforehand and let encode_block write in place; the URL form
 * rewrites the plain result. Decoding checks length and padding first, decodes the full quanta,
 * then checks the last quantum on its own.
 */
#include "base/util/base64.hpp"

#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes `n` bytes (n % 3 == 0 except for the last call) into `out`.
char* encode_block(const unsigned char* in, size_t n, char* out) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes form a 24-bit group that is read as four 6-bit indexes; "Man" (0x4D616E) gives
    // 19, 22, 5, 46, which is "TWFu".
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    *out++ = kB64[v >> 18];
    *out++ = kB64[(v >> 12) & 63];
    *out++ = kB64[(v >> 6) & 63];
    *out++ = kB64[v & 63];
  }
  // One leftover byte yields two characters and two pads; two leftover bytes yield three
  // characters and one pad.
  if (n - i == 1) {
    uint32_t v = uint32_t(in[i]) << 16;
    *out++ = kB64[v >> 18];
    *out++ = kB64[(v >> 12) & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
    *out++ = kB64[v >> 18];
    *out++ = kB64[(v >> 12) & 63];
    *out++ = kB64[(v >> 6) & 63];
    *out++ = '=';
  }
  return out;
}

struct DecodeTable {
  int8_t v[256];
  constexpr DecodeTable() : v{} {
    // -1 marks every byte outside the alphabet, '=' included.
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kB64[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Each started group of three bytes takes four characters: 4 bytes give (4+2)/3*4 = 8.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  encode_block(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

std::string base64_encode_lines(std::string_view bytes) {
  // 57 bytes make one line of 76 characters.
  const size_t lines = (bytes.size() + 56) / 57;
  // Every line, including a short last one, ends in CRLF: 58 bytes give 80 characters plus 2 lines
  // times 2 = 84, and empty input gives an empty string.
  std::string out((bytes.size() + 2) / 3 * 4 + lines * 2, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data();
  for (size_t i = 0; i < bytes.size(); i += 57) {
    o = encode_block(in + i, std::min<size_t>(57, bytes.size() - i), o);
    *o++ = '\r';
    *o++ = '\n';
  }
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t pad = 0;
  // Padding is read from the last two characters only; an '=' anywhere else decodes to -1 and
  // fails the check.
  if (in[n - 1] == '=') pad = in[n - 2] == '=' ? 2 : 1;
  std::string out(n / 4 * 3 - pad, '\0');
  char* o = out.data();
  // Every quantum but the last holds four alphabet characters.
  const size_t full = n - 4;
  for (size_t i = 0; i < full; i += 4) {
    // The table is signed by design: -1 marks a byte outside the alphabet.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse)
    int a = kDecode.v[in[i]], b = kDecode.v[in[i + 1]], c = kDecode.v[in[i + 2]], d = kDecode.v[in[i + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>((v >> 8) & 0xff);
    *o++ = static_cast<char>(v & 0xff);
  }
  // The last quantum: padding only in places 3 and 4, leftover bits zero.
  // The signed table, as above.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse)
  int a = kDecode.v[in[full]], b = kDecode.v[in[full + 1]];
  // Padded places count as zero bits so that the shifts below still line up.
  int c = pad == 2 ? 0 : kDecode.v[in[full + 2]];
  int d = pad >= 1 ? 0 : kDecode.v[in[full + 3]];
  if ((a | b | c | d) < 0) return std::nullopt;
  uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
  *o++ = static_cast<char>(v >> 16);
  if (pad == 2) {
    // With two pads only 8 bits are data, so the low 16 bits must be zero: "QQ==" passes and
    // "QR==" fails.
    if (v & 0xffff) return std::nullopt;
  } else if (pad == 1) {
    if (v & 0xff) return std::nullopt;
    *o++ = static_cast<char>((v >> 8) & 0xff);
  } else {
    *o++ = static_cast<char>((v >> 8) & 0xff);
    *o++ = static_cast<char>(v & 0xff);
  }
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  // On empty output find_last_not_of gives npos, and npos + 1 wraps to 0, so nothing is erased.
  out.erase(out.find_last_not_of('=') + 1);
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

}  // namespace qv
