#pragma once
#include <string>
#include <string_view>

namespace qv::platform {

// Texts for org.freedesktop.Notifications.Notify. Sender names and subjects
// come from mail, so they are outside input and never markup.
//
// The notification specification makes the summary plain text, while a
// server that lists the "body-markup" capability reads the body as a small
// XML-like markup: there "&", "<", ">" and quotes must be entity-escaped,
// or a subject such as "<b>Sale</b> & more" is shown bold and cut at the
// ampersand. A server without that capability shows the body as it stands,
// so escaping it there would print the entities.
struct NotificationText {
  std::string summary;
  std::string body;
};

// Escapes the five markup characters; everything else passes unchanged.
std::string escape_notification_markup(std::string_view text);

// The summary and body to send. Both are made valid UTF-8 (D-Bus refuses
// anything else); the body is escaped when the server reads it as markup.
NotificationText notification_text(std::string_view title, std::string_view body, bool body_markup);

}  // namespace qv::platform
