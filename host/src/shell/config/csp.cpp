#include "shell/config/csp.hpp"

#include <glib.h>

#include "base/util/base64.hpp"

namespace qv {

std::string csp_sha256(std::string_view bytes) {
  // GLib's digest, not OpenSSL's: this runs at every start, and OpenSSL's
  // first digest starts its providers and reads its configuration (about
  // 10 ms and 2 MiB of the library's code and heap) for a few hashes.
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), gssize(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<char*>(digest), length)) + "'";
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
