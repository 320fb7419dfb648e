/*
 * Provides the HTTP side of a completion: base addresses, header helpers for an AiRequest, chat
 * message lists, the client and the sending loop. Every header helper goes through add_header,
 * which marks the request broken instead of adding a value with control characters.
 * send_ai_request refuses a broken request, then follows redirects itself under one overall time
 * limit and a byte cap, dropping key headers when the origin changes. It turns each non-2xx answer
 * into a message with status_failure. load_ai_key reads keys from the platform keyring.
 */
#include "ai/exchange.hpp"

#include <array>

#include "base/util/text.hpp"
#include "net/http/location.hpp"
#include "platform/credential_store.hpp"

namespace qv::ai {

namespace http = net::http;

namespace {

// The public endpoints, by provider ordinal; empty: no default.
constexpr std::array<std::string_view, settings::kProviderCount> kDefaultBase = {
    "https://api.anthropic.com/v1",
    "https://api.openai.com/v1",
    "https://generativelanguage.googleapis.com/v1beta",
    "",
    "http://localhost:11434",
    "",
    "",
    "",
};

// Ten redirects are followed; a redirect arriving at hop ten fails.
constexpr int kMaxRedirects = 10;

// Tab is the only control character allowed; any other byte below 32, or 127, rejects the value,
// while bytes from 128 up pass.
bool carriable(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

// Only these five codes are followed; any other 3xx is returned as a failure from its status.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Removes every header whose name matches, however many there are.
void drop_headers(http::Headers& h, bool (*which)(std::string_view)) {
  std::erase_if(h, [which](const auto& f) { return which(f.first); });
}

bool is_content_header(std::string_view name) {
  return text::iequals_ascii(name, "content-type") || text::iequals_ascii(name, "content-length");
}

AppError unreachable(const std::string& base) { return AppError::plain("Couldn't reach " + base); }

// Shifting by 20 shows the cap in whole MiB, rounded down.
AppError too_long(size_t max_answer) {
  return AppError::plain("The server's answer was longer than " + std::to_string(max_answer >> 20) + " MiB");
}

}  // namespace

// Any keyring error, including a missing entry, counts as no key.
std::optional<std::string> load_ai_key(settings::AiProvider p) {
  auto r = platform::keyring_get(settings::ai_key_entry_name(p));
  if (!r) return std::nullopt;
  return std::move(r).value();
}

// Trailing slashes are stripped so that call paths starting with "/" join cleanly: " srv/v1// "
// gives "srv/v1".
Result<std::string> ai_base_url(settings::AiProvider p, std::string_view configured) {
  std::string_view s = text::trim_unicode_ws(configured);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (!s.empty()) return std::string(s);
  // Indexed by the provider's ordinal; an empty entry means there is no default, so an address
  // must be entered.
  std::string_view d = kDefaultBase[static_cast<size_t>(p)];
  if (d.empty()) return fail_plain("Enter the server address");
  return std::string(d);
}

void add_header(AiRequest& r, std::string name, std::string_view value) {
  // Once the request is broken, later headers are skipped, since it will never be sent.
  if (r.broken) return;
  // A line break in a value would end the field and start another one.
  if (!carriable(value)) {
    r.broken = true;
    return;
  }
  r.http.headers.emplace_back(std::move(name), std::string(value));
}

void anthropic_headers(AiRequest& r, const std::optional<std::string>& key) {
  // With no stored key, an empty x-api-key value is still added.
  add_header(r, "x-api-key", key ? *key : std::string());
  add_header(r, "anthropic-version", "2023-06-01");
}

void gemini_headers(AiRequest& r, std::string_view key) { add_header(r, "x-goog-api-key", key); }

void bearer_auth(AiRequest& r, std::string_view key) { add_header(r, "Authorization", "Bearer " + std::string(key)); }

// Names are compared ignoring ASCII case; these are the headers removed on a cross-origin
// redirect.
bool is_key_header(std::string_view name) {
  return text::iequals_ascii(name, "authorization") || text::iequals_ascii(name, "x-api-key") ||
         text::iequals_ascii(name, "x-goog-api-key");
}

// The system message, when present, comes first, then the user message, each as a content-and-role
// object.
json::Value chat_messages(const std::string& prompt, const std::optional<std::string>& system) {
  json::Value list = json::Value::array();
  auto message = [](const char* role, const std::string& content) {
    json::Value m = json::Value::object();
    m["content"] = content;
    m["role"] = role;
    return m;
  };
  if (system) list.push_back(message("system", *system));
  list.push_back(message("user", prompt));
  return list;
}

std::shared_ptr<http::Client> ai_http_client(asio::any_io_executor ex, std::chrono::milliseconds limit) {
  http::ClientOptions o;
  o.timeout = limit;
  // The client follows no redirects itself, so send_ai_request can decide which headers and method
  // carry over.
  o.max_redirects = 0;
  return http::Client::create(std::move(ex), o);
}

AppError status_failure(int status, const json::Value& body) {
  std::optional<std::string> message;
  if (body.is_object()) {
    auto e = body.find("error");
    if (e != body.end()) {
      if (e->is_object()) {
        auto m = e->find("message");
        if (m != e->end() && m->is_string()) message = m->get<std::string>();
      } else if (e->is_string()) {
        message = e->get<std::string>();
      }
    }
  }
  // A message from the body wins: {"error":{"message":"bad model"}} with status 400 gives "bad
  // model (400)". The error may also be a plain string.
  if (message) return AppError::plain(*message + " (" + std::to_string(status) + ")");
  std::string shown = http::status_text(status);
  if (shown.find(' ') == std::string::npos) shown += " <unknown status code>";
  return AppError::plain("The server answered " + shown);
}

Task<Result<json::Value>> send_ai_request(std::shared_ptr<http::Client> client, AiRequest request, std::string base,
                                          std::chrono::milliseconds limit, size_t max_answer) {
  // A request marked broken by add_header fails here as a builder error, before anything is sent.
  if (request.broken) co_return fail(http::HttpError{http::HttpError::Kind::Builder, "", 0}.to_app_error());

  const auto start = std::chrono::steady_clock::now();
  http::Request current = std::move(request.http);
  for (int hops = 0;; ++hops) {
    // Each hop sends a copy, so current keeps the URL, method and headers that the redirect rules
    // below change.
    http::Request attempt = current;
    // With a positive limit, all hops share one deadline: a 30 s limit with 12 s already spent
    // gives the next hop 18 s.
    if (limit.count() > 0) {
      auto left =
          limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) co_return fail(unreachable(base));
      attempt.timeout = left;
    }
    // The status from the head is stored through a shared pointer, so it is still known when the
    // send later fails in the body.
    auto head = std::make_shared<int>(0);
    attempt.on_head = [head](int status) { *head = status; };
    // Reading stops one byte past the cap, so that a body that long is told
    // from one that just fits. One that broke off before its end fails in
    // the client, however whole the JSON it brought looks.
    attempt.read_until = max_answer + 1;
    auto sent = co_await client->send(std::move(attempt));

    int status = 0;
    json::Value body;  // null unless a whole JSON body arrives
    if (!sent) {
      const http::HttpError& e = sent.error();
      if (e.kind == http::HttpError::Kind::Body && *head != 0) {
        // The head arrived and the body broke off or ran out of time: the
        // answer counts as null.
        status = *head;
      } else if (e.connect || e.timed_out) {
        // Connection failures and timeouts become the plain "Couldn't reach" message; other errors
        // keep the client's message.
        co_return fail(unreachable(base));
      } else {
        co_return fail(e.to_app_error());
      }
    } else {
      http::Response& resp = *sent;
      status = resp.status;
      auto location = resp.header("location");
      if (is_redirect(status) && location) {
        auto redirect_error = [&] {
          return fail(http::HttpError{http::HttpError::Kind::Redirect, resp.url, 0}.to_app_error());
        };
        if (hops >= kMaxRedirects) co_return redirect_error();
        // A relative Location is resolved against the URL just requested.
        auto next = http::resolve_location(current.url, *location);
        if (!next) co_return redirect_error();
        std::string scheme = http::url_scheme(*next);
        if (scheme != "http" && scheme != "https") co_return redirect_error();
        // A key is for the server it was given for: a redirect to another
        // origin (scheme, host or port) goes on without it.
        if (http::url_origin(current.url) != http::url_origin(*next)) drop_headers(current.headers, is_key_header);
        // A 303, or a 301 or 302 after a POST, is repeated as a GET without body or content
        // headers; 307 and 308 keep method and body.
        if (status == 303 || ((status == 301 || status == 302) && current.method == "POST")) {
          current.method = "GET";
          current.body.clear();
          drop_headers(current.headers, is_content_header);
        }
        current.url = *next;
        continue;
      }
      // Because reading stops at max_answer + 1 bytes, a body longer than max_answer is one that
      // did not fit.
      if (resp.body.size() > max_answer) {
        // A failed answer's body only ever gives its message: the status
        // says enough without it.
        if (status >= 200 && status <= 299) co_return fail(too_long(max_answer));
      } else if (!resp.body.empty()) {
        // A body that is not JSON leaves body null, so a 2xx status then returns null.
        auto parsed = json::parse(resp.body);
        if (parsed) body = std::move(parsed).value();
      }
    }
    // Any 2xx status succeeds; every other status, including a head-only one from a broken-off
    // body, fails through status_failure.
    if (status >= 200 && status <= 299) co_return body;
    co_return fail(status_failure(status, body));
  }
}

}  // namespace qv::ai
