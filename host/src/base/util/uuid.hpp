// Random version-4 UUIDs (account ids) and the check of their text form.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A random version-4 UUID, hyphenated lower-case hexadecimal.
std::string new_uuid_v4();
// True for the 36-character hyphenated hexadecimal form (any version).
bool is_uuid_text(std::string_view s);

}  // namespace qv
