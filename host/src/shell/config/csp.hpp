// The content-security policy of the built-in page and its script hashes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// "'sha256-" + base64(SHA-256(bytes)) + "'"
std::string csp_sha256(std::string_view bytes);

// The policy sent with every page: `csp` with the script hashes added to the
// script sources (default-src, as there is no script-src directive).
std::string csp_with_script_hashes(const std::string& csp, const std::vector<std::string>& script_hashes);

}  // namespace qv
