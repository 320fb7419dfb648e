#include "providers/graph/content_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qv::providers {

namespace {

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(uint8_t byte, size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Expected<std::string, std::string> decode_base64_described(std::string_view text) {
  // Symbols run up to the first "="; only more "=" may follow, and padding
  // may not take the first two places of the last quantum.
  const size_t symbols = std::min(text.find('='), text.size());
  for (size_t i = 0; i < symbols; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (kTable[b] < 0) return unexpected(invalid_symbol(b, i));
  }
  for (size_t i = symbols; i < text.size(); ++i)
    if (text[i] != '=') return unexpected(invalid_symbol('=', symbols));
  const size_t padding = text.size() - symbols;
  if (symbols % 4 == 1) return unexpected("Invalid input length: " + std::to_string(symbols));
  if (padding > 0 && symbols % 4 == 0) return unexpected(invalid_symbol('=', symbols));
  if (padding != (4 - symbols % 4) % 4) return unexpected(std::string("Invalid padding"));

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | static_cast<uint32_t>(kTable[static_cast<uint8_t>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The bits of the last symbol that make no byte must be zero (canonical form).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const auto last = static_cast<uint8_t>(text[symbols - 1]);
    return unexpected(std::string("Invalid last symbol ") + std::to_string(last) + ", offset " +
                      std::to_string(symbols - 1) + ".");
  }
  return out;
}

}  // namespace qv::providers
