/*
 * Fetches one attachment through Graph for the AttachmentSource interface. It first asks for the
 * attachment record and fetches its "/$value" only when content_of_graph_record finds no content
 * in the record. The record reader sets the default name and type, strictly decodes contentBytes,
 * and refuses reference attachments. The folder id and listed UIDVALIDITY are ignored, since the
 * Graph URL is built from the message and attachment ids alone.
 */
#include "providers/graph/attachments.hpp"

#include "providers/graph/content_bytes.hpp"
#include "providers/graph/request.hpp"

namespace qv::providers {

Result<GraphRecordContent> content_of_graph_record(const json::Value& record) {
  GraphRecordContent out;
  AttachmentContent& c = out.content;
  c.name = "attachment";
  c.mime_type = "application/octet-stream";
  // A record that is not an object keeps the default name "attachment" and the default type, and
  // its bytes come from "/$value".
  if (!record.is_object()) {
    out.at_value = true;
    return out;
  }
  auto it = record.find("name");
  // Defaults stand when a field is missing or is not a string.
  if (it != record.end() && it->is_string()) c.name = it->get<std::string>();
  it = record.find("contentType");
  if (it != record.end() && it->is_string()) c.mime_type = it->get<std::string>();
  if (auto bytes = record.find("contentBytes"); bytes != record.end() && bytes->is_string()) {
    auto decoded = decode_base64_described(bytes->get_ref<const std::string&>());
    // The decoder's description becomes the error text, as the strict decoder's error forms are
    // meant to be shown.
    if (!decoded) return fail_plain(decoded.error());
    c.data = std::move(*decoded);
    return out;
  }
  // Graph answers "/$value" of a reference attachment with an error: what
  // it names lies elsewhere (a OneDrive or SharePoint file).
  if (auto type = record.find("@odata.type");
      type != record.end() && type->is_string() && *type == "#microsoft.graph.referenceAttachment")
    return fail_plain("Couldn't read the attachment " + c.name +
                      ": it is a link to a file kept elsewhere, not a file in the message.");
  out.at_value = true;
  return out;
}

namespace {

Task<Result<AttachmentContent>> graph_fetch(GraphProvider& p, const std::string& message_id,
                                            const std::string& attachment_id) {
  const std::string url =
      graph_url(p, "/me/messages/" + encode_graph_id(message_id) + "/attachments/" + encode_graph_id(attachment_id));
  auto record = co_await graph_get_json(p, url);
  if (!record) co_return fail(std::move(record).error());
  auto read = content_of_graph_record(*record);
  if (!read) co_return fail(std::move(read).error());
  // The record held its own bytes, so no second request is made.
  if (!read->at_value) co_return std::move(read->content);
  GraphRequest raw;
  raw.url = url + "/$value";
  auto resp = co_await graph_send(p, std::move(raw));
  if (!resp) co_return fail(std::move(resp).error());
  // Only the data comes from "/$value"; the name and type stay as the record gave them.
  read->content.data = std::move(resp->body);
  co_return std::move(read->content);
}

class GraphAttachments final : public AttachmentSource {
 public:
  // The shared pointer keeps the provider owned while a fetch is suspended.
  explicit GraphAttachments(std::shared_ptr<GraphProvider> p) : p_(std::move(p)) {}
  Task<Result<AttachmentContent>> fetch(const std::string&, const std::string& message_id,
                                        const std::string& attachment_id, std::optional<uint32_t>) override {
    co_return co_await graph_fetch(*p_, message_id, attachment_id);
  }

 private:
  std::shared_ptr<GraphProvider> p_;
};

}  // namespace

std::shared_ptr<AttachmentSource> make_graph_attachments(std::shared_ptr<GraphProvider> provider) {
  return std::make_shared<GraphAttachments>(std::move(provider));
}

}  // namespace qv::providers
