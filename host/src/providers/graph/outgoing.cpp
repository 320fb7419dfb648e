#include "providers/graph/outgoing.hpp"

#include <algorithm>

#include "message/graph_message.hpp"
#include "message/mime_builder.hpp"
#include "message/mime_encoding.hpp"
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

// `object` with the member `key` added where its name sorts, so the members
// stay in ascending order of their names.
json::Value with_member(const json::Value& object, const std::string& key, json::Value value) {
  json::Value out = json::Value::object();
  bool placed = false;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!placed && it.key() > key) {
      out[key] = value;
      placed = true;
    }
    out[it.key()] = it.value();
  }
  if (!placed) out[key] = std::move(value);
  return out;
}

// A reply made without createReply carries its thread itself: Graph takes no
// In-Reply-To or References among a new message's internetMessageHeaders
// (only "x-" headers), so they go in as the MAPI properties Exchange writes
// those headers from, PidTagInReplyToId (0x1042) and PidTagInternetReferences
// (0x1039).
json::Value with_threading(const json::Value& object, const message::OutgoingMessage& message) {
  json::Value props = json::Value::array();
  if (message.in_reply_to)
    props.push_back({{"id", "String 0x1042"}, {"value", message::header_text(*message.in_reply_to)}});
  if (!message.references.empty()) {
    std::string joined;
    for (const auto& r : message.references) joined += (joined.empty() ? "" : " ") + message::header_text(r);
    props.push_back({{"id", "String 0x1039"}, {"value", joined}});
  }
  if (props.empty()) return object;
  return with_member(object, "singleValueExtendedProperties", std::move(props));
}

// Graph's answer to createReply when the original is no longer under its id:
// a moved message (archived, or deleted into Deleted Items) gets a new id,
// and one deleted for good has none.
bool original_gone(const AppError& e) {
  static const std::string not_found = [] {
    const std::string text = graph_status_error(404, "");
    return text.substr(0, text.find("): ") + 3);
  }();
  return e.kind() == AppError::Kind::PlainMessage && e.payload().rfind(not_found, 0) == 0;
}

std::optional<std::string> string_id(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("id");
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// createReply gives its draft a Message-ID of Graph's choosing, and
// internetMessageId cannot be set afterwards: a reply draft carries the one
// the save chose in this named property, by which it is found as a draft
// made under /me/messages is found by its internetMessageId.
constexpr const char* kDraftMessageIdProperty = "String {8d3f6a2e-51c7-4b09-9e6d-2f4a7c1b5e83} Name DraftMessageId";

std::string odata_literal(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';  // OData doubles a quote inside a literal
  }
  return literal + '\'';
}

// POST createReply answers a new draft in the Drafts folder that Graph has
// already threaded to the original (its In-Reply-To, References and
// conversation); its id is where the rest of the message goes. A draft
// save names its Message-ID: it goes on the new draft, and when the answer
// is lost the draft is looked for by it, as create_draft does.
Task<Result<std::string>> create_reply(GraphProvider& p, const std::string& original_id,
                                       const std::optional<std::string>& message_id = std::nullopt) {
  json::Value body = json::Value::object();
  if (message_id) {
    json::Value property = {{"id", kDraftMessageIdProperty}, {"value", *message_id}};
    body["message"] = {{"singleValueExtendedProperties", json::Value::array({property})}};
  }
  auto request = graph_json_request("POST", graph_url(p, message_path(original_id) + "/createReply"), body);
  request.unconfirmed = kMayHaveBeenSaved;
  auto created = co_await graph_send_json(p, std::move(request));
  if (!created) {
    if (!message_id || !save_outcome_unknown(created.error())) co_return fail(std::move(created).error());
    auto found = co_await graph_find_draft(p, *message_id);
    if (!found || !*found) co_return fail_plain(kMayHaveBeenSaved);
    co_return std::move(**found);
  }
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
    request.unconfirmed = kMayHaveBeenSaved;
    if (auto r = co_await send_discarding(p, std::move(request)); !r) co_return r;
  }
  co_return Result<void>{};
}

// The ids of the attachments a draft holds now, in list order.
Task<Result<std::vector<std::string>>> attachment_ids(GraphProvider& p, const std::string& id) {
  auto listed = co_await graph_get_json(p, graph_url(p, message_path(id) + "/attachments?$select=id"));
  if (!listed) co_return fail(std::move(listed).error());
  std::vector<std::string> ids;
  if (!listed->is_object()) co_return ids;
  auto value = listed->find("value");
  if (value == listed->end() || !value->is_array()) co_return ids;
  for (const auto& entry : *value)
    if (auto aid = string_id(entry)) ids.push_back(std::move(*aid));
  co_return ids;
}

Task<Result<void>> delete_attachments(GraphProvider& p, const std::string& id, const std::vector<std::string>& ids) {
  for (const auto& aid : ids) {
    GraphRequest del;
    del.method = "DELETE";
    del.url = graph_url(p, message_path(id) + "/attachments/" + encode_graph_id(aid));
    if (auto r = co_await send_discarding(p, std::move(del)); !r) co_return r;
  }
  co_return Result<void>{};
}

}  // namespace

// The drafts whose Message-ID is `message_id`: Graph files a message made
// under /me/messages in Drafts, with the internetMessageId it was given; a
// reply draft made by createReply carries it in its own property. Each is
// asked for on its own, as Graph documents each filter.
Task<Result<std::optional<std::string>>> graph_find_draft(GraphProvider& p, const std::string& message_id) {
  const std::string literal = odata_literal(message_id);
  const std::string filters[] = {
      "internetMessageId eq " + literal,
      std::string("singleValueExtendedProperties/Any(ep: ep/id eq ") + odata_literal(kDraftMessageIdProperty) +
          " and ep/value eq " + literal + ")",
  };
  for (const auto& filter : filters) {
    const std::string url =
        graph_url(p, "/me/mailFolders/drafts/messages?$select=id&$filter=" + encode_graph_id(filter));
    auto listed = co_await graph_get_json(p, url);
    if (!listed) co_return fail(std::move(listed).error());
    if (listed->is_object())
      if (auto value = listed->find("value"); value != listed->end() && value->is_array())
        for (const auto& entry : *value)
          if (auto id = string_id(entry)) co_return id;
  }
  co_return std::optional<std::string>{};
}

namespace {

// POST /me/messages with the message object and `message_id` as its
// internetMessageId. When the answer is lost (a 504, a dropped connection, a
// time limit) the draft may exist all the same: it is looked for by that
// Message-ID, as an IMAP draft is after a lost APPEND, so the save neither
// fails for nothing nor leaves a copy that no window knows beside the next.
Task<Result<std::string>> create_draft(GraphProvider& p, const json::Value& object, const std::string& message_id) {
  GraphRequest request =
      graph_json_request("POST", graph_url(p, "/me/messages"), with_member(object, "internetMessageId", message_id));
  request.unconfirmed = kMayHaveBeenSaved;
  auto created = co_await graph_send_json(p, std::move(request));
  if (created) {
    auto id = string_id(*created);
    if (!id) co_return fail_plain(kDraftsNoId);
    co_return *id;
  }
  if (!save_outcome_unknown(created.error())) co_return fail(std::move(created).error());
  auto found = co_await graph_find_draft(p, message_id);
  if (!found || !*found) co_return fail_plain(kMayHaveBeenSaved);
  co_return std::move(**found);
}

}  // namespace

Task<Result<void>> graph_send_message(GraphProvider& p, const message::OutgoingMessage& message) {
  auto built = graph_message_json(message);
  if (!built) co_return fail(std::move(built).error());

  if (message.reply_to_message_id) {
    auto id = co_await create_reply(p, *message.reply_to_message_id);
    if (!id && original_gone(id.error())) {
      // The original moved or went away while the reply was written: the
      // reply goes out as a new message in the same thread.
      built->message = with_threading(built->message, message);
      json::Value body = graph_send_mail_json(std::move(built).value());
      auto request = graph_json_request("POST", graph_url(p, "/me/sendMail"), body);
      request.unconfirmed = kMayHaveBeenSent;
      co_return co_await send_discarding(p, std::move(request));
    }
    if (!id) co_return fail(std::move(id).error());
    // The PATCH replaces the subject, body and recipients createReply filled in.
    if (auto r = co_await patch_message(p, *id, built->message); !r) co_return r;
    if (auto r = co_await post_attachments(p, *id, built->attachments); !r) co_return r;
    GraphRequest send;
    send.method = "POST";
    send.url = graph_url(p, message_path(*id) + "/send");
    send.unconfirmed = kMayHaveBeenSent;
    co_return co_await send_discarding(p, std::move(send));
  }

  json::Value body = graph_send_mail_json(std::move(built).value());
  auto request = graph_json_request("POST", graph_url(p, "/me/sendMail"), body);
  request.unconfirmed = kMayHaveBeenSent;
  co_return co_await send_discarding(p, std::move(request));
}

Task<Result<std::string>> graph_save_draft(GraphProvider& p, const message::OutgoingMessage& message,
                                           const std::optional<std::string>& replace_id,
                                           const message::BuildEnvironment& env, const BeforeReplacing& replacing) {
  auto built = graph_message_json(message);
  if (!built) co_return fail(std::move(built).error());

  std::string draft_id;
  // The attachments the replaced draft held, removed only once the current
  // ones are all on it: a save cut off on its way (the app's end, a lost
  // connection) leaves the draft with every attachment it had, never with
  // fewer.
  std::vector<std::string> old_attachments;
  if (replace_id) {
    // A later save updates the same draft in place, so its id never changes
    // and a reply is created with createReply only on its first save. A
    // draft that another client moved (it has a new id there) or deleted
    // answers 404: what was typed goes into a new draft, as on a first save,
    // and the moved one stays where it went.
    auto patched = co_await patch_message(p, *replace_id, built->message);
    if (patched) {
      draft_id = *replace_id;
      auto ids = co_await attachment_ids(p, draft_id);
      if (!ids) co_return fail(std::move(ids).error());
      old_attachments = std::move(*ids);
    } else if (!original_gone(patched.error())) {
      co_return fail(std::move(patched).error());
    }
  }
  if (draft_id.empty()) {
    const std::string message_id = message::message_id_for(env);
    std::optional<Result<std::string>> reply;
    if (message.reply_to_message_id) reply = co_await create_reply(p, *message.reply_to_message_id, message_id);
    if (reply && (*reply || !original_gone(reply->error()))) {
      if (!*reply) co_return fail(std::move(*reply).error());
      draft_id = std::move(**reply);
      if (auto r = co_await patch_message(p, draft_id, built->message); !r) co_return fail(std::move(r).error());
    } else {
      // A message created under /me/messages is filed in Drafts by Graph;
      // a reply whose original is gone is made so too, in its thread.
      const json::Value object = reply ? with_threading(built->message, message) : built->message;
      auto id = co_await create_draft(p, object, message_id);
      if (!id) co_return fail(std::move(id).error());
      draft_id = std::move(*id);
    }
  }

  // The draft's attachments change from here on: what settles them, should
  // the save be cut off, is known before the first one goes on.
  if (replacing && draft_id == replace_id) replacing(ReplacedAttachments{old_attachments, built->attachments.size()});
  if (auto r = co_await post_attachments(p, draft_id, built->attachments); !r) co_return fail(std::move(r).error());
  if (auto r = co_await delete_attachments(p, draft_id, old_attachments); !r) co_return fail(std::move(r).error());
  co_return draft_id;
}

Task<Result<void>> graph_settle_replaced_attachments(GraphProvider& p, const std::string& draft_id,
                                                     const ReplacedAttachments& replaced) {
  auto ids = co_await attachment_ids(p, draft_id);
  if (!ids) {
    // The draft went meanwhile (sent, or deleted): nothing is left to settle.
    if (original_gone(ids.error())) co_return Result<void>{};
    co_return fail(std::move(ids).error());
  }
  auto held_before = [&](const std::string& id) {
    return std::find(replaced.before.begin(), replaced.before.end(), id) != replaced.before.end();
  };
  std::vector<std::string> old_ones, new_ones;
  for (auto& id : *ids) (held_before(id) ? old_ones : new_ones).push_back(std::move(id));
  // None of the old ones left: the save ended after all, or a later one
  // replaced them; what the draft holds is a whole save's.
  if (old_ones.empty()) co_return Result<void>{};
  // The new ones all came: the old ones go, as the save would have removed
  // them. Not all of them: the save's text stays, and so do the attachments
  // of the last whole save; the ones that came go.
  const bool all_came = new_ones.size() >= replaced.added;
  co_return co_await delete_attachments(p, draft_id, all_came ? old_ones : new_ones);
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
                                      const std::optional<std::string>&, const OutgoingServices& services,
                                      std::optional<uint32_t>, const BeforeReplacing& replacing) override {
    auto id = co_await graph_save_draft(*p_, message, replace_id, services.build, replacing);
    if (!id) co_return fail(std::move(id).error());
    co_return SavedDraft{std::move(*id), std::nullopt};
  }

  Task<Result<void>> settle_replaced_attachments(const std::string& draft_id,
                                                 const ReplacedAttachments& replaced) override {
    co_return co_await graph_settle_replaced_attachments(*p_, draft_id, replaced);
  }

  Task<Result<std::optional<std::string>>> find_draft(const std::string&, const std::string& message_id) override {
    co_return co_await graph_find_draft(*p_, message_id);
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
