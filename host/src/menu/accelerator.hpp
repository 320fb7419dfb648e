// Accelerator texts of the menu ("CmdOrCtrl+Shift+V": modifiers and a key
// joined by "+") in the form GTK's accelerator parser reads
// ("<Control><Shift>v"). Pure text work, so the shell needs no table of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::menu {

// None for an unknown modifier or a key without a GTK name.
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

// GTK marks a mnemonic with "_" where the menu's labels use "&"; a literal
// underscore is doubled so it is not taken for one.
std::string gtk_mnemonic_label(std::string_view label);

}  // namespace qv::menu
