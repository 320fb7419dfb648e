/*
 * Sends every Graph request through one retrying loop. graph_send copies the prepared GraphRequest
 * for each attempt, takes a permit from the provider's limiter, adds the current bearer token, and
 * waits out 429, 503 and 504 answers before trying again. The JSON helpers build on graph_send,
 * and graph_status_error words the failures that remain. PageBounds keeps per-listing state, a
 * page count and the set of links followed, and checks each link's origin against the provider's
 * base URL.
 */
#include "providers/graph/request.hpp"

#include <curl/curl.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/util/text.hpp"
#include "providers/graph/retry_after.hpp"

namespace qv::providers {

namespace {

// Attempts 0 to 3 may be followed by a retry; attempt 4 returns whatever it gets.
constexpr uint32_t kMaxAttempt = 4;  // a call makes at most five requests
constexpr const char* kLimiting =
    "Microsoft is limiting requests for this mailbox right now. Please try again in a minute.";

// True when libcurl's URL parser accepts the whole string; the handle is freed on both paths.
bool url_parses(const std::string& url) {
  CURLU* h = curl_url();
  bool ok = curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(h);
  return ok;
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  CURLU* h = curl_url();
  std::optional<Origin> out;
  if (curl_url_set(h, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    auto part = [&](CURLUPart which, unsigned flags) -> std::string {
      char* s = nullptr;
      std::string r;
      if (curl_url_get(h, which, &s, flags) == CURLUE_OK && s) r = s;
      curl_free(s);
      return r;
    };
    out = Origin{text::to_lower_ascii(part(CURLUPART_SCHEME, 0)), text::to_lower_ascii(part(CURLUPART_HOST, 0)),
                 part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  }
  curl_url_cleanup(h);
  return out;
}

// The wait's error is redirected into ec and ignored, so a cancelled timer ends the sleep instead
// of throwing.
Task<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_after(d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace

std::string encode_graph_id(std::string_view id) { return net::http::form_urlencode_component(id); }

std::string graph_url(const GraphProvider& p, std::string_view path) { return p.settings.base + std::string(path); }

GraphRequest graph_json_request(std::string method, std::string url, const json::Value& body) {
  GraphRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = {{"Content-Type", "application/json"}};
  r.body = json::to_compact(body);
  return r;
}

std::string graph_status_error(int status, const std::string& body) {
  std::string head = net::http::status_text(status);
  if (head.find(' ') == std::string::npos) head += " <unknown status code>";
  std::string message = "request failed";
  // The service's own wording is used only from a JSON object shaped {"error":{"message":"..."}};
  // any other body leaves "request failed".
  auto v = json::parse(body);
  if (v && v->is_object()) {
    auto e = v->find("error");
    if (e != v->end() && e->is_object()) {
      auto m = e->find("message");
      if (m != e->end() && m->is_string()) message = m->get<std::string>();
    }
  }
  return "Microsoft Graph (" + head + "): " + message;
}

Task<Result<net::http::Response>> graph_send(GraphProvider& p, GraphRequest request) {
  auto ex = co_await asio::this_coro::executor;
  auto client = p.http(ex);
  // A request that cannot be sent as it stands is refused before anything goes out.
  if (!url_parses(request.url)) co_return fail_plain("request can't be retried");
  // Only POST is treated as unsafe to repeat; the same flag goes to the HTTP client as
  // copy.repeatable.
  const bool repeatable = request.method != "POST";
  for (uint32_t attempt = 0;; ++attempt) {
    // The copy this attempt sends.
    net::http::Request copy;
    copy.method = request.method;
    copy.url = request.url;
    copy.headers = request.headers;
    copy.body = request.body;
    copy.silence = p.settings.timing.silence;
    copy.head_timeout = p.settings.timing.head;
    copy.timeout = p.settings.timing.request;
    copy.repeatable = repeatable;

    // The permit covers the token fetch too, so a refresh runs inside it.
    auto permit = std::make_shared<Semaphore::Permit>(co_await p.limiter.acquire());
    // Checked on every attempt, after the permit is taken, so a provider without a token holder
    // fails with an auth error and no request goes out.
    if (!p.tokens) co_return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
    auto token = co_await p.tokens->access_token();
    if (!token) co_return fail(std::move(token).error());
    copy.headers.emplace_back("Authorization", "Bearer " + *token);
    // Given back as soon as the response head arrives: reading the body, the
    // retry waits and the caller's further work hold no permit.
    copy.on_head = [permit](int) { permit->release(); };
    auto sent = co_await client->send(std::move(copy));
    // Also released once the send returns, whether or not a head arrived.
    permit->release();
    if (!sent) {
      // For a POST, a failure after bytes went out but not while connecting leaves the outcome
      // unknown, so it reports request.unconfirmed rather than the transport error.
      if (!repeatable && sent.error().sent && !sent.error().connect) co_return fail_plain(request.unconfirmed);
      co_return fail(sent.error().to_app_error());
    }
    net::http::Response resp = std::move(sent).value();

    if (resp.success()) co_return resp;
    // A gateway that gave up waiting says nothing of what the service did.
    if (resp.status == 504 && !repeatable) co_return fail_plain(request.unconfirmed);
    // A 504 reaching here belongs to a repeatable method, since a POST's 504 has already returned.
    bool throttled = resp.status == 429 || resp.status == 503 || resp.status == 504;
    if (throttled && attempt < kMaxAttempt) {
      auto header = resp.header("Retry-After");
      uint64_t seconds = retry_delay_seconds(header ? std::optional<std::string_view>(*header) : std::nullopt, attempt);
      // The delay is counted in retry_unit steps: with no valid Retry-After, attempt 2 waits 4
      // units, while a header of "30" waits 30 units.
      co_await sleep_for(p.settings.timing.retry_unit * static_cast<int64_t>(seconds));
      continue;
    }
    // Throttling that outlasts the retries: a 429 gets the limiting text, and a final 503 or 504
    // gets the status text.
    if (resp.status == 429) co_return fail_plain(kLimiting);
    co_return fail_plain(graph_status_error(resp.status, resp.body));
  }
}

Task<Result<json::Value>> graph_get_json(GraphProvider& p, std::string url) {
  GraphRequest r;
  r.url = std::move(url);
  co_return co_await graph_send_json(p, std::move(r));
}

Task<Result<json::Value>> graph_send_json(GraphProvider& p, GraphRequest request) {
  auto resp = co_await graph_send(p, std::move(request));
  if (!resp) co_return fail(std::move(resp).error());
  co_return graph_json_body(*resp);
}

Result<json::Value> graph_json_body(const net::http::Response& r) {
  auto v = json::parse(r.body);
  if (!v) return fail(net::http::HttpError{net::http::HttpError::Kind::Decode, r.url, 0}.to_app_error());
  return std::move(v).value();
}

Result<void> check_next_link(const GraphProvider& p, std::string_view link) {
  auto target = origin_of(link);
  if (!target) return {};  // refused by graph_send as "request can't be retried"
  auto home = origin_of(p.settings.base);
  if (!home || !(*home == *target)) return fail_plain(kForeignNextLink);
  return {};
}

Result<void> PageBounds::count_page() {
  // Counted before the page is read: with max_pages 3, the first three calls pass and the fourth
  // fails.
  if (++pages_ > p_.settings.max_pages) return fail_plain(kTooManyPages);
  return {};
}

Result<void> PageBounds::follow(const std::string& link) {
  if (auto ok = check_next_link(p_, link); !ok) return ok;
  // A link already followed means the pages loop back on themselves, so it is reported as too many
  // pages instead of being read again.
  if (!seen_.insert(link).second) return fail_plain(kTooManyPages);
  return {};
}

}  // namespace qv::providers
