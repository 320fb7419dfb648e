/*
 * Converts flag colours to and from the names in kFlagColorNames, the enum value being the index,
 * and reads a colour from JSON.
 */
#include "mail/flag_color.hpp"
#include "base/util/text.hpp"

namespace qv::mail {

// Indexes the table by the enum value, so the table order must match FlagColor.
std::string_view flag_color_name(FlagColor c) { return kFlagColorNames[static_cast<size_t>(c)]; }

std::optional<FlagColor> flag_color_from_name(std::string_view name) {
  for (size_t i = 0; i < kFlagColorNames.size(); ++i)
    if (kFlagColorNames[i] == name) return static_cast<FlagColor>(i);
  return std::nullopt;
}

}  // namespace qv::mail

namespace qv::json {
Expected<mail::FlagColor, std::string> FromJson<mail::FlagColor>::read(const Value& v) {
  // A name, or the one-member object form {"red": null} of a unit variant.
  std::string name;
  // Accepts "red" or {"red": null}; {"red": 1}, {} and other types are wrong types, and an unknown
  // name is reported with the list of valid ones.
  if (v.is_string())
    name = v.get<std::string>();
  else if (v.is_object() && v.size() == 1 && v.begin().value().is_null())
    name = v.begin().key();
  else
    return unexpected(invalid_type(v, "a FlagColor name"));
  auto c = mail::flag_color_from_name(name);
  if (!c)
    return unexpected("unknown variant `" + text::clip(name) +
                      "`, expected one of `red`, `orange`, `yellow`, `green`, `blue`, `purple`, `gray`");
  return *c;
}
}  // namespace qv::json
