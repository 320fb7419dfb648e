#include "shell/config/csp.hpp"

#include <openssl/sha.h>

#include "base/util/base64.hpp"

namespace qv {

std::string csp_sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)) + "'";
}

std::string csp_with_script_hashes(const std::string& csp, const std::vector<std::string>& script_hashes) {
  if (script_hashes.empty()) return csp;
  std::string extra;
  for (const auto& h : script_hashes) extra += " " + h;
  const std::string directive = "default-src";
  size_t pos = csp.find(directive);
  if (pos == std::string::npos) return csp + "; script-src 'self'" + extra;
  size_t end = csp.find(';', pos);
  if (end == std::string::npos) end = csp.size();
  return csp.substr(0, end) + extra + csp.substr(end);
}

}  // namespace qv
