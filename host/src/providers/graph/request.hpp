// The Graph request layer. Every Graph request of a Microsoft account's mail
// operations goes through `graph_send`: a fresh copy of the prepared request
// per attempt, at most four requests of the account in flight, the account's
// current access token, time limits on the head and on the whole request,
// throttling waited out (429, 503 and 504, honouring Retry-After; 504 only
// for a request that is safe to repeat), and every failure turned into an
// AppError.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "net/http/client.hpp"
#include "providers/graph/graph_provider.hpp"

namespace qv::providers {

// An id (message, folder, attachment) written into a path: the
// application/x-www-form-urlencoded serialisation of its UTF-8 bytes, so it
// stays one path segment ("/" is %2F, "+" is %2B, a space is "+").
std::string encode_graph_id(std::string_view id);

// The provider's Graph endpoint followed by `path` (which begins "/me").
std::string graph_url(const GraphProvider& p, std::string_view path);

// What a POST without a text of its own says when its outcome is unknown.
inline constexpr const char* kMayHaveHappened = "The server did not confirm the request; it may have been carried out.";

// A request prepared for `graph_send`; copied for every attempt.
struct GraphRequest {
  std::string method = "GET";
  std::string url;
  net::http::Headers headers;
  std::string body;
  // A POST makes, moves or sends something, so it is not safe to repeat: a
  // 504, or a connection lost or a time limit reached after it went out,
  // leaves its outcome unknown, and it fails with this text instead of being
  // sent again (429 and 503 say the service did not carry it out, and are
  // still retried). Other methods are safe to repeat and ignore it.
  const char* unconfirmed = kMayHaveHappened;
};

// A request whose body is `body` written compactly, with the content type
// application/json. Build objects with their members in ascending order of
// their names.
GraphRequest graph_json_request(std::string method, std::string url, const json::Value& body);

// The response of a 2xx status, or the error:
//   "request can't be retried"            the request cannot be sent (a URL that does not parse)
//   the token holder's error              unchanged
//   Http                                  connection, TLS or protocol failure, or a time limit
//   "Microsoft is limiting requests ..."  a fifth 429
//   request.unconfirmed                   a POST's 504, or its connection lost or time limit
//                                         reached after some of it went out
//   "Microsoft Graph ({status}): {msg}"   any other non-2xx status
Task<Result<net::http::Response>> graph_send(GraphProvider& p, GraphRequest request);

// A GET of `url` through `graph_send`, its body decoded as JSON; a body that
// does not decode is Http "error decoding response body for url (...)".
Task<Result<json::Value>> graph_get_json(GraphProvider& p, std::string url);
// Any request through `graph_send`, its answer decoded as `graph_get_json` does.
Task<Result<json::Value>> graph_send_json(GraphProvider& p, GraphRequest request);

// The response's body decoded as JSON; a body that does not decode is Http
// "error decoding response body for url (...)".
Result<json::Value> graph_json_body(const net::http::Response& r);

// The text of a non-2xx, non-throttling failure.
std::string graph_status_error(int status, const std::string& body);

// A next-page link handed over by Graph is followed only when it stays on
// the origin (scheme, host, port) of the provider's Graph endpoint. A link
// that does not parse passes here and fails in `graph_send`.
Result<void> check_next_link(const GraphProvider& p, std::string_view link);

// The plain messages of the page loops' bounds.
inline constexpr const char* kForeignNextLink = "Microsoft Graph sent a next-page link to another address.";
inline constexpr const char* kTooManyPages = "Microsoft Graph sent more pages than this folder can have.";

// The bounds of one listing's page loop: at most `settings.max_pages` pages
// read, next-page links on the Graph origin only, and no link followed twice
// (a link back to a page already read would list it again, forever).
class PageBounds {
 public:
  explicit PageBounds(const GraphProvider& p) : p_(p) {}
  // Counts one more page to read; kTooManyPages past the bound.
  Result<void> count_page();
  // Accepts a next-page link to follow: kForeignNextLink or kTooManyPages.
  Result<void> follow(const std::string& link);

 private:
  const GraphProvider& p_;
  uint32_t pages_ = 0;
  std::set<std::string> seen_;
};

}  // namespace qv::providers
