// What every HTTP exchange with a model server shares: the stored key, the
// server address, the providers' authentication headers, the chat message
// list, and one request with its failure texts.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/reply_text.hpp"
#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "net/http/client.hpp"
#include "settings/ai_settings.hpp"

namespace qv::ai {

// The key stored under "ai:{provider}", exactly as stored; none on every
// failure of the credential store (nothing is reported).
std::optional<std::string> load_ai_key(settings::AiProvider p);

// The configured address trimmed and without trailing "/", else the
// provider's default; "Enter the server address" when it has none.
Result<std::string> ai_base_url(settings::AiProvider p, std::string_view configured);

// A request on its way to a model server. A header value that cannot be
// carried marks it broken: it is then never sent.
struct AiRequest {
  net::http::Request http;
  bool broken = false;
};

// Adds a header; a value with a control character other than tab (bytes
// 0-31 but 9, and 127) breaks the request instead.
void add_header(AiRequest& r, std::string name, std::string_view value);
// x-api-key (the key or empty), then anthropic-version.
void anthropic_headers(AiRequest& r, const std::optional<std::string>& key);
// x-goog-api-key.
void gemini_headers(AiRequest& r, std::string_view key);
// Authorization: Bearer {key}.
void bearer_auth(AiRequest& r, std::string_view key);

// The headers that carry a key: dropped when a redirect leaves the origin.
bool is_key_header(std::string_view name);

// [{"content": system, "role": "system"}?, {"content": prompt, "role": "user"}]
json::Value chat_messages(const std::string& prompt, const std::optional<std::string>& system);

// The HTTP client of one exchange: redirects are followed by send_ai_request
// itself, so that a key never follows one to another origin.
std::shared_ptr<net::http::Client> ai_http_client(asio::any_io_executor ex, std::chrono::milliseconds limit);

// Sends the request and reads the answer: the JSON body of a 2xx (null when
// it is empty, broken or not JSON), or the failure texts of a model server.
// `base` only names the server in "Couldn't reach {}". `limit` bounds the
// whole exchange, redirects included; no more than `max_answer` bytes of an
// answer's body are read, and a 2xx with a longer one fails with
// "The server's answer was longer than {} MiB".
Task<Result<json::Value>> send_ai_request(std::shared_ptr<net::http::Client> client, AiRequest request,
                                          std::string base, std::chrono::milliseconds limit, size_t max_answer);

// The failure of a non-2xx answer: "{message} ({code})" with the error
// message of the body, else "The server answered {code} {reason}".
AppError status_failure(int status, const json::Value& body);

}  // namespace qv::ai
