// Reading a BIMI assertion record (draft-brand-indicators-for-message-
// identification): "v=BIMI1; l=https://.../logo.svg; a=...". Only the
// version and the first usable `l` (location) tag matter here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::logos {

// A TXT record's text: each character-string decoded as UTF-8 on its own
// (ill-formed sequences become U+FFFD), joined with nothing between them, so
// a tag value split across strings reads whole.
std::string txt_record_text(const std::vector<std::string>& strings);

// Whether a record text is a BIMI record: after leading white space, it
// begins "v=bimi1" in any ASCII case.
bool is_bimi_record(std::string_view record);

// The logo address: the trimmed value of the first `l` (or `L`) tag whose
// value begins "https://" in any ASCII case; none when no tag qualifies.
std::optional<std::string> bimi_logo_address(std::string_view record);

}  // namespace qv::logos
