/*
 * Converts menu accelerator text to GTK's accelerator syntax and menu labels to GTK mnemonic
 * labels. gtk_accelerator splits the text at its last "+", maps each modifier and the key
 * separately, and gives up on the first part it cannot map.
 */
#include "menu/accelerator.hpp"

namespace qv::menu {
namespace {

// Matching is case-sensitive: "ctrl" or "shift" is unknown and fails the whole accelerator.
std::optional<std::string> modifier(std::string_view m) {
  // "CmdOrCtrl" is the Control key on this platform.
  if (m == "CmdOrCtrl" || m == "CommandOrControl" || m == "Ctrl" || m == "Control") return "<Control>";
  if (m == "Alt") return "<Alt>";
  if (m == "Shift") return "<Shift>";
  return std::nullopt;
}

// Only single characters have names: letters are lowered ("V" gives "v"), digits kept, five
// punctuation marks named; longer keys such as "F5" yield none.
std::optional<std::string> key_name(std::string_view k) {
  if (k.size() == 1) {
    char c = k[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    switch (c) {
      case ',':
        return "comma";
      case '=':
        return "equal";
      case '-':
        return "minus";
      case '.':
        return "period";
      case '/':
        return "slash";
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
  std::size_t start = 0;
  // The key is whatever follows the last "+" that is not the final character.
  std::size_t last = accelerator.size() >= 2 ? accelerator.rfind('+', accelerator.size() - 2) : std::string_view::npos;
  if (last == std::string_view::npos) return key_name(accelerator);
  std::string_view mods = accelerator.substr(0, last);
  std::string_view key = accelerator.substr(last + 1);
  std::string out;
  // Each "+"-separated piece must be a known modifier, so an empty piece (a leading "+") fails;
  // "CmdOrCtrl+Shift+V" builds "<Control><Shift>" and then appends "v".
  while (start <= mods.size()) {
    std::size_t plus = mods.find('+', start);
    std::string_view m = mods.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    auto gm = modifier(m);
    if (!gm) return std::nullopt;
    out += *gm;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  auto k = key_name(key);
  if (!k) return std::nullopt;
  return out + *k;
}

// "Cu&t" becomes "Cu_t" and "a_b" becomes "a__b".
std::string gtk_mnemonic_label(std::string_view label) {
  std::string out;
  for (char c : label) {
    if (c == '&')
      out += '_';
    else if (c == '_')
      out += "__";
    else
      out += c;
  }
  return out;
}

}  // namespace qv::menu
