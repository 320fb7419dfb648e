// Flag colours as the interface names them, in index order (the IMAP
// keyword encoding and the Graph categories count on this order).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.hpp"

namespace qv::mail {

enum class FlagColor { Red, Orange, Yellow, Green, Blue, Purple, Gray };
inline constexpr std::array<std::string_view, 7> kFlagColorNames = {"red",  "orange", "yellow", "green",
                                                                    "blue", "purple", "gray"};

std::string_view flag_color_name(FlagColor c);
std::optional<FlagColor> flag_color_from_name(std::string_view name);

}  // namespace qv::mail

namespace qv::json {
template <>
struct FromJson<mail::FlagColor> {
  static Expected<mail::FlagColor, std::string> read(const Value& v);
};
}  // namespace qv::json
