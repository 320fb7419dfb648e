/*
 * Encodes bytes as standard padded Base64, three input bytes to four characters.
 */
#include "util/base64.hpp"

#include <cstdint>

namespace qv {

std::string base64_encode(std::string_view bytes) {
  static constexpr char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Exact output size: every started group of three bytes gives four characters, e.g. 4 bytes give
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return uint32_t(uint8_t(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += t[n >> 18];
    out += t[(n >> 12) & 63];
    out += t[(n >> 6) & 63];
    out += t[n & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=".
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = byte(i) << 16;
    if (rest == 2) n |= byte(i + 1) << 8;
    out += t[n >> 18];
    out += t[(n >> 12) & 63];
    out += rest == 2 ? t[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace qv
