#include "windows/dropped_data.hpp"

#include "base/util/text.hpp"
#include "windows/windows_url.hpp"

namespace qv::windows {
namespace {

// A drag names no more than this many addresses worth remembering.
constexpr std::size_t kMaxUrls = 16;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "text/x-moz-url" is UTF-16 in the machine's order (little-endian here),
// "url\ntitle"; the scheme and the line ends are ASCII, and that is all
// that is read: any other code unit stands as a mark no scheme holds.
std::string utf16_ascii(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 2);
  std::size_t i = 0;
  if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xFE)
    i = 2;
  for (; i + 1 < data.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return out;
}

enum class Kind { UriList, NetscapeUrl, MozUrl, Text };

Kind kind_of(std::string_view target) {
  const std::string t = text::to_lower_ascii(target);
  if (t == "text/uri-list") return Kind::UriList;
  if (t == "_netscape_url") return Kind::NetscapeUrl;
  if (t == "text/x-moz-url") return Kind::MozUrl;
  return Kind::Text;
}

// Calls `line` with each line of the data as text, trimmed, and whether it
// stands where an address stands: every line of a URI list but its comments
// ("#", RFC 2483 5), the first of each URL and title pair, a text's only line.
template <typename F>
void each_line(std::string_view target, std::string_view data, F&& line) {
  const Kind kind = kind_of(target);
  std::string decoded;
  if (kind == Kind::MozUrl) {
    decoded = utf16_ascii(data);
    data = decoded;
  }
  std::size_t n = 0;
  bool single = kind == Kind::Text && trimmed(data).find('\n') == std::string_view::npos;
  while (!data.empty()) {
    const std::size_t end = data.find('\n');
    std::string_view l = trimmed(data.substr(0, end));
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
    bool address = false;
    switch (kind) {
      case Kind::UriList:
        address = !l.empty() && l.front() != '#';
        break;
      case Kind::NetscapeUrl:
        address = n == 0;
        break;
      case Kind::MozUrl:
        address = n % 2 == 0;
        break;
      case Kind::Text:
        address = single && !l.empty();
        break;
    }
    ++n;
    if (!l.empty()) line(l, address);
  }
}

}  // namespace

bool names_local_file(std::string_view target, std::string_view data) {
  bool file = false;
  each_line(target, data, [&](std::string_view l, bool) {
    if (!file) file = split_url(l).scheme == "file";
  });
  return file;
}

std::vector<std::string> offered_urls(std::string_view target, std::string_view data) {
  std::vector<std::string> out;
  each_line(target, data, [&](std::string_view l, bool address) {
    if (address && out.size() < kMaxUrls && split_url(l).valid) out.emplace_back(l);
  });
  return out;
}

}  // namespace qv::windows
