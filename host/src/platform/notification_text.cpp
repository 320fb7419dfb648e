/*
 * Turns a notification's title and body into what is sent: both are repaired to valid UTF-8, and
 * only the body is entity-escaped, when the server takes markup.
 */
#include "platform/notification_text.hpp"

#include "base/util/text.hpp"

namespace qv::platform {

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

NotificationText notification_text(std::string_view title, std::string_view body, bool body_markup) {
  // Validating before escaping keeps the result valid, since escaping only swaps ASCII bytes for
  // ASCII entities.
  std::string valid_body = text::to_valid_utf8(body);
  return {text::to_valid_utf8(title), body_markup ? escape_notification_markup(valid_body) : std::move(valid_body)};
}

}  // namespace qv::platform
