/*
 * Maps a served file's path to a media type by its last extension, lower-cased and looked up in a
 * fixed table; a path with no extension, or one not in the table, gets application/octet-stream.
 */
#include "shell/config/mime_types.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace qv {

std::string_view mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension and
  // gets octet-stream.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  // Lower-cased so that "/LOGO.PNG" matches "png".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::string_view> types = {
      {"html", "text/html"},   {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"css", "text/css"},     {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},       {"gif", "image/gif"},      {"webp", "image/webp"},
      {"ico", "image/x-icon"}, {"woff", "font/woff"},        {"woff2", "font/woff2"},   {"ttf", "font/ttf"},
      {"otf", "font/otf"},     {"wasm", "application/wasm"}, {"txt", "text/plain"},     {"map", "application/json"},
      {"mp3", "audio/mpeg"},   {"wav", "audio/wav"},         {"ogg", "audio/ogg"}};
  auto it = types.find(ext);
  return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

}  // namespace qv
