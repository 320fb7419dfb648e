// A local Microsoft Graph for tests: keeps mail folders, messages and their
// attachments as state and answers the v1.0 mail paths the host uses
// (folder pages and child folders, well-known folders, message pages with
// $select/$expand/$orderby/$top/$skip/$count/$search, messages, attachments
// and their $value, $value, PATCH, move, DELETE, folder creation, a folder's messages filtered by
// internetMessageId or by a single-value extended property), the sending
// paths (sendMail, createReply with the new draft's properties, drafts by
// POST /me/messages, file attachments posted and
// deleted, send) and the signed-in user's proxyAddresses.
//
// Sent messages land in the folder with the well-known name "sentitems",
// drafts in "drafts" (the literal ids "sentitems" and "drafts" when no such
// folder was added). Request bodies are kept in the log.
//
// Every request is logged with its arrival time; requests in flight are
// counted per bearer token (one token per account) from arrival until the
// answer is written. Faults are scripted per method and path: throttling
// answers with any Retry-After, broken JSON, slow or hanging answers.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "support/http_server.hpp"

namespace qv::test {

class GraphServer {
 public:
  struct Attachment {
    std::string id;
    std::string name;
    std::string content_type = "application/octet-stream";
    std::string content_id;
    bool is_inline = false;
    std::string bytes;
    // An item attachment (an attached message, event or contact): its
    // record carries no contentBytes, and "/$value" answers the item's MIME
    // (`bytes`), as Graph documents it.
    bool item = false;
  };
  struct MailFolder {
    std::string id;
    std::string display_name;
    std::string parent_id;   // empty: top level
    std::string well_known;  // "inbox", "sentitems", ... or empty
  };
  struct Message {
    std::string id;
    std::string folder_id;
    // Graph members (subject, from, receivedDateTime, body, ...); "id" and
    // "parentFolderId" are filled in by the server.
    json::Value record = json::Value::object();
    std::vector<Attachment> attachments;
    std::string mime;  // the "/$value" source
  };
  struct Logged {
    HttpRequest request;
    std::chrono::steady_clock::time_point at;
    std::string token;
  };

  GraphServer();
  ~GraphServer();

  // "http://127.0.0.1:{port}/v1.0"
  std::string base_url() const;
  // Requests must carry "Authorization: Bearer {token}" of an accepted token.
  void accept_token(const std::string& token);

  void add_folder(MailFolder f);
  void add_message(Message m);
  std::optional<Message> message(const std::string& id) const;
  std::vector<std::string> message_ids(const std::string& folder_id) const;

  // The user's proxyAddresses, as GET /me?$select=proxyAddresses answers
  // them; none (the default) leaves the member out of the answer.
  void set_proxy_addresses(std::optional<json::Value> list);

  // The request bodies, decoded as JSON (null when a body is not JSON), of
  // the logged requests with that method whose decoded path ends with
  // `path_suffix`.
  std::vector<json::Value> bodies(const std::string& method, const std::string& path_suffix) const;

  // Largest page the server hands out for folder and id pages; a larger
  // $top is cut to it and a next-page link given.
  void set_page_size(size_t n);
  // As Graph does, a moved message gets a new id (answered by the move);
  // off by default, where a test follows a message by its first id.
  void set_new_id_on_move(bool on);
  // Every answer waits this long before it is written.
  void set_delay(std::chrono::milliseconds d);

  // The next `times` requests whose method matches and whose decoded path
  // contains `path_part` get `reply` instead of their normal answer.
  void fault(std::string method, std::string path_part, HttpReply reply, int times = 1);
  // Full control: answers a request before the state does, when it returns one.
  void intercept(std::function<std::optional<HttpReply>(const HttpRequest&)> f);
  // What the state answers the request, its change made: for an intercept
  // that carries a request out and then spoils the answer (a gateway that
  // times out after the work is done, an answer that trickles).
  HttpReply carry_out(const HttpRequest& req);

  std::vector<Logged> log() const;
  // "METHOD target" of every request, in arrival order.
  std::vector<std::string> lines() const;
  size_t max_in_flight(const std::string& token) const;
  // The HTTP server underneath, for its transport settings (kept-alive
  // connections, a slow reader).
  HttpServer& http() { return server_; }

  // {"error": {"code", "message"}}
  static HttpReply error(int status, const std::string& code, const std::string& message);

 private:
  HttpReply handle(const HttpRequest& req);
  HttpReply route(const HttpRequest& req, const std::vector<std::string>& seg,
                  const std::map<std::string, std::string>& query);
  json::Value folder_json(const MailFolder& f) const;
  json::Value message_json(const Message& m, const std::map<std::string, std::string>& query) const;
  std::string well_known_id(const std::string& name) const;
  std::optional<HttpReply> route_sending(const HttpRequest& req, const std::vector<std::string>& seg,
                                         const std::map<std::string, std::string>& query);

  mutable std::mutex m_;
  std::set<std::string> tokens_;
  std::vector<MailFolder> folders_;
  std::vector<Message> messages_;
  size_t page_size_ = 1000;
  bool new_id_on_move_ = false;
  std::chrono::milliseconds delay_{0};
  struct Fault {
    std::string method, path_part;
    HttpReply reply;
    int times;
  };
  std::vector<Fault> faults_;
  std::function<std::optional<HttpReply>(const HttpRequest&)> intercept_;
  std::vector<Logged> log_;
  std::map<std::string, size_t> in_flight_, max_in_flight_;
  size_t next_id_ = 1;
  std::optional<json::Value> proxy_addresses_;
  // Last member: stopped first, while the state above is still there.
  HttpServer server_;
};

}  // namespace qv::test
