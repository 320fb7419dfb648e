// An HTTP client on libcurl, driven through curl's multi-socket interface on
// the task runtime: no thread of its own, no blocking call; names are
// looked up by the host's own abandonable lookup and handed to curl as
// addresses (net/http/route.hpp). https and http only, a bounded number of
// redirects, a time limit per request and, for large transfers, a limit on
// silence instead.
//
// Graph, the token endpoint, contacts, logos and AI all use it; its errors
// read like "error sending request for url (https://host/path)".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "net/dns/lookup_share.hpp"

namespace qv::net::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // The limit on the whole exchange. Zero: the client's default limit.
  std::chrono::milliseconds timeout{0};
  // The limit on silence: the request fails once this long has passed
  // without a byte sent or received (connecting included), however long the
  // whole transfer takes. Zero: the client's default.
  std::chrono::milliseconds silence{0};
  // The limit on the response head: the request fails when its final head
  // has not arrived this long after the request went out whole (a body's
  // upload is bounded by the limits above), however steadily its header
  // lines trickle in. Zero: none beyond the limits above.
  std::chrono::milliseconds head_timeout{0};
  // A body longer than this fails the request ("request or response body
  // error"); a declared Content-Length above it fails as soon as the head is
  // in, before any of the body is read. Zero: no cap.
  size_t max_body = 0;
  // Reading stops once the body holds this many bytes or more (the chunk that
  // crosses the mark stays whole), and the response carries what came. A
  // body that breaks off before that mark and before its declared end (its
  // Content-Length, its last chunk), or stalls, still fails ("request or
  // response body error"): it is not the answer the server meant. Zero: the
  // whole body or an error.
  size_t read_until = 0;
  // Whether the request may go out again should a kept-alive connection
  // turn out closed before any answer. Unset: as its method says (GET, HEAD,
  // PUT, DELETE and OPTIONS may). One that may not gets a connection of its
  // own, so that nothing underneath sends it twice.
  std::optional<bool> repeatable;
  // Called once, with the final status, when the response head has arrived
  // (before the body is read). Runs on the client's strand.
  std::function<void(int status)> on_head;
};

struct Response {
  int status = 0;
  std::string url;  // the final URL after redirects
  Headers headers;  // the final response's header fields, names as sent
  std::string body;

  // The first field of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  bool success() const { return status >= 200 && status < 300; }
};

// A failure of the client, by kind; `text()` is its message.
struct HttpError {
  enum class Kind { Builder, Request, Redirect, Status, Body, Decode, Upgrade };
  Kind kind = Kind::Request;
  std::string url;  // empty when the failure concerns no request
  int status = 0;   // for Kind::Status
  // The cause, for callers that tell an unreachable server from the rest:
  // name resolution, TCP or TLS set-up failed; or a time limit ran out.
  bool connect = false;
  bool timed_out = false;
  // Some of the request went out before the failure, so the server may have
  // acted on it although no answer came.
  bool sent = false;

  // "error sending request for url (http://127.0.0.1:1/)" and the like.
  std::string text() const;
  AppError to_app_error() const { return AppError::http(text()); }
};

struct ClientOptions {
  std::string user_agent;  // empty: none sent
  // Applies to every request that sets no limit of its own, so no request
  // waits forever by omission; zero: none.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // The silence limit of every request that sets none of its own; zero: none.
  std::chrono::milliseconds silence{0};
  long max_redirects = 10;
  // The schemes a request and a redirect may use.
  bool allow_http = true;
  // Refuses, when each connection is opened (so after every redirect and
  // whatever a name resolves to), addresses that are not public: loopback,
  // private, link-local and unspecified ones. Behind a proxy the target's
  // own addresses are judged, looked up before the request; the proxy's
  // are not.
  bool public_addresses_only = false;
  // Loopback endpoints ("127.0.0.1:4431") that `public_addresses_only` still
  // lets through. Only test fixtures fill this in, by constructing a client.
  std::vector<std::string> admitted_endpoints;
  // curl's CONNECT_TO entries ("host:port:connect-host:connect-port"): where
  // a host and port are really reached (tests send named hosts to loopback).
  std::vector<std::string> connect_to;
  // Trust anchors (a PEM bundle) instead of the system's; unset: the system's.
  std::optional<std::string> ca_file;
  // Whose work the client's name lookups serve: a client that works for
  // strangers' mail takes lookup threads of their share only.
  dns::LookupShare lookups = dns::LookupShare::Own;
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  static std::shared_ptr<Client> create(asio::any_io_executor ex, ClientOptions options = {});
  ~Client();

  // Sends the request and reads the whole response. A status of 400 and up
  // is a response, not an error: see `error_for_status`.
  Task<Expected<Response, HttpError>> send(Request request);

  const ClientOptions& options() const { return options_; }

  struct Impl;

 private:
  Client(asio::any_io_executor ex, ClientOptions options);
  ClientOptions options_;
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<const void> policy_;  // the connect checks, shared with running transfers
};

// The status error of a 4xx/5xx response, or nothing.
std::optional<HttpError> error_for_status(const Response& r);

// "404 Not Found": a status code with its canonical reason phrase.
std::string status_text(int status);

// The URL in its normalised form ("http://h:1" gives "http://h:1/"); the
// input unchanged when it does not parse.
std::string normalise_url(const std::string& url);

// application/x-www-form-urlencoded: the pairs in order, '&'-joined, space as
// '+', every byte but ASCII alphanumerics and "*-._" percent-encoded.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string form_urlencode_component(std::string_view s);

}  // namespace qv::net::http
