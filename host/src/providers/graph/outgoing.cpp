#include "providers/graph/outgoing.hpp"

#include "message/graph_message.hpp"
#include "providers/graph/messages.hpp"
#include "providers/graph/request.hpp"
#include "providers/graph/send_addresses.hpp"

namespace qv::providers {

namespace {

std::string message_path(const std::string& id) { return "/me/messages/" + encode_graph_id(id); }

Task<Result<void>> send_discarding(GraphProvider& p, GraphRequest request) {
  auto resp = co_await graph_send(p, std::move(request));
  if (!resp) co_return fail(std::move(resp).error());
  co_return Result<void>{};
}

std::optional<std::string> string_id(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("id");
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// POST createReply answers a new draft in the Drafts folder that Graph has
// already threaded to the original (its In-Reply-To, References and
// conversation); its id is where the rest of the message goes.
Task<Result<std::string>> create_reply(GraphProvider& p, const std::string& original_id) {
  auto request =
      graph_json_request("POST", graph_url(p, message_path(original_id) + "/createReply"), json::Value::object());
  request.repeatable = false;
  auto created = co_await graph_send_json(p, std::move(request));
  if (!created) co_return fail(std::move(created).error());
  auto id = string_id(*created);
  if (!id) co_return fail_plain(kCreateReplyNoId);
  co_return *id;
}

Task<Result<void>> patch_message(GraphProvider& p, const std::string& id, const json::Value& message) {
  co_return co_await send_discarding(p, graph_json_request("PATCH", graph_url(p, message_path(id)), message));
}

// One request after the other, in list order, so the attachments keep their
// order on the message.
Task<Result<void>> post_attachments(GraphProvider& p, const std::string& id, const std::vector<json::Value>& list) {
  for (const auto& a : list) {
    auto request = graph_json_request("POST", graph_url(p, message_path(id) + "/attachments"), a);
    request.repeatable = false;
    if (auto r = co_await send_discarding(p, std::move(request)); !r) co_return r;
  }
  co_return Result<void>{};
}

// A replaced draft loses every attachment it had; the current ones are
// posted afterwards.
Task<Result<void>> delete_attachments(GraphProvider& p, const std::string& id) {
  auto listed = co_await graph_get_json(p, graph_url(p, message_path(id) + "/attachments?$select=id"));
  if (!listed) co_return fail(std::move(listed).error());
  if (!listed->is_object()) co_return Result<void>{};
  auto value = listed->find("value");
  if (value == listed->end() || !value->is_array()) co_return Result<void>{};
  for (const auto& entry : *value) {
    auto aid = string_id(entry);
    if (!aid) continue;
    GraphRequest del;
    del.method = "DELETE";
    del.url = graph_url(p, message_path(id) + "/attachments/" + encode_graph_id(*aid));
    if (auto r = co_await send_discarding(p, std::move(del)); !r) co_return r;
  }
  co_return Result<void>{};
}

}  // namespace

Task<Result<void>> graph_send_message(GraphProvider& p, const message::OutgoingMessage& message) {
  auto built = graph_message_json(message);
  if (!built) co_return fail(std::move(built).error());

  if (message.reply_to_message_id) {
    auto id = co_await create_reply(p, *message.reply_to_message_id);
    if (!id) co_return fail(std::move(id).error());
    // The PATCH replaces the subject, body and recipients createReply filled in.
    if (auto r = co_await patch_message(p, *id, built->message); !r) co_return r;
    if (auto r = co_await post_attachments(p, *id, built->attachments); !r) co_return r;
    GraphRequest send;
    send.method = "POST";
    send.url = graph_url(p, message_path(*id) + "/send");
    send.sends = true;
    co_return co_await send_discarding(p, std::move(send));
  }

  json::Value body = graph_send_mail_json(std::move(built).value());
  auto request = graph_json_request("POST", graph_url(p, "/me/sendMail"), body);
  request.sends = true;
  co_return co_await send_discarding(p, std::move(request));
}

Task<Result<std::string>> graph_save_draft(GraphProvider& p, const message::OutgoingMessage& message,
                                           const std::optional<std::string>& replace_id) {
  auto built = graph_message_json(message);
  if (!built) co_return fail(std::move(built).error());

  std::string draft_id;
  if (replace_id) {
    // A later save updates the same draft in place, so its id never changes
    // and a reply is created with createReply only on its first save.
    draft_id = *replace_id;
    if (auto r = co_await patch_message(p, draft_id, built->message); !r) co_return fail(std::move(r).error());
    if (auto r = co_await delete_attachments(p, draft_id); !r) co_return fail(std::move(r).error());
  } else if (message.reply_to_message_id) {
    auto id = co_await create_reply(p, *message.reply_to_message_id);
    if (!id) co_return fail(std::move(id).error());
    draft_id = std::move(*id);
    if (auto r = co_await patch_message(p, draft_id, built->message); !r) co_return fail(std::move(r).error());
  } else {
    // A message created under /me/messages is filed in Drafts by Graph.
    auto created =
        co_await graph_send_json(p, graph_json_request("POST", graph_url(p, "/me/messages"), built->message));
    if (!created) co_return fail(std::move(created).error());
    auto id = string_id(*created);
    if (!id) co_return fail_plain(kDraftsNoId);
    draft_id = std::move(*id);
  }

  if (auto r = co_await post_attachments(p, draft_id, built->attachments); !r) co_return fail(std::move(r).error());
  co_return draft_id;
}

namespace {

class GraphOutgoing final : public OutgoingMail {
 public:
  explicit GraphOutgoing(std::shared_ptr<GraphProvider> p) : p_(std::move(p)) {}

  Task<Result<SendOutcome>> send(const OutgoingAccount&, const message::OutgoingMessage& message,
                                 const std::optional<std::string>&, const OutgoingServices&) override {
    if (auto sent = co_await graph_send_message(*p_, message); !sent) co_return fail(std::move(sent).error());
    co_return SendOutcome{};
  }

  Task<Result<SavedDraft>> save_draft(const OutgoingAccount&, const message::OutgoingMessage& message,
                                      const std::string&, const std::optional<std::string>& replace_id,
                                      const std::optional<std::string>&, const OutgoingServices&,
                                      std::optional<uint32_t>) override {
    auto id = co_await graph_save_draft(*p_, message, replace_id);
    if (!id) co_return fail(std::move(id).error());
    co_return SavedDraft{std::move(*id), std::nullopt};
  }

  Task<Result<void>> delete_draft(const std::string&, const std::string& draft_id, const std::optional<std::string>&,
                                  std::optional<uint32_t>) override {
    const std::vector<std::string> ids{draft_id};
    co_return co_await graph_delete_messages(*p_, ids);
  }

  Task<Result<std::vector<mail::EmailAddress>>> send_addresses(const OutgoingServices&) override {
    co_return co_await graph_send_addresses(*p_);
  }

 private:
  std::shared_ptr<GraphProvider> p_;
};

}  // namespace

std::shared_ptr<OutgoingMail> make_graph_outgoing(std::shared_ptr<GraphProvider> provider) {
  return std::make_shared<GraphOutgoing>(std::move(provider));
}

}  // namespace qv::providers
