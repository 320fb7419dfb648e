/*
 * Carries out message operations on Microsoft Graph: listing and search pages, one message's
 * detail with attachments and inline images, raw source, and batch changes (read, flag, move,
 * delete, emptying a folder). Most batch changes build one request or task per message, run them
 * together with run_all, and report the first failure in the order given. Prefetch and the deletes
 * of emptying run in groups of 4 and 10, and each group finishes before the next starts.
 * Concurrent tasks take the provider through shared_from_this, so the provider must be owned by a
 * shared_ptr. Emptying alternates listing and deleting until nothing new is listed.
 */
#include "providers/graph/messages.hpp"

#include <optional>
#include <set>

#include "base/runtime/join.hpp"
#include "providers/graph/page.hpp"
#include "providers/graph/records.hpp"
#include "providers/mail_backend.hpp"

namespace qv::providers {

namespace {

// Each detail fetch makes several requests (the message, the attachment list, and each inline
// image), so only four messages are fetched at a time.
constexpr size_t kPrefetchGroup = 4;
constexpr size_t kDeleteGroup = 10;

std::string message_path(const GraphProvider& p, const std::string& id) {
  return graph_url(p, "/me/messages/" + encode_graph_id(id));
}

// Takes the provider by shared_ptr so it stays alive while the task runs concurrently. The
// response body is dropped; only success or failure is kept.
Task<Result<void>> send_discarding(std::shared_ptr<GraphProvider> p, GraphRequest r) {
  auto resp = co_await graph_send(*p, std::move(r));
  if (!resp) co_return fail(std::move(resp).error());
  co_return Result<void>{};
}

// Sends every request at the same time and reports the first failure in order.
Task<Result<void>> send_all(GraphProvider& p, std::vector<GraphRequest> requests) {
  std::vector<Task<Result<void>>> tasks;
  tasks.reserve(requests.size());
  for (auto& r : requests) tasks.push_back(send_discarding(p.shared_from_this(), std::move(r)));
  auto outcomes = co_await run_all(std::move(tasks));
  co_return first_failure(outcomes);
}

// A search answers at most one page, so its total is what came back and nothing more is offered. A
// listing takes Graph's @odata.count when present. Otherwise, for example, offset 50 with 20
// messages gives a total of 70. has_more follows the next-page link.
Task<Result<mail::MessagePage>> summary_page(GraphProvider& p, std::string url, const std::string& folder_id,
                                             uint32_t offset, bool search) {
  auto v = co_await graph_get_json(p, std::move(url));
  if (!v) co_return fail(std::move(v).error());
  auto page = read_message_page(*v);
  if (!page) co_return fail(AppError::json(std::move(page).error()));
  mail::MessagePage out;
  out.messages = graph_summaries(page->value, folder_id);
  auto n = static_cast<uint32_t>(out.messages.size());
  if (search) {
    out.total = n;
    out.has_more = false;
  } else {
    out.total = page->count ? *page->count : offset + n;
    out.has_more = page->next_link.has_value();
  }
  co_return out;
}

}  // namespace

// $count=true asks Graph for the folder's count, which summary_page uses as the total. The
// attachment expansion fetches only each attachment's id, name and inline flag, not its bytes.
Task<Result<mail::MessagePage>> graph_list_messages(GraphProvider& p, const std::string& folder_id, uint32_t offset,
                                                    uint32_t limit) {
  // "$orderby=receivedDateTime desc": the space goes out percent-encoded.
  std::string url =
      graph_url(p, "/me/mailFolders/" + encode_graph_id(folder_id) + "/messages?$select=" + GRAPH_SUMMARY_SELECT +
                       "&$expand=attachments($select=id,name,isInline)&$orderby=receivedDateTime%20desc"
                       "&$top=" +
                       std::to_string(limit) + "&$skip=" + std::to_string(offset) + "&$count=true");
  co_return co_await summary_page(p, std::move(url), folder_id, offset, false);
}

// Double quotes are removed and the words are wrapped in one pair of quotes before
// percent-encoding. For example, the query a "b" c is sent as "a b c". At most 100 results come
// back, from one request.
Task<Result<mail::MessagePage>> graph_search(GraphProvider& p, const std::string& folder_id, const std::string& query) {
  std::string words;
  for (char c : query)
    if (c != '"') words += c;
  std::string url =
      graph_url(p, "/me/mailFolders/" + encode_graph_id(folder_id) + "/messages?$select=" + GRAPH_SUMMARY_SELECT +
                       "&$top=100&$search=" + encode_graph_id("\"" + words + "\""));
  co_return co_await summary_page(p, std::move(url), folder_id, 0, true);
}

Task<Result<mail::MessageDetail>> graph_get_message(GraphProvider& p, const std::string& folder_id,
                                                    const std::string& message_id, mail::DetailUse use) {
  std::string base = message_path(p, message_id);
  GraphRequest req;
  req.url = base + "?$select=" + GRAPH_SUMMARY_SELECT + ",ccRecipients,bccRecipients,replyTo,body,internetMessageId";
  // Asks Graph for the body as HTML, so `content` below is HTML whatever format the message was
  // stored in.
  req.headers = {{"Prefer", "outlook.body-content-type=\"html\""}};
  auto resp = co_await graph_send(p, std::move(req));
  if (!resp) co_return fail(std::move(resp).error());
  auto parsed = graph_json_body(*resp);
  if (!parsed) co_return fail(std::move(parsed).error());
  const json::Value& msg = *parsed;

  std::optional<std::string> html;
  if (msg.is_object())
    if (auto body = msg.find("body"); body != msg.end() && body->is_object())
      if (auto content = body->find("content"); content != body->end() && content->is_string())
        html = content->get<std::string>();

  // A failed attachment list only means a detail without attachments.
  std::vector<json::Value> attachments;
  // A separate request for the metadata only; attachment bytes are not fetched here. A failure or
  // an unexpected shape leaves the list empty.
  auto list = co_await graph_get_json(p, base + "/attachments?$select=id,name,size,contentType,isInline");
  if (list && list->is_object())
    if (auto value = list->find("value"); value != list->end() && value->is_array())
      attachments.assign(value->begin(), value->end());

  // Inline images are fetched one after another, one request each, and only when the HTML refers
  // to a cid: at all. An attachment that fails to load, or lacks a contentId or contentBytes, is
  // skipped, so its reference stays unresolved.
  if (html && html->find("cid:") != std::string::npos) {
    std::vector<GraphInlineImage> images;
    for (auto& a : attachments) {
      if (!graph_is_inline(a)) continue;
      // An attachment without a string id requests an empty id. The request then fails or answers
      // a non-object, and the attachment is skipped.
      std::string id = a.is_object() && a.contains("id") && a["id"].is_string() ? a["id"].get<std::string>() : "";
      auto one = co_await graph_get_json(p, base + "/attachments/" + encode_graph_id(id));
      if (!one || !one->is_object()) continue;
      auto cid = one->find("contentId");
      auto bytes = one->find("contentBytes");
      if (cid == one->end() || !cid->is_string() || bytes == one->end() || !bytes->is_string()) continue;
      // "cid:" alone would match every reference in the message.
      if (cid->get_ref<const std::string&>().empty()) continue;
      std::string type = "application/octet-stream";
      if (auto ct = one->find("contentType"); ct != one->end() && ct->is_string())
        type = safe_media_type(ct->get_ref<const std::string&>()).value_or(type);
      images.push_back({cid->get_ref<const std::string&>(), std::move(type), bytes->get_ref<const std::string&>()});
    }
    replace_cid(*html, images, use);
  }

  mail::MessageDetail d;
  d.summary = graph_message_summary(msg, folder_id);
  // Static, so `get` can return a reference to a null for a missing key or a non-object message.
  // The recipient helpers then receive null rather than nothing.
  static const json::Value null_value;
  auto get = [&](const char* key) -> const json::Value& {
    if (!msg.is_object()) return null_value;
    auto it = msg.find(key);
    return it == msg.end() ? null_value : *it;
  };
  d.cc = graph_recipient_list(get("ccRecipients"));
  d.bcc = graph_recipient_list(get("bccRecipients"));
  d.reply_to = graph_recipient_list(get("replyTo"));
  d.html = std::move(html);
  for (auto& a : attachments)
    if (!graph_is_inline(a)) d.attachments.push_back(graph_attachment_record(a));
  if (auto& mid = get("internetMessageId"); mid.is_string()) d.message_id_header = mid.get<std::string>();
  d.references = graph_references(msg);
  co_return d;
}

namespace {
// Takes the provider and both ids by value, so each task in a group owns what it needs while the
// group runs concurrently.
Task<Result<mail::MessageDetail>> get_one(std::shared_ptr<GraphProvider> p, std::string folder_id, std::string id) {
  co_return co_await graph_get_message(*p, folder_id, id);
}
}  // namespace

// Groups follow the order of the ids. For example, 10 ids run as 0–3, 4–7, then 8–9. Failed
// messages are left out, and the successes keep the order of their ids.
Task<std::vector<mail::MessageDetail>> graph_prefetch_messages(GraphProvider& p, const std::string& folder_id,
                                                               const std::vector<std::string>& message_ids) {
  std::vector<mail::MessageDetail> out;
  for (size_t start = 0; start < message_ids.size(); start += kPrefetchGroup) {
    std::vector<Task<Result<mail::MessageDetail>>> group;
    for (size_t i = start; i < std::min(message_ids.size(), start + kPrefetchGroup); ++i)
      group.push_back(get_one(p.shared_from_this(), folder_id, message_ids[i]));
    for (auto& r : co_await run_all(std::move(group)))
      if (r) out.push_back(std::move(r).value());
  }
  co_return out;
}

Task<Result<std::string>> graph_raw_message(GraphProvider& p, const std::string& message_id) {
  GraphRequest req;
  // Graph's /$value path answers the message's MIME source, which is returned as the body text.
  req.url = message_path(p, message_id) + "/$value";
  auto resp = co_await graph_send(p, std::move(req));
  if (!resp) co_return fail(std::move(resp).error());
  co_return std::move(resp->body);
}

// The same body is copied into one PATCH per message. An empty id list sends nothing.
Task<Result<void>> graph_set_read(GraphProvider& p, const std::vector<std::string>& message_ids, bool read) {
  json::Value body = json::Value::object();
  body["isRead"] = read;
  std::vector<GraphRequest> requests;
  requests.reserve(message_ids.size());
  for (auto& id : message_ids) requests.push_back(graph_json_request("PATCH", message_path(p, id), body));
  co_return co_await send_all(p, std::move(requests));
}

// Reads the message's categories, keeps those that are not flag colours, and adds the category of
// the new colour, if one is given. For example, with one colour category and one other, a new
// colour keeps the other category and puts the new colour in place of the old one; no colour
// removes the colour category and sets notFlagged.
Task<Result<net::http::Response>> graph_set_flag(GraphProvider& p, const std::string& message_id,
                                                 std::optional<mail::FlagColor> color) {
  std::string address = message_path(p, message_id);
  auto current = co_await graph_get_json(p, address + "?$select=categories");
  if (!current) co_return fail(std::move(current).error());
  json::Value categories = json::Value::array();
  if (current->is_object())
    if (auto cats = current->find("categories"); cats != current->end() && cats->is_array())
      for (auto& c : *cats)
        if (c.is_string() && !flag_color_from_category(c.get_ref<const std::string&>())) categories.push_back(c);
  if (color) categories.push_back(std::string(colour_category(*color)));
  // Members in ascending order of their names: "categories", then "flag".
  json::Value body = json::Value::object();
  body["categories"] = std::move(categories);
  body["flag"] = json::Value::object();
  body["flag"]["flagStatus"] = color ? "flagged" : "notFlagged";
  co_return co_await graph_send(p, graph_json_request("PATCH", std::move(address), body));
}

namespace {
// Keeps only success or failure of the PATCH, dropping its response. The provider is held by
// shared_ptr for the concurrent run.
Task<Result<void>> set_flag_one(std::shared_ptr<GraphProvider> p, std::string id, std::optional<mail::FlagColor> c) {
  auto r = co_await graph_set_flag(*p, id, c);
  if (!r) co_return fail(std::move(r).error());
  co_return Result<void>{};
}
}  // namespace

// All messages are flagged together. Each message costs a GET and then a PATCH.
Task<Result<void>> graph_set_flags(GraphProvider& p, const std::vector<std::string>& message_ids,
                                   std::optional<mail::FlagColor> color) {
  std::vector<Task<Result<void>>> tasks;
  tasks.reserve(message_ids.size());
  for (auto& id : message_ids) tasks.push_back(set_flag_one(p.shared_from_this(), id, color));
  auto outcomes = co_await run_all(std::move(tasks));
  co_return first_failure(outcomes);
}

// One POST to the message's move action with the destination in the body. The request is marked
// with kMayHaveBeenMoved in `unconfirmed`.
GraphRequest graph_move_message(const GraphProvider& p, const std::string& dest_folder_id,
                                const std::string& message_id) {
  json::Value body = json::Value::object();
  body["destinationId"] = dest_folder_id;
  GraphRequest r = graph_json_request("POST", message_path(p, message_id) + "/move", body);
  r.unconfirmed = kMayHaveBeenMoved;
  return r;
}

Task<Result<void>> graph_move_messages(GraphProvider& p, const std::vector<std::string>& message_ids,
                                       const std::string& dest_folder_id) {
  std::vector<GraphRequest> requests;
  requests.reserve(message_ids.size());
  for (auto& id : message_ids) requests.push_back(graph_move_message(p, dest_folder_id, id));
  co_return co_await send_all(p, std::move(requests));
}

// One DELETE per message, sent together through send_all.
Task<Result<void>> graph_delete_messages(GraphProvider& p, const std::vector<std::string>& message_ids) {
  std::vector<GraphRequest> requests;
  for (auto& id : message_ids) {
    GraphRequest r;
    r.method = "DELETE";
    r.url = message_path(p, id);
    requests.push_back(std::move(r));
  }
  co_return co_await send_all(p, std::move(requests));
}

namespace {

// Emptying reads the folder again after each pass: a listing by offset
// skips messages that another client deletes meanwhile, and misses those
// that arrive. A folder that still gains new messages after this many
// passes is reported, not chased.
constexpr int kEmptyingPasses = 4;

// Graph's answer for a message that is no longer under its id (deleted by
// another client, or by an earlier request): what deleting it was for.
bool already_gone(const AppError& e) {
  // The text graph_status_error gives for a 404 with an empty detail, cut just after its first "):
  // ". Any 404 error then matches, whatever detail follows.
  static const std::string not_found = [] {
    const std::string text = graph_status_error(404, "");
    return text.substr(0, text.find("): ") + 3);
  }();
  // Only plain-message errors whose text starts with that 404 prefix count as already gone.
  return e.kind() == AppError::Kind::PlainMessage && e.payload().rfind(not_found, 0) == 0;
}

// Every id the folder lists now, each once: a message that arrives while the
// pages are read moves the later ones down, so one id can be on two pages.
Task<Result<std::vector<std::string>>> list_ids(GraphProvider& p, const std::string& folder_id) {
  // `seen` drops repeats, and `ids` keeps each id in the order it was first listed.
  std::vector<std::string> ids;
  std::set<std::string> seen;
  std::string url = graph_url(p, "/me/mailFolders/" + encode_graph_id(folder_id) + "/messages?$select=id&$top=500");
  // Counts each page before it is fetched and checks each next link before it is followed. Too
  // many pages, or a link that is refused, ends the listing with that error.
  PageBounds bounds(p);
  for (;;) {
    if (auto ok = bounds.count_page(); !ok) co_return fail(std::move(ok).error());
    auto v = co_await graph_get_json(p, url);
    if (!v) co_return fail(std::move(v).error());
    auto page = read_page<GraphId>(*v, read_graph_id);
    if (!page) co_return fail(AppError::json(std::move(page).error()));
    for (auto& id : page->value)
      if (seen.insert(id.id).second) ids.push_back(std::move(id.id));
    if (!page->next_link) break;
    if (auto ok = bounds.follow(*page->next_link); !ok) co_return fail(std::move(ok).error());
    url = *page->next_link;
  }
  co_return ids;
}

// A 404 counts as success: the message is gone, which is what the delete was for.
Task<Result<void>> delete_one(std::shared_ptr<GraphProvider> p, std::string id) {
  GraphRequest r;
  r.method = "DELETE";
  r.url = message_path(*p, id);
  auto resp = co_await graph_send(*p, std::move(r));
  if (!resp && !already_gone(resp.error())) co_return fail(std::move(resp).error());
  co_return Result<void>{};
}

// For example, 1 gives "1 message" and 3 gives "3 messages".
std::string messages_text(size_t n) { return std::to_string(n) + (n == 1 ? " message" : " messages"); }

}  // namespace

// Example: pass 0 lists 25 ids, all new, and deletes them in groups of 10, 10 and 5. Pass 1 lists
// nothing, so the folder is empty. If two deletes were refused, pass 1 lists only those two, both
// already tried, and the answer is "2 messages could not be deleted" with the first error. A
// folder that still lists untried ids after four passes gets the last message below.
Task<Result<void>> graph_empty_folder(GraphProvider& p, const std::string& folder_id) {
  // Each id is asked to be deleted once; one already gone counts as deleted.
  std::set<std::string> tried;
  // Only the first delete error is kept, for the final message.
  std::optional<AppError> first_failure;
  for (int pass = 0; pass < kEmptyingPasses; ++pass) {
    auto listed = co_await list_ids(p, folder_id);
    if (!listed) co_return fail(std::move(listed).error());
    std::vector<std::string> fresh;
    for (auto& id : *listed)
      if (tried.insert(id).second) fresh.push_back(std::move(id));
    if (fresh.empty()) {
      // What is listed now was tried and refused: the folder is empty, or
      // the answer says how much is left and why.
      if (listed->empty()) co_return Result<void>{};
      co_return fail_plain("The folder was not emptied: " + messages_text(listed->size()) + " could not be deleted (" +
                           (first_failure ? first_failure->display() : "they came back") + ")");
    }
    // A failed group leaves its messages listed; the later groups are tried
    // all the same, and the next pass reports what stayed.
    for (size_t start = 0; start < fresh.size(); start += kDeleteGroup) {
      std::vector<Task<Result<void>>> group;
      for (size_t i = start; i < std::min(fresh.size(), start + kDeleteGroup); ++i)
        group.push_back(delete_one(p.shared_from_this(), fresh[i]));
      for (auto& r : co_await run_all(std::move(group)))
        if (!r && !first_failure) first_failure = std::move(r).error();
    }
  }
  // Reached only when every pass found untried ids, so the listing was still changing after the
  // last pass.
  co_return fail_plain("The folder was not emptied: new messages kept arriving while it was emptied");
}

}  // namespace qv::providers
