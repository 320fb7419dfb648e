#include "message/graph_message.hpp"

#include "base/util/base64.hpp"
#include "message/inline_images.hpp"
#include "message/mime_builder.hpp"
#include "message/mime_encoding.hpp"

namespace qv::message {

namespace {

json::Value email_address_json(const EmailAddress& a) {
  json::Value inner = json::Value::object();
  inner["address"] = a.email;
  // Graph writes the headers from these; a line break or NUL in them is
  // not meant as structure, as in the MIME route.
  inner["name"] = a.name ? header_text(*a.name) : std::string();
  json::Value o = json::Value::object();
  o["emailAddress"] = std::move(inner);
  return o;
}

json::Value attachment_json(const OutgoingAttachment& a) {
  json::Value o = json::Value::object();
  o["@odata.type"] = "#microsoft.graph.fileAttachment";
  o["contentBytes"] = a.data;
  o["contentType"] = attachment_media_type(a.mime_type);
  o["name"] = a.name;
  return o;
}

// An image the HTML held as a "data:" URL, as Graph takes an inline image:
// a file attachment marked inline, named by its content id.
json::Value inline_image_json(const InlineImage& image, size_t n) {
  json::Value o = json::Value::object();
  o["@odata.type"] = "#microsoft.graph.fileAttachment";
  o["contentBytes"] = base64_encode(image.bytes);
  o["contentId"] = image.content_id;
  o["contentType"] = image.media_type;
  o["isInline"] = true;
  o["name"] = "image" + std::to_string(n) + "." + image.media_type.substr(image.media_type.find('/') + 1);
  return o;
}

}  // namespace

json::Value graph_recipients_json(const std::vector<EmailAddress>& addresses) {
  json::Value list = json::Value::array();
  for (const auto& a : addresses) list.push_back(email_address_json(a));
  return list;
}

Result<GraphMessage> graph_message_json(const OutgoingMessage& message) {
  const bool html = !message.html.empty();
  HtmlWithImages split;
  if (html) split = extract_inline_images(message.html, random_alnum(24) + ".", "localhost");
  size_t total = 0;
  for (const auto& a : message.attachments) total += a.data.size();
  for (const auto& image : split.images) total += (image.bytes.size() + 2) / 3 * 4;
  if (total > kGraphAttachmentLimit) return fail_plain(kGraphAttachmentTooLarge);

  GraphMessage out;
  for (const auto& a : message.attachments) out.attachments.push_back(attachment_json(a));
  for (size_t i = 0; i < split.images.size(); ++i) out.attachments.push_back(inline_image_json(split.images[i], i + 1));

  json::Value body = json::Value::object();
  body["content"] = html ? std::move(split.html) : message.text;
  body["contentType"] = html ? "HTML" : "Text";

  // Members inserted in ascending byte order of their names.
  json::Value m = json::Value::object();
  m["bccRecipients"] = graph_recipients_json(message.bcc);
  m["body"] = std::move(body);
  m["ccRecipients"] = graph_recipients_json(message.cc);
  if (message.from) {
    m["from"] = email_address_json(*message.from);
    m["replyTo"] = graph_recipients_json({*message.from});
  }
  m["subject"] = header_text(message.subject);
  m["toRecipients"] = graph_recipients_json(message.to);
  out.message = std::move(m);
  return out;
}

json::Value graph_send_mail_json(GraphMessage built) {
  // "attachments" sorts before every member of the message object.
  json::Value m = json::Value::object();
  if (!built.attachments.empty()) {
    json::Value list = json::Value::array();
    for (auto& a : built.attachments) list.push_back(std::move(a));
    m["attachments"] = std::move(list);
  }
  for (auto it = built.message.begin(); it != built.message.end(); ++it) m[it.key()] = std::move(it.value());
  json::Value body = json::Value::object();
  body["message"] = std::move(m);
  body["saveToSentItems"] = true;
  return body;
}

}  // namespace qv::message
