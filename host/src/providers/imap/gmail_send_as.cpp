#include "providers/imap/gmail_send_as.hpp"

#include <optional>

#include "base/core/log.hpp"
#include "net/http/client.hpp"

namespace qv::providers {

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
    // The status alone is logged: the answer's body is the server's text,
    // and may name the account's addresses.
    log::line("[sendAs] {}: {}", log::account(p.account.id), status_with_reason(resp.status));
    co_return fail_plain(gmail_refused_text(resp.status));
  }
  auto list = json::parse(resp.body);
  if (!list) co_return fail(net::http::HttpError{net::http::HttpError::Kind::Decode, resp.url, 0}.to_app_error());
  co_return gmail_send_as_addresses(*list);
}

}  // namespace qv::providers
