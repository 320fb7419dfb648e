// An HTTP client on libcurl, driven through curl's multi-socket interface on
// the task runtime: no thread of its own, no blocking call. https and http
// only, a bounded number of redirects and a time limit per request.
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

namespace qv::net::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Zero: the client's default limit.
  std::chrono::milliseconds timeout{0};
  // A body longer than this fails the request ("request or response body
  // error"); zero: no cap.
  size_t max_body = 0;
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

  // "error sending request for url (http://127.0.0.1:1/)" and the like.
  std::string text() const;
  AppError to_app_error() const { return AppError::http(text()); }
};

struct ClientOptions {
  std::string user_agent;  // empty: none sent
  // Applies to every request that sets no limit of its own, so no request
  // waits forever by omission; zero: none.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  long max_redirects = 10;
  // The schemes a request and a redirect may use.
  bool allow_http = true;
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
