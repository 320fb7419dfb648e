#pragma once
#include <string>
#include <string_view>

namespace qv::platform {

// The desktop's interface font, handed to the pages as the CSS custom
// property "--desktop-font" (a user style sheet on the root element), which
// the page's font list names first.
//
// Named as the font the desktop actually uses (the family that the font
// configuration picks for the setting), not as the setting's alias ("Sans"):
// the web engine takes a family only when the match carries the name it was
// asked for, so an alias, or a family the machine lacks, costs one refused
// font lookup per size and weight of text on the page before the list
// reaches a family it takes. On a first paint that is most of the work of
// resolving styles.

// The first of a comma-separated family list ("Noto Sans, Sans"), without
// the spaces around it; empty when the list names no family.
std::string first_family(std::string_view families);

// The style sheet that sets "--desktop-font" to `family` as a CSS string.
// Empty when there is no family; characters a CSS string cannot hold (line
// breaks, other controls) are dropped and quotes and backslashes escaped, so
// a family name cannot end the string or the rule.
std::string desktop_font_style(std::string_view family);

}  // namespace qv::platform
