#include "providers/imap/gmail_send_as.hpp"

#include <optional>

#include "base/core/log.hpp"
#include "base/util/text.hpp"
#include "mime/charset.hpp"
#include "net/http/client.hpp"

namespace qv::providers {

namespace {


std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// The charset parameter of a media type ("text/html; charset=\"latin1\"").
std::optional<std::string> charset_of(std::string_view content_type) {
  size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    size_t next = rest.find(';');
    std::string_view param = trim_ascii(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && text::iequals_ascii(trim_ascii(param.substr(0, eq)), "charset")) {
      std::string_view value = trim_ascii(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    at = next == std::string_view::npos ? std::string_view::npos : at + 1 + next;
  }
  return std::nullopt;
}

}  // namespace

std::vector<mail::EmailAddress> gmail_send_as_addresses(const json::Value& answer) {
  std::vector<mail::EmailAddress> out;
  const json::Value* list = json::member(answer, "sendAs");
  if (!list || !list->is_array()) return out;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    auto primary = entry.find("isPrimary");
    if (primary != entry.end() && primary->is_boolean() && primary->get<bool>()) continue;
    // Only a stated status other than "accepted" rules an alias out; an
    // entry that states none is taken.
    auto status = entry.find("verificationStatus");
    if (status != entry.end() && status->is_string() && status->get_ref<const std::string&>() != "accepted") continue;
    auto email = entry.find("sendAsEmail");
    if (email == entry.end() || !email->is_string()) continue;
    mail::EmailAddress a{std::nullopt, email->get<std::string>()};
    auto name = entry.find("displayName");
    if (name != entry.end() && name->is_string() && !name->get_ref<const std::string&>().empty())
      a.name = name->get<std::string>();
    out.push_back(std::move(a));
  }
  return out;
}

std::string status_with_reason(int status) {
  std::string s = net::http::status_text(status);
  if (s.find(' ') == std::string::npos) s += " <unknown status code>";
  return s;
}

std::string gmail_refused_text(int status) {
  return "Gmail didn't list your addresses (" + status_with_reason(status) + "). Add them yourself.";
}

std::string response_text(std::string_view body, std::string_view content_type) {
  auto charset = charset_of(content_type);
  return mime::decode_bytes(body, charset ? std::optional<std::string_view>(*charset) : std::nullopt);
}

// GET /gmail/v1/users/me/settings/sendAs on a client of the call's own (not
// the Graph backend's), with the account's Google access token.
Task<Result<std::vector<mail::EmailAddress>>> gmail_send_as(ImapProvider& p, const GmailApiSettings& api) {
  auto ex = co_await asio::this_coro::executor;
  net::http::ClientOptions options;
  options.timeout = api.timeout;
  auto client = net::http::Client::create(ex, options);
  net::http::Request request;
  request.url = api.base + "/gmail/v1/users/me/settings/sendAs";
  request.timeout = api.timeout;

  auto token = co_await p.oauth->access_token();
  if (!token) co_return fail(std::move(token).error());
  request.headers.emplace_back("Authorization", "Bearer " + *token);

  auto sent = co_await client->send(std::move(request));
  if (!sent) co_return fail(sent.error().to_app_error());
  const net::http::Response& resp = *sent;
  if (!resp.success()) {
    // The answer's body goes to the diagnostic line only: it is the
    // server's text, not one meant for the user.
    auto type = resp.header("Content-Type");
    std::string body = response_text(resp.body, type ? std::string_view(*type) : std::string_view());
    log::line("[sendAs] {}: {}", status_with_reason(resp.status), body);
    co_return fail_plain(gmail_refused_text(resp.status));
  }
  auto list = json::parse(resp.body);
  if (!list) co_return fail(net::http::HttpError{net::http::HttpError::Kind::Decode, resp.url, 0}.to_app_error());
  co_return gmail_send_as_addresses(*list);
}

}  // namespace qv::providers
