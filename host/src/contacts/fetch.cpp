#include "contacts/fetch.hpp"

#include <optional>

#include "base/runtime/deadline.hpp"
#include "contacts/address_book.hpp"
#include "net/http/client.hpp"
#include "net/http/location.hpp"
#include "oauth/config.hpp"

namespace qv::contacts {
namespace {

namespace http = net::http;

struct Fetch {
  std::shared_ptr<http::Client> client;
  oauth::TokenManager& tokens;
  const std::string& graph_base;
  const ContactsServices& settings;
};

// One authorised GET. A 2xx body that is not JSON reads as null (it adds
// nothing and ends its endpoint); any other status fails with the service's
// message and the status code, and sets `out_of_scope` when the grant's
// scopes do not cover the request.
Task<Result<json::Value>> contacts_get(Fetch& f, const std::string& url, bool people_api,
                                       bool* out_of_scope = nullptr) {
  auto token = co_await f.tokens.get_access_token();
  if (!token) co_return fail(std::move(token).error());
  http::Request req;
  req.url = url;
  req.headers = {{"Authorization", "Bearer " + *token}};
  req.timeout = f.settings.request_limit;
  auto sent = co_await with_deadline(f.client->send(std::move(req)), f.settings.request_limit);
  if (!sent) {
    http::HttpError timed_out{http::HttpError::Kind::Request, http::normalise_url(url), 0};
    timed_out.timed_out = true;
    co_return fail(timed_out.to_app_error());
  }
  if (!*sent) co_return fail(sent->error().to_app_error());
  const http::Response& resp = sent->value();
  json::Value body = body_json(resp.body);
  if (resp.success()) co_return body;
  std::string message = error_message(body);
  // Google's answer when the project never enabled the API; the user can fix that.
  if (people_api && message.find("has not been used") != std::string::npos) co_return fail_plain(kPeopleApiOff);
  if (out_of_scope) *out_of_scope = refused_for_scope(resp.status, resp.header("WWW-Authenticate").value_or(""), body);
  co_return fail_plain(message + " (" + std::to_string(resp.status) + ")");
}

// A next-page link carries the bearer token wherever it points: it is
// followed only on the origin (scheme, host, port) of the Graph endpoint.
bool on_graph_origin(const std::string& link, const std::string& graph_base) {
  auto home = http::url_origin(graph_base);
  auto target = http::url_origin(link);
  return home && target && *home == *target;
}

Task<Result<void>> fetch_graph(Fetch& f, std::vector<Contact>& out) {
  const std::string& base = f.graph_base;
  std::optional<std::string> next = base + "/me/contacts?$select=displayName,emailAddresses&$top=999";
  for (uint32_t n = 0; n < f.settings.max_pages && next; ++n) {
    std::string url = std::move(*next);
    next.reset();
    if (n > 0 && !on_graph_origin(url, base)) co_return fail_plain(kForeignNextLink);
    auto body = co_await contacts_get(f, url, false);
    if (!body) co_return fail(std::move(body).error());
    auto page = read_graph_page(*body, "emailAddresses");
    out.insert(out.end(), std::make_move_iterator(page.contacts.begin()), std::make_move_iterator(page.contacts.end()));
    next = std::move(page.next_link);
  }
  // The people list ranks the user's frequent correspondents; it is a bonus,
  // so its failure leaves the contacts alone.
  auto people = co_await contacts_get(f, base + "/me/people?$select=displayName,scoredEmailAddresses&$top=500", false);
  if (people) {
    auto page = read_graph_page(*people, "scoredEmailAddresses");
    out.insert(out.end(), std::make_move_iterator(page.contacts.begin()), std::make_move_iterator(page.contacts.end()));
  }
  co_return Result<void>{};
}

// Google's consent screen lets the person allow either list alone: a list
// refused for the grant's scope is left out, and only a grant that allows
// neither fails the read.
Task<Result<void>> fetch_people(Fetch& f, std::vector<Contact>& out) {
  const std::string& base = f.settings.people_base;
  const std::pair<std::string, const char*> endpoints[] = {
      {base + "/v1/people/me/connections?personFields=names,emailAddresses&pageSize=1000", "connections"},
      {base + "/v1/otherContacts?readMask=names,emailAddresses&pageSize=1000", "otherContacts"},
  };
  std::optional<AppError> refused;  // the first list's, when every list is refused
  bool allowed = false;
  for (const auto& [first, list_key] : endpoints) {
    std::vector<Contact> list;
    std::optional<std::string> token;
    bool left_out = false;
    for (uint32_t n = 0; n < f.settings.max_pages; ++n) {
      // The token is the service's text: escaped so that it stays one query value.
      std::string url = token ? first + "&pageToken=" + oauth::path_segment(*token) : first;
      bool out_of_scope = false;
      auto body = co_await contacts_get(f, url, true, &out_of_scope);
      if (!body && !out_of_scope) co_return fail(std::move(body).error());
      if (!body) {
        if (!refused) refused = std::move(body).error();
        left_out = true;
        break;
      }
      auto page = read_people_page(*body, list_key);
      list.insert(list.end(), std::make_move_iterator(page.contacts.begin()),
                  std::make_move_iterator(page.contacts.end()));
      if (!page.next_token) break;
      token = std::move(page.next_token);
    }
    if (left_out) continue;
    allowed = true;
    out.insert(out.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  if (!allowed && refused) co_return fail(std::move(*refused));
  co_return Result<void>{};
}

}  // namespace

Task<Result<std::vector<Contact>>> fetch_remote_contacts(oauth::TokenManager& tokens, const AccountConfig& account,
                                                         std::string graph_base, ContactsServices settings) {
  if (account.kind != AccountKind::Microsoft && account.kind != AccountKind::Gmail) co_return std::vector<Contact>{};
  asio::any_io_executor ex = co_await asio::this_coro::executor;
  http::ClientOptions options;
  options.timeout = settings.request_limit;
  auto client = http::Client::create(ex, options);
  if (!client) co_return fail(http::HttpError{http::HttpError::Kind::Builder, {}, 0}.to_app_error());
  Fetch f{client, tokens, graph_base, settings};
  std::vector<Contact> out;
  Result<void> done;
  if (account.kind == AccountKind::Microsoft)
    done = co_await fetch_graph(f, out);
  else
    done = co_await fetch_people(f, out);
  if (!done) co_return fail(std::move(done).error());
  clean_contacts(out);
  co_return out;
}

}  // namespace qv::contacts
