/*
 * Wraps libcurl's URL parser to resolve a redirect target against its base URL and to read a URL's
 * lower-cased origin or scheme. Each call uses its own handle, which UrlHandle frees on every
 * return path.
 */
#include "net/http/location.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/util/text.hpp"

namespace qv::net::http {
namespace {

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

// Copies one part out and frees libcurl's string; a part the URL lacks, or a failed read, gives
// none.
std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(h, which, &s, flags) != CURLUE_OK || !s) return std::nullopt;
  std::string out = s;
  curl_free(s);
  return out;
}

}  // namespace

std::optional<std::string> resolve_location(const std::string& base, const std::string& reference) {
  UrlHandle u;
  if (curl_url_set(u.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that holds one resolves it as a reference.
  if (curl_url_set(u.h, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  return part(u.h, CURLUPART_URL);
}

std::optional<std::string> url_origin(const std::string& url) {
  UrlHandle u;
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto scheme = part(u.h, CURLUPART_SCHEME);
  auto host = part(u.h, CURLUPART_HOST);
  auto port = part(u.h, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host) return std::nullopt;
  return text::to_lower_ascii(*scheme) + "://" + text::to_lower_ascii(*host) + ":" + port.value_or("");
}

std::string url_scheme(const std::string& url) {
  UrlHandle u;
  // A string libcurl cannot parse gives "" rather than an error.
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return "";
  return text::to_lower_ascii(part(u.h, CURLUPART_SCHEME).value_or(""));
}

}  // namespace qv::net::http
