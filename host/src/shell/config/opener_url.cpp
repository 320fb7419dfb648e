/*
 * Prepares a URL for the desktop's default handler: it refuses any URL with a control character or
 * a space. From a mailto: URL it drops each query field whose percent-decoded, lower-cased name is
 * attach or attachment, and keeps the other fields in their order.
 */
#include "shell/config/opener_url.hpp"

#include "base/util/text.hpp"

namespace qv {

namespace {

// The field's name, percent-decoded: "%61ttach" names the same field.
bool attachment_parameter(std::string_view field) {
  std::string_view raw = field.substr(0, field.find('='));
  std::string name;
  for (size_t i = 0; i < raw.size(); ++i) {
    int hi = 0, lo = 0;
    // A "%" is decoded only when two hex digits follow it; "%6" at the end or "%zz" is kept as
    // written.
    if (raw[i] == '%' && i + 2 < raw.size() && (hi = text::hex_digit_value(raw[i + 1])) >= 0 &&
        (lo = text::hex_digit_value(raw[i + 2])) >= 0) {
      name += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      name += raw[i];
    }
  }
  name = text::to_lower_ascii(name);
  return name == "attach" || name == "attachment";
}

}  // namespace

Expected<std::string, std::string> url_for_opener(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return unexpected("Not allowed to open url " + text::clip(url));
  if (!text::iequals_ascii(url.substr(0, 7), "mailto:")) return std::string(url);
  size_t q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  // RFC 6068: hfields after "?", separated by "&"; a fragment cannot follow.
  std::string out(url.substr(0, q));
  char sep = '?';
  std::string_view rest = url.substr(q + 1);
  while (true) {
    size_t amp = rest.find('&');
    std::string_view field = rest.substr(0, amp);
    // Empty fields and attachment fields are dropped; the first kept field follows "?", later ones
    // "&", so "mailto:a?attach=x&subject=y" becomes "mailto:a?subject=y".
    if (!field.empty() && !attachment_parameter(field)) {
      out += sep;
      out += field;
      sep = '&';
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace qv
