/*
 * Fetches the signed-in user's name and address with a bearer-token GET. get_json creates a
 * client, sends the request under the time limit, and turns transport, status and JSON failures
 * into AppError. graph_profile and fetch_google_userinfo pick fields through text_member, which
 * yields null for a non-object value, a missing member or a non-text member. scope_granted checks
 * a token set's granted scope list.
 */
#include "oauth/profile.hpp"

#include "base/util/text.hpp"
#include "net/http/client.hpp"
#include "oauth/redirect.hpp"

namespace qv::oauth {
namespace {

Task<Result<json::Value>> get_json(std::string url, const std::string& token, std::chrono::milliseconds limit) {
  namespace http = net::http;
  // No co_await inside an argument list: GCC 12 mishandles the default
  // argument's temporary there.
  asio::any_io_executor ex = co_await asio::this_coro::executor;
  http::ClientOptions options;
  auto client = http::Client::create(ex, options);
  http::Request req;
  req.url = std::move(url);
  req.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
  req.timeout = limit;
  auto resp = co_await client->send(std::move(req));
  if (!resp) co_return fail(resp.error().to_app_error());
  // A non-success status becomes the failure before the body is looked at.
  if (auto status = http::error_for_status(*resp)) co_return fail(status->to_app_error());
  auto v = json::parse(resp->body);
  // A body that is not JSON is reported as a decode error with no status or detail.
  if (!v) co_return fail(http::HttpError{http::HttpError::Kind::Decode, {}, 0}.to_app_error());
  co_return std::move(v).value();
}

const json::Value* text_member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

Task<Result<Profile>> graph_profile(const std::string& access_token, const Endpoints& endpoints,
                                    std::chrono::milliseconds time_limit) {
  auto v =
      co_await get_json(endpoints.graph + "/me?$select=displayName,mail,userPrincipalName", access_token, time_limit);
  if (!v) co_return fail(std::move(v).error());
  Profile p;
  // mail wins whenever it is text, even empty; for example {"mail":"","userPrincipalName":"a@b"}
  // gives an empty address.
  if (auto m = text_member(*v, "mail"))
    p.email = m->get<std::string>();
  else if (auto u = text_member(*v, "userPrincipalName"))
    p.email = u->get<std::string>();
  auto d = text_member(*v, "displayName");
  p.display_name = d ? d->get<std::string>() : p.email;
  co_return p;
}

Task<Result<Profile>> fetch_google_userinfo(const std::string& access_token, const Endpoints& endpoints,
                                            std::chrono::milliseconds time_limit) {
  auto v = co_await get_json(endpoints.google_userinfo, access_token, time_limit);
  if (!v) co_return fail(std::move(v).error());
  Profile p;
  if (auto e = text_member(*v, "email")) p.email = e->get<std::string>();
  auto n = text_member(*v, "name");
  p.display_name = n ? n->get<std::string>() : p.email;
  co_return p;
}

bool scope_granted(const TokenSet& tokens, std::string_view wanted) {
  // The scope is split on Unicode white space and compared whole; "openid email" grants "email"
  // but not "mail".
  if (!tokens.scope) return true;
  for (auto piece : text::split_unicode_ws(*tokens.scope))
    if (piece == wanted) return true;
  return false;
}

}  // namespace qv::oauth
