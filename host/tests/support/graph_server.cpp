/*
 * Serves an in-memory imitation of Graph mail over the test HTTP server. Every request reaches
 * handle through the server's fallback, which logs it and counts it in flight for its bearer
 * token. handle then answers from the first matching scripted fault, else from the intercept, else
 * from carry_out. carry_out checks the token and the "/v1.0/" prefix, then passes decoded path
 * segments and the query map to route. route first tries route_sending for /me, sending, drafts,
 * replies and posted attachments, then serves folders, message pages, single messages and their
 * attachments. All state sits behind m_, which handle does not hold while the intercept runs,
 * because an intercept may call carry_out, and carry_out takes m_ again.
 */
#include "support/graph_server.hpp"

#include <algorithm>

#include "base/util/base64.hpp"
#include "base/util/text.hpp"
#include "oauth/redirect.hpp"

namespace qv::test {

namespace {

// The "k=" prefix makes form decoding read the whole component as one pair's value, so "a%2Fb"
// comes back as "a/b"; an empty result gives an empty string.
std::string decode_component(std::string_view s) {
  // The form decoding the host's encoding of ids is read back with.
  auto pairs = oauth::form_urldecode(std::string("k=") + std::string(s));
  return pairs.empty() ? std::string() : pairs.front().second;
}

// Splitting at '/' happens before each piece is decoded, so an encoded slash inside an id stays in
// one segment. For example, "/me/messages/a%2Fb" gives ["me", "messages", "a/b"]. A trailing slash
// adds an empty last segment: "/me/" gives ["me", ""].
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 1;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    out.push_back(decode_component(path.substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

// A key that appears twice keeps its last value.
std::map<std::string, std::string> query_map(const std::string& q) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : oauth::form_urldecode(q)) out[k] = v;
  return out;
}

// Percent-encodes every byte except letters, digits and "-._*", with uppercase hex, so "a b"
// becomes "a%20b". next_link uses it to write query values back into a URL.
std::string encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

HttpReply json_reply(int status, const json::Value& v) { return HttpReply::json(status, json::to_compact(v)); }

}  // namespace

GraphServer::GraphServer() {
  server_.fallback([this](const HttpRequest& r) { return handle(r); });
}

GraphServer::~GraphServer() = default;

// The "/v1.0" suffix puts that prefix on every path a provider builds, and carry_out requires it.
std::string GraphServer::base_url() const { return server_.base_url() + "/v1.0"; }

void GraphServer::accept_token(const std::string& token) {
  std::lock_guard g(m_);
  tokens_.insert(token);
}

void GraphServer::add_folder(MailFolder f) {
  std::lock_guard g(m_);
  folders_.push_back(std::move(f));
}

void GraphServer::add_message(Message m) {
  std::lock_guard g(m_);
  // Ids come from the same counter as created folders and items, so a test message added without
  // an id gets one such as "msg-4".
  if (m.id.empty()) m.id = "msg-" + std::to_string(next_id_++);
  messages_.push_back(std::move(m));
}

// Returns a copy, so the caller can keep it after the lock is released while other requests change
// the state.
std::optional<GraphServer::Message> GraphServer::message(const std::string& id) const {
  std::lock_guard g(m_);
  for (auto& m : messages_)
    if (m.id == id) return m;
  return std::nullopt;
}

std::vector<std::string> GraphServer::message_ids(const std::string& folder_id) const {
  std::lock_guard g(m_);
  std::vector<std::string> out;
  for (auto& m : messages_)
    if (m.folder_id == folder_id) out.push_back(m.id);
  return out;
}

void GraphServer::set_page_size(size_t n) {
  std::lock_guard g(m_);
  page_size_ = n;
}

void GraphServer::set_new_id_on_move(bool on) {
  std::lock_guard g(m_);
  new_id_on_move_ = on;
}

void GraphServer::set_delay(std::chrono::milliseconds d) {
  std::lock_guard g(m_);
  delay_ = d;
}

void GraphServer::fault(std::string method, std::string path_part, HttpReply reply, int times) {
  std::lock_guard g(m_);
  faults_.push_back({std::move(method), std::move(path_part), std::move(reply), times});
}

void GraphServer::intercept(std::function<std::optional<HttpReply>(const HttpRequest&)> f) {
  std::lock_guard g(m_);
  intercept_ = std::move(f);
}

std::vector<GraphServer::Logged> GraphServer::log() const {
  std::lock_guard g(m_);
  return log_;
}

// Goes through log(), which takes the lock itself; taking m_ here as well would deadlock, because
// std::mutex is not recursive.
std::vector<std::string> GraphServer::lines() const {
  std::vector<std::string> out;
  for (auto& l : log()) out.push_back(l.request.method + " " + l.request.target);
  return out;
}

// A token that never made a request reports 0.
size_t GraphServer::max_in_flight(const std::string& token) const {
  std::lock_guard g(m_);
  auto it = max_in_flight_.find(token);
  return it == max_in_flight_.end() ? 0 : it->second;
}

void GraphServer::set_proxy_addresses(std::optional<json::Value> list) {
  std::lock_guard g(m_);
  proxy_addresses_ = std::move(list);
}

// Paths are decoded the same way handle decodes them before the suffix is compared. A body that is
// not JSON adds null instead of being skipped, so the results line up one-to-one with the matching
// requests.
std::vector<json::Value> GraphServer::bodies(const std::string& method, const std::string& path_suffix) const {
  std::vector<json::Value> out;
  for (auto& l : log()) {
    if (l.request.method != method) continue;
    std::string path = decode_component(l.request.path);
    if (path.size() < path_suffix.size() ||
        path.compare(path.size() - path_suffix.size(), path_suffix.size(), path_suffix) != 0)
      continue;
    auto v = json::parse(l.request.body);
    out.push_back(v ? std::move(v).value() : json::Value(nullptr));
  }
  return out;
}

HttpReply GraphServer::error(int status, const std::string& code, const std::string& message) {
  json::Value v = {{"error", {{"code", code}, {"message", message}}}};
  return json_reply(status, v);
}

HttpReply GraphServer::handle(const HttpRequest& req) {
  std::string auth = req.header("Authorization");
  // Only an exact "Bearer " prefix yields a token. A request without one is still logged and
  // counted, under the empty token.
  std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
  std::string decoded_path = decode_component(req.path);
  HttpReply reply;
  bool scripted = false;
  std::function<std::optional<HttpReply>(const HttpRequest&)> intercept;
  {
    std::lock_guard g(m_);
    // Logging and counting happen before any fault or token check, so rejected and faulted
    // requests also show up in log() and max_in_flight().
    log_.push_back({req, std::chrono::steady_clock::now(), token});
    size_t& n = in_flight_[token];
    ++n;
    max_in_flight_[token] = std::max(max_in_flight_[token], n);
    // Faults are matched in the order they were added: the method must be equal and the decoded
    // path must contain path_part. The first match is used and its count goes down. It is erased
    // when the count reaches zero, so a fault added with times 0 still fires once. The break right
    // after the erase keeps the invalidated iterator from being used.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->method != req.method || decoded_path.find(it->path_part) == std::string::npos) continue;
      reply = it->reply;
      scripted = true;
      if (--it->times <= 0) faults_.erase(it);
      break;
    }
    // The intercept is copied under the lock and called after the lock is released, so it can call
    // carry_out, which locks m_ itself.
    intercept = intercept_;
  }
  if (!scripted && intercept) {
    if (auto r = intercept(req)) {
      reply = std::move(*r);
      scripted = true;
    }
  }
  if (!scripted) reply = carry_out(req);
  {
    std::lock_guard g(m_);
    // A nonzero delay set on the reply itself, such as a scripted slow fault, wins over the
    // server-wide delay.
    if (reply.delay.count() == 0) reply.delay = delay_;
  }
  // Wraps any done callback the reply already has, so the in-flight count drops first and the
  // original callback still runs afterwards. Because the wrapper captures `this`, the server has
  // to outlive every reply it has handed out.
  auto previous = std::move(reply.done);
  reply.done = [this, token, previous] {
    {
      std::lock_guard g(m_);
      --in_flight_[token];
    }
    if (previous) previous();
  };
  return reply;
}

HttpReply GraphServer::carry_out(const HttpRequest& req) {
  // The token is derived again here because intercepts call carry_out directly, without going
  // through handle.
  std::string auth = req.header("Authorization");
  std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
  std::lock_guard g(m_);
  // The token is checked before the path, so a bad token gives 401 even on an unknown path.
  if (tokens_.count(token) == 0) return error(401, "InvalidAuthenticationToken", "Access token validation failure.");
  if (req.path.rfind("/v1.0/", 0) != 0) return error(400, "BadRequest", "Resource not found for the segment.");
  // substr(5) removes "/v1.0" but keeps the leading slash that segments() expects.
  return route(req, segments(req.path.substr(5)), query_map(req.query));
}

// Counts are worked out from the current state on every call. A message counts as unread unless
// its record has isRead set to the boolean true, so a missing or non-boolean isRead counts as
// unread.
json::Value GraphServer::folder_json(const MailFolder& f) const {
  uint32_t children = 0, total = 0, unread = 0;
  for (auto& c : folders_) children += c.parent_id == f.id;
  for (auto& m : messages_) {
    if (m.folder_id != f.id) continue;
    ++total;
    auto r = m.record.find("isRead");
    unread += !(r != m.record.end() && r->is_boolean() && r->get<bool>());
  }
  return {{"id", f.id},
          {"displayName", f.display_name},
          {"parentFolderId", f.parent_id},
          {"childFolderCount", children},
          {"unreadItemCount", unread},
          {"totalItemCount", total}};
}

// isRead and hasAttachments are filled in only when the record lacks them; hasAttachments counts
// only non-inline attachments. $select keeps "id" plus each listed field that exists, so
// "subject,isRead" gives those three keys. Unknown fields are dropped, and spaces are not trimmed,
// so " isRead" would not match. Expanded attachments stay in the answer even when $select does not
// list them.
json::Value GraphServer::message_json(const Message& m, const std::map<std::string, std::string>& query) const {
  json::Value full = m.record;
  full["id"] = m.id;
  full["parentFolderId"] = m.folder_id;
  if (!full.contains("isRead")) full["isRead"] = false;
  bool has_files = std::any_of(m.attachments.begin(), m.attachments.end(), [](auto& a) { return !a.is_inline; });
  if (!full.contains("hasAttachments")) full["hasAttachments"] = has_files;
  if (auto ex = query.find("$expand"); ex != query.end() && ex->second.rfind("attachments", 0) == 0) {
    json::Value list = json::Value::array();
    for (auto& a : m.attachments) list.push_back({{"id", a.id}, {"name", a.name}, {"isInline", a.is_inline}});
    full["attachments"] = list;
  }
  auto sel = query.find("$select");
  if (sel == query.end()) return full;
  json::Value out = json::Value::object();
  out["id"] = m.id;
  // The appended comma lets the loop below also pick up the last field.
  std::string fields = sel->second + ",";
  for (size_t i = 0, j; (j = fields.find(',', i)) != std::string::npos; i = j + 1) {
    std::string f = fields.substr(i, j - i);
    if (full.contains(f)) out[f] = full[f];
  }
  if (full.contains("attachments")) out["attachments"] = full["attachments"];
  return out;
}

// If no folder has that well-known name, the name itself becomes the folder id, so sent mail lands
// in the folder id "sentitems".
std::string GraphServer::well_known_id(const std::string& name) const {
  for (auto& f : folders_)
    if (f.well_known == name) return f.id;
  return name;
}

// Answers nullopt for any path it does not handle, so route goes on to its general routes.
std::optional<HttpReply> GraphServer::route_sending(const HttpRequest& req, const std::vector<std::string>& seg,
                                                    const std::map<std::string, std::string>& query) {
  auto bad_body = [] { return error(400, "ErrorInvalidRequest", "Cannot read the request body."); };
  // Created items get ids with the characters real Graph ids carry ("=",
  // "/", "+", "-"), so a path that does not encode them misses.
  auto new_id = [&](const char* prefix) { return std::string(prefix) + "/" + std::to_string(next_id_++) + "+x="; };
  // Only fileAttachment objects with a string name and strictly valid base64 contentBytes are
  // accepted; anything else gives nullopt. The id is drawn from the counter only after those
  // checks pass. A missing contentType is stored as an empty string, which replaces the struct's
  // default.
  auto attachment_from = [&](const json::Value& a) -> std::optional<Attachment> {
    if (!a.is_object() || a.value("@odata.type", std::string()) != "#microsoft.graph.fileAttachment") return {};
    auto name = a.find("name");
    auto bytes = a.find("contentBytes");
    if (name == a.end() || !name->is_string() || bytes == a.end() || !bytes->is_string()) return {};
    auto decoded = base64_decode_strict(bytes->get<std::string>());
    if (!decoded) return {};
    Attachment out;
    out.id = new_id("AAMkAtt");
    out.name = name->get<std::string>();
    out.content_type = a.value("contentType", std::string());
    out.bytes = std::move(*decoded);
    return out;
  };
  auto accepted = [] {
    HttpReply r;
    r.status = 202;
    return r;
  };

  // displayName is left out whenever any $select is given. proxyAddresses are added whenever they
  // are set, whatever is selected.
  if (seg.size() == 1 && seg[0] == "me" && req.method == "GET") {
    json::Value me = {{"id", "user-1"}};
    if (query.count("$select") == 0) me["displayName"] = "Test User";
    if (proxy_addresses_) me["proxyAddresses"] = *proxy_addresses_;
    return json_reply(200, me);
  }
  if (seg.size() < 2 || seg[0] != "me") return std::nullopt;
  // The body is parsed once here, and each route below checks the shape it needs.
  const auto body = json::parse(req.body);

  if (seg.size() == 2 && seg[1] == "sendMail" && req.method == "POST") {
    // Every attachment is decoded before anything is stored, so one bad attachment rejects the
    // whole request and leaves no message behind. Decoded attachments are moved out of the record
    // into the message's attachment list. The 202 answer has no body.
    if (!body || !body->is_object() || !body->contains("message") || !(*body)["message"].is_object()) return bad_body();
    Message m;
    m.id = new_id("AAMkSent");
    m.folder_id = well_known_id("sentitems");
    m.record = (*body)["message"];
    if (m.record.contains("attachments")) {
      for (auto& a : m.record["attachments"]) {
        auto att = attachment_from(a);
        if (!att) return bad_body();
        m.attachments.push_back(std::move(*att));
      }
      m.record.erase("attachments");
    }
    m.record["isDraft"] = false;
    messages_.push_back(std::move(m));
    return accepted();
  }
  // The draft's answer comes from message_json with no query, so it holds the whole record and the
  // new id.
  if (seg.size() == 2 && seg[1] == "messages" && req.method == "POST") {
    if (!body || !body->is_object()) return bad_body();
    Message m;
    m.id = new_id("AAMkDraft");
    m.folder_id = well_known_id("drafts");
    m.record = *body;
    m.record["isDraft"] = true;
    messages_.push_back(m);
    return json_reply(201, message_json(m, {}));
  }
  // What remains here acts on an existing message: /me/messages/{id}/...
  if (seg.size() < 4 || seg[1] != "messages") return std::nullopt;
  auto find = [&](const std::string& id) -> Message* {
    for (auto& m : messages_)
      if (m.id == id) return &m;
    return nullptr;
  };
  Message* m = find(seg[2]);
  if (!m) return std::nullopt;  // the general routes answer "not found"

  if (seg.size() == 4 && seg[3] == "createReply" && req.method == "POST") {
    if (!body || !body->is_object()) return bad_body();
    // The new draft answers the sender and carries the original's thread.
    Message r;
    r.id = new_id("AAMkReply");
    r.folder_id = well_known_id("drafts");
    // The prefix is added even when the subject already has one, so "RE: Hi" becomes "RE: RE: Hi".
    // The original's "from" object is copied as-is as the only recipient.
    r.record["subject"] = "RE: " + m->record.value("subject", std::string());
    r.record["toRecipients"] = json::Value::array();
    if (m->record.contains("from")) r.record["toRecipients"].push_back(m->record["from"]);
    if (m->record.contains("conversationId")) r.record["conversationId"] = m->record["conversationId"];
    r.record["replyToId"] = m->id;
    // The body's "message" properties are set on the new draft.
    if (auto given = body->find("message"); given != body->end() && given->is_object())
      for (auto it = given->begin(); it != given->end(); ++it) r.record[it.key()] = it.value();
    r.record["isDraft"] = true;
    messages_.push_back(r);
    return json_reply(201, message_json(r, {}));
  }
  if (seg.size() == 4 && seg[3] == "send" && req.method == "POST") {
    // A message whose record lacks isDraft counts as not a draft. Sending keeps the message's id
    // and only changes its folder and flag.
    if (!m->record.value("isDraft", false)) return error(400, "ErrorInvalidOperation", "Only drafts can be sent.");
    m->folder_id = well_known_id("sentitems");
    m->record["isDraft"] = false;
    return accepted();
  }
  // The answer's size is the length of the decoded bytes, not of the base64 text.
  if (seg.size() == 4 && seg[3] == "attachments" && req.method == "POST") {
    if (!body) return bad_body();
    auto att = attachment_from(*body);
    if (!att) return error(400, "ErrorInvalidRequest", "The attachment is not a valid file attachment.");
    json::Value answer = {
        {"id", att->id}, {"name", att->name}, {"contentType", att->content_type}, {"size", att->bytes.size()}};
    m->attachments.push_back(std::move(*att));
    return json_reply(201, answer);
  }
  if (seg.size() == 5 && seg[3] == "attachments" && req.method == "DELETE") {
    auto& list = m->attachments;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& a) { return a.id == seg[4]; });
    if (it == list.end()) return error(404, "ErrorItemNotFound", "The specified object was not found in the store.");
    list.erase(it);
    HttpReply r;
    r.status = 204;
    return r;
  }
  return std::nullopt;
}

HttpReply GraphServer::route(const HttpRequest& req, const std::vector<std::string>& seg,
                             const std::map<std::string, std::string>& query) {
  // Answers are built in a fixed order: sending routes first, then folders, then single messages,
  // and anything left gives 400.
  auto not_found = [] { return error(404, "ErrorItemNotFound", "The specified object was not found in the store."); };
  auto top_of = [&](size_t fallback) {
    auto t = query.find("$top");
    size_t n = t == query.end() ? fallback : std::stoul(t->second);
    return n;
  };
  auto skip_of = [&] {
    auto s = query.find("$skip");
    return s == query.end() ? size_t{0} : std::stoul(s->second);
  };
  // Rebuilds the query from the map, sorted by key, with values re-encoded and any old $skip
  // replaced by the new one. For example, with $top=2 the first page links to
  // "...?$top=2&$skip=2".
  auto next_link = [&](size_t skip) {
    std::string q;
    for (auto& [k, v] : query) {
      if (k == "$skip") continue;
      q += (q.empty() ? "" : "&") + k + "=" + encode(v);
    }
    return server_.base_url() + req.path + "?" + q + "&$skip=" + std::to_string(skip);
  };
  // A folder by id, or by its well-known name ("inbox"), as Graph takes either in a path.
  auto find_folder = [&](const std::string& id) -> const MailFolder* {
    for (auto& f : folders_)
      if (f.id == id) return &f;
    for (auto& f : folders_)
      if (!f.well_known.empty() && f.well_known == id) return &f;
    return nullptr;
  };
  auto find_message = [&](const std::string& id) -> Message* {
    for (auto& m : messages_)
      if (m.id == id) return &m;
    return nullptr;
  };
  // A missing displayName gives 400, and a name already used under the same parent gives 409;
  // names are compared exactly. A new folder gets an id such as "folder-7" and no well-known name.
  auto create_folder = [&](const std::string& parent) {
    auto body = json::parse(req.body);
    if (!body || !body->contains("displayName")) return error(400, "ErrorInvalidRequest", "displayName is missing.");
    MailFolder f{"folder-" + std::to_string(next_id_++), (*body)["displayName"].get<std::string>(), parent, ""};
    for (auto& other : folders_)
      if (other.parent_id == parent && other.display_name == f.display_name)
        return error(409, "ErrorFolderExists", "A folder with the specified name already exists.");
    folders_.push_back(f);
    return json_reply(201, folder_json(f));
  };
  // Children are listed in the order they were added. The page size is the smaller of $top
  // (default 10) and page_size_. With 25 children and no $top, skip 0 gives items 0 to 9 and a
  // link with skip 10, while skip 20 gives items 20 to 24 and no link.
  auto folder_page = [&](const std::string& parent) {
    std::vector<const MailFolder*> list;
    for (auto& f : folders_)
      if (f.parent_id == parent) list.push_back(&f);
    size_t skip = skip_of(), top = std::min(top_of(10), page_size_);
    json::Value value = json::Value::array();
    for (size_t i = skip; i < list.size() && i < skip + top; ++i) value.push_back(folder_json(*list[i]));
    json::Value page = {{"value", value}};
    if (skip + top < list.size()) page["@odata.nextLink"] = next_link(skip + top);
    return json_reply(200, page);
  };

  if (auto r = route_sending(req, seg, query)) return std::move(*r);
  if (seg.size() < 2 || seg[0] != "me") return error(400, "BadRequest", "Unsupported segment.");
  if (seg[1] == "mailFolders") {
    if (seg.size() == 2) {
      if (req.method == "POST") return create_folder("");
      return folder_page("");
    }
    // A well-known name such as "inbox" is turned into that folder's id. An unknown segment is
    // kept as given so that the checks below answer 404.
    const std::string fid = find_folder(seg[2]) ? find_folder(seg[2])->id : seg[2];
    if (seg.size() == 3) {
      if (auto f = find_folder(fid)) return json_reply(200, folder_json(*f));
      return error(404, "ErrorFolderNotFound", "The specified folder could not be found in the store.");
    }
    if (!find_folder(fid))
      return error(404, "ErrorFolderNotFound", "The specified folder could not be found in the store.");
    if (seg[3] == "childFolders") {
      if (req.method == "POST") return create_folder(fid);
      return folder_page(fid);
    }
    if (seg[3] == "messages") {
      // The sort compares receivedDateTime strings, so ISO timestamps come out newest first. Ties
      // keep the order messages were added, and messages without a date sort last. Filtering, then
      // search, then paging are applied to the sorted list.
      std::vector<const Message*> list;
      for (auto& m : messages_)
        if (m.folder_id == fid) list.push_back(&m);
      std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) {
        auto da = a->record.value("receivedDateTime", std::string());
        auto db = b->record.value("receivedDateTime", std::string());
        return da > db;
      });
      if (auto f = query.find("$filter"); f != query.end()) {
        // The two filters the host sends: internetMessageId eq '<id>', and
        // singleValueExtendedProperties/Any(ep: ep/id eq '<id>' and
        // ep/value eq '<value>'); a quote in a value doubled.
        const std::string& expr = f->second;
        // `at` is the parse cursor. word() consumes an exact text and literal() reads a quoted
        // string, turning a doubled quote into one, so 'O''Brien' gives O'Brien. An unterminated
        // literal gives nullopt.
        size_t at = 0;
        auto word = [&](const std::string& w) {
          if (expr.compare(at, w.size(), w) != 0) return false;
          at += w.size();
          return true;
        };
        auto literal = [&]() -> std::optional<std::string> {
          if (!word("'")) return std::nullopt;
          std::string out;
          for (; at < expr.size(); ++at) {
            if (expr[at] != '\'') {
              out += expr[at];
            } else if (at + 1 < expr.size() && expr[at + 1] == '\'') {
              // Adds one quote and steps past the first quote; the loop's ++at then skips the
              // second.
              out += expr[at++];
            } else {
              ++at;
              return out;
            }
          }
          return std::nullopt;
        };
        // keep stays empty for any other expression or for trailing text after a known one, and
        // that answers 400.
        std::function<bool(const Message&)> keep;
        if (word("internetMessageId eq ")) {
          if (auto wanted = literal(); wanted && at == expr.size())
            keep = [w = *wanted](const Message& m) { return m.record.value("internetMessageId", std::string()) == w; };
        } else if (word("singleValueExtendedProperties/Any(ep: ep/id eq ")) {
          auto id = literal();
          auto value = id && word(" and ep/value eq ") ? literal() : std::nullopt;
          if (value && word(")") && at == expr.size())
            keep = [id = *id, value = *value](const Message& m) {
              auto props = m.record.find("singleValueExtendedProperties");
              if (props == m.record.end() || !props->is_array()) return false;
              for (const auto& p : *props)
                if (p.is_object() && p.value("id", std::string()) == id && p.value("value", std::string()) == value)
                  return true;
              return false;
            };
        }
        if (!keep) return error(400, "BadRequest", "Invalid filter clause.");
        std::vector<const Message*> hits;
        for (auto* m : list)
          if (keep(*m)) hits.push_back(m);
        list = hits;
      }
      // Quotes are removed and the text is lowercased, then the whole phrase must appear in the
      // lowercased subject plus bodyPreview. The words are not matched one by one, so "\"Quarterly
      // Report\"" looks for "quarterly report".
      if (auto s = query.find("$search"); s != query.end()) {
        std::string words = s->second;
        words.erase(std::remove(words.begin(), words.end(), '"'), words.end());
        words = text::to_lower_ascii(words);
        std::vector<const Message*> hits;
        for (auto* m : list) {
          std::string hay = text::to_lower_ascii(m->record.value("subject", std::string()) + " " +
                                                 m->record.value("bodyPreview", std::string()));
          if (hay.find(words) != std::string::npos) hits.push_back(m);
        }
        list = hits;
      }
      size_t skip = skip_of(), top = std::min(top_of(10), page_size_);
      json::Value value = json::Value::array();
      for (size_t i = skip; i < list.size() && i < skip + top; ++i) value.push_back(message_json(*list[i], query));
      json::Value page = json::Value::object();
      // The count covers the list after filter and search but before paging.
      if (query.count("$count") && query.at("$count") == "true") page["@odata.count"] = list.size();
      page["value"] = value;
      if (skip + top < list.size()) page["@odata.nextLink"] = next_link(skip + top);
      return json_reply(200, page);
    }
    return not_found();
  }
  if (seg[1] == "messages" && seg.size() >= 3) {
    Message* m = find_message(seg[2]);
    if (!m) return not_found();
    if (seg.size() == 3) {
      if (req.method == "GET") return json_reply(200, message_json(*m, query));
      if (req.method == "DELETE") {
        // The id is copied first because remove_if and erase move elements around, so `m` can no
        // longer be relied on.
        std::string id = m->id;
        messages_.erase(std::remove_if(messages_.begin(), messages_.end(), [&](auto& x) { return x.id == id; }),
                        messages_.end());
        HttpReply r;
        r.status = 204;
        return r;
      }
      if (req.method == "PATCH") {
        auto body = json::parse(req.body);
        if (!body || !body->is_object()) return error(400, "ErrorInvalidRequest", "Cannot read the request body.");
        // Top-level properties are merged into the record. Patching "id" or "parentFolderId"
        // changes nothing in answers, because message_json overwrites both from the struct.
        for (auto it = body->begin(); it != body->end(); ++it) m->record[it.key()] = it.value();
        return json_reply(200, message_json(*m, {}));
      }
    }
    if (seg.size() == 4 && seg[3] == "$value" && req.method == "GET") {
      HttpReply r;
      r.headers = {{"Content-Type", "text/plain"}};
      r.body = m->mime;
      return r;
    }
    // destinationId may be a folder id or a well-known name, since find_folder accepts both. With
    // new_id_on_move_ set, the message gets a new id such as "AAMkMoved/9+x=", and the 201 answer
    // carries it.
    if (seg.size() == 4 && seg[3] == "move" && req.method == "POST") {
      auto body = json::parse(req.body);
      if (!body || !body->contains("destinationId"))
        return error(400, "ErrorInvalidRequest", "destinationId is missing.");
      std::string dest = (*body)["destinationId"].get<std::string>();
      if (!find_folder(dest))
        return error(404, "ErrorFolderNotFound", "The specified folder could not be found in the store.");
      m->folder_id = dest;
      if (new_id_on_move_) m->id = "AAMkMoved/" + std::to_string(next_id_++) + "+x=";
      return json_reply(201, message_json(*m, {}));
    }
    if (seg.size() >= 4 && seg[3] == "attachments" && req.method == "GET") {
      auto entry = [](const Attachment& a) {
        return json::Value{{"id", a.id},
                           {"name", a.name},
                           {"size", a.bytes.size()},
                           {"contentType", a.content_type},
                           {"isInline", a.is_inline}};
      };
      if (seg.size() == 4) {
        json::Value value = json::Value::array();
        for (auto& a : m->attachments) value.push_back(entry(a));
        return json_reply(200, {{"value", value}});
      }
      for (auto& a : m->attachments) {
        if (a.id != seg[4]) continue;
        if (seg.size() == 6 && seg[5] == "$value") {
          HttpReply r;
          r.headers = {{"Content-Type", a.item ? "text/plain" : a.content_type}};
          r.body = a.bytes;
          return r;
        }
        // Any longer path other than ".../$value" stops the search and ends in not found.
        if (seg.size() != 5) break;
        json::Value v = entry(a);
        v["contentId"] = a.content_id;
        // Item attachments leave out contentBytes; their MIME is served only through "/$value",
        // with type text/plain.
        if (a.item) {
          v["@odata.type"] = "#microsoft.graph.itemAttachment";
        } else {
          v["@odata.type"] = "#microsoft.graph.fileAttachment";
          v["contentBytes"] = base64_encode(a.bytes);
        }
        return json_reply(200, v);
      }
      return not_found();
    }
  }
  return error(400, "BadRequest", "Unsupported request.");
}

}  // namespace qv::test
