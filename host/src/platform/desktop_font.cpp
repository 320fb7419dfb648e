/*
 * Turns a desktop font setting into a style sheet: first_family takes the first name of a
 * comma-separated list, and desktop_font_style escapes it into the CSS string of "--desktop-font".
 */
#include "platform/desktop_font.hpp"

namespace qv::platform {

std::string first_family(std::string_view families) {
  // Without a comma find answers npos, so substr keeps the whole list.
  std::string_view first = families.substr(0, families.find(','));
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!first.empty() && space(first.front())) first.remove_prefix(1);
  while (!first.empty() && space(first.back())) first.remove_suffix(1);
  return std::string(first);
}

std::string desktop_font_style(std::string_view family) {
  std::string quoted;
  for (char c : family) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // A name that held only spaces or dropped control characters gives no sheet.
  if (quoted.find_first_not_of(' ') == std::string::npos) return {};
  return ":root{--desktop-font:\"" + quoted + "\"}";
}

}  // namespace qv::platform
