/*
 * Lower-cases text with GLib's g_utf8_strdown, after first repairing ill-formed UTF-8 with U+FFFD.
 */
#include "base/util/unicode_case.hpp"

#include <glib.h>

#include "base/util/text.hpp"

namespace qv::text {

std::string unicode_lower(std::string_view s) {
  std::string valid = to_valid_utf8(s);
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  // A null result from GLib becomes an empty string.
  std::string out = lowered ? lowered : "";
  g_free(lowered);
  return out;
}

}  // namespace qv::text
