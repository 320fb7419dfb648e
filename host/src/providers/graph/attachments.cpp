#include "providers/graph/attachments.hpp"

#include "providers/graph/content_bytes.hpp"
#include "providers/graph/request.hpp"

namespace qv::providers {

Result<AttachmentContent> content_of_graph_record(const json::Value& record) {
  AttachmentContent c;
  if (record.is_object()) {
    if (auto it = record.find("contentBytes"); it != record.end() && it->is_string()) {
      auto bytes = decode_base64_described(it->get_ref<const std::string&>());
      if (!bytes) return fail_plain(bytes.error());
      c.data = std::move(*bytes);
    }
    auto it = record.find("name");
    c.name = it != record.end() && it->is_string() ? it->get<std::string>() : "attachment";
    it = record.find("contentType");
    c.mime_type = it != record.end() && it->is_string() ? it->get<std::string>() : "application/octet-stream";
  } else {
    c.name = "attachment";
    c.mime_type = "application/octet-stream";
  }
  return c;
}

namespace {

Task<Result<AttachmentContent>> graph_fetch(GraphProvider& p, const std::string& message_id,
                                            const std::string& attachment_id) {
  const std::string url =
      graph_url(p, "/me/messages/" + encode_graph_id(message_id) + "/attachments/" + encode_graph_id(attachment_id));
  auto record = co_await graph_get_json(p, url);
  if (!record) co_return fail(std::move(record).error());
  co_return content_of_graph_record(*record);
}

class GraphAttachments final : public AttachmentSource {
 public:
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
