#include "logos/bimi_record.hpp"

#include "base/util/text.hpp"

namespace qv::logos {

std::string txt_record_text(const std::vector<std::string>& strings) {
  std::string out;
  for (auto& s : strings) out += text::to_valid_utf8(s);
  return out;
}

bool is_bimi_record(std::string_view record) {
  // Trim the front only: the record's end may hold anything.
  std::string_view trimmed = text::trim_unicode_ws(record);
  size_t lead = trimmed.empty() ? record.size() : static_cast<size_t>(trimmed.data() - record.data());
  std::string_view rest = record.substr(lead);
  return text::to_lower_ascii(rest.substr(0, 7)) == "v=bimi1";
}

// tag-list = tag-spec *( ";" tag-spec ) ; tag-spec = tag-name "=" tag-value
// (white space around name and value is not part of them). Parts without
// "=" are passed over, as are `l` tags whose value is not an https URL.
std::optional<std::string> bimi_logo_address(std::string_view record) {
  size_t start = 0;
  while (start <= record.size()) {
    size_t semi = record.find(';', start);
    std::string_view part =
        record.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    start = semi == std::string_view::npos ? record.size() + 1 : semi + 1;
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view tag = text::trim_unicode_ws(part.substr(0, eq));
    std::string_view value = text::trim_unicode_ws(part.substr(eq + 1));
    if (tag != "l" && tag != "L") continue;
    if (text::to_lower_ascii(value.substr(0, 8)) == "https://") return std::string(value);
  }
  return std::nullopt;
}

}  // namespace qv::logos
