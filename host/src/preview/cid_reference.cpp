#include "preview/cid_reference.hpp"

namespace qv::preview {
namespace {

bool ends_reference(char c) {
  switch (c) {
    case '"':
    case '\'':
    case ')':
    case '>':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\f':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool replace_cid_references(std::string& html, std::string_view content_id, std::string_view url) {
  const std::string needle = "cid:" + std::string(content_id);
  std::string out;
  size_t copied = 0;  // html[0, copied) is in `out` (once anything was replaced)
  bool replaced = false;
  for (size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) {
    const size_t end = at + needle.size();
    if (end < html.size() && !ends_reference(html[end])) continue;
    out.append(html, copied, at - copied);
    out += url;
    copied = end;
    replaced = true;
    at = end - 1;
  }
  if (!replaced) return false;
  out.append(html, copied, std::string::npos);
  html = std::move(out);
  return true;
}

}  // namespace qv::preview
