// The accounts' address books against local Google People API and Microsoft
// Graph servers: the contacts sign-in through the loopback listener, paging,
// token refresh, refused requests, and next-page links that leave Graph.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "contacts/fetch.hpp"
#include "oauth/redirect.hpp"
#include "recent/record.hpp"
#include "support/contacts_env.hpp"
#include "support/fake_oauth.hpp"
#include "support/graph_server.hpp"
#include "support/http_server.hpp"
#include "support/keyring.hpp"

namespace qv {
namespace {
using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequest;

// Parses a JSON literal and takes the value out of the parse result without checking it; every
// caller passes a fixed literal written in this file.
json::Value j(const char* text) { return *json::parse(text); }

// Fixed ids for the Gmail, Microsoft and IMAP accounts, differing only in their last character; a
// contacts grant for any of them is stored under the id followed by ":contacts".
const std::string kGmail = "7a2e1c4d-5b6f-4c8d-9e0a-1b2c3d4e5f01";
const std::string kOutlook = "7a2e1c4d-5b6f-4c8d-9e0a-1b2c3d4e5f02";
const std::string kImap = "7a2e1c4d-5b6f-4c8d-9e0a-1b2c3d4e5f03";
// Google's scope for the other-contacts list; the Gmail connect test grants this scope alone to
// show that one of the two contacts permissions is enough.
const std::string kOtherContacts = "https://www.googleapis.com/auth/contacts.other.readonly";

// The three accounts every Books app starts with, always in this order: tests reach the IMAP one
// as accounts()[2], and account_contacts lists Gmail first. The client ids "gid" and "msid" are
// the values the authorization and refresh requests must carry.
std::vector<AccountConfig> accounts() {
  auto gmail = test::contacts_account(AccountKind::Gmail, kGmail, "me@gmail.test");
  gmail.google_client_id = "gid";
  auto outlook = test::contacts_account(AccountKind::Microsoft, kOutlook, "me@outlook.test");
  outlook.ms_client_id = "msid";
  return {gmail, outlook, test::contacts_account(AccountKind::Imap, kImap, "me@imap.test")};
}

// Returns the decoded value of the first query parameter named `key`, or an empty string when
// there is none, so an absent pageToken or $skip reads as the first page.
std::string query_value(const HttpRequest& r, const std::string& key) {
  for (auto& [k, v] : oauth::form_urldecode(r.query))
    if (k == key) return v;
  return "";
}

// A token endpoint's answer: the refresh token is "r-" plus the access token and the expiry is one
// hour; "scope" appears only when given, so std::nullopt stands for a provider that names no
// scopes.
std::string token_answer(const std::string& access, const std::optional<std::string>& scope) {
  json::Value v = {{"access_token", access}, {"refresh_token", "r-" + access}, {"expires_in", 3600}};
  if (scope) v["scope"] = *scope;
  return v.dump();
}

struct Books {
  test::ContactsApp t{accounts()};
  test::FakeProviders providers;
  test::BrowserStandIn browser;
  test::HttpServer people;
  test::GraphServer graph;

  // The Graph address is set after endpoints are copied from the providers, so it overrides
  // theirs. The timings are short so that a hung sign-in, listener or request fails within seconds
  // rather than stalling the test.
  Books() {
    t.services->endpoints = providers.endpoints();
    t.services->endpoints.graph = graph.base_url();
    t.services->timings.sign_in_wait = 5s;
    t.services->timings.listener_read = 1s;
    t.services->timings.request = 2s;
    t.services->opener = browser.opener();
    t.contact_services->people_base = people.base_url();
    t.contact_services->request_limit = 2s;
  }
  // Each Books, including those made per case inside a loop, expects the store's
  // main_thread_calls() count to be zero when it is destroyed.
  ~Books() { EXPECT_EQ(t.store.main_thread_calls(), 0); }

  // Connections in two pages (the second behind a token that needs
  // escaping), other contacts in one.
  void script_people(const std::string& token) {
    // Only the expected bearer token reads anything, and any other token gets 401. Without a
    // pageToken the first page holds Ann and Bob (Bob's second value is not an address), plus a
    // next token with characters that need escaping. Only that exact token returns the second
    // page, with a padded address and Ann again in upper case; any other token gets 400.
    people.route("GET", "/v1/people/me/connections", [token](const HttpRequest& r) {
      if (r.header("Authorization") != "Bearer " + token)
        return HttpReply::json(401, R"({"error":{"message":"bad token"}})");
      if (query_value(r, "pageToken").empty())
        return HttpReply::json(200, R"({"connections":[
            {"names":[{"displayName":"Ann Lee"}],"emailAddresses":[{"value":"ann@lee.test"}]},
            {"names":[{"displayName":"Bob"}],"emailAddresses":[{"value":"bob@x.test"},{"value":"+1 555"}]}],
            "nextPageToken":"p2+/= &x"})");
      if (query_value(r, "pageToken") == "p2+/= &x")
        return HttpReply::json(200, R"({"connections":[
            {"names":[{"displayName":"Cara"}],"emailAddresses":[{"value":" cara@x.test "}]},
            {"names":[{"displayName":"Ann again"}],"emailAddresses":[{"value":"ANN@lee.test"}]}]})");
      return HttpReply::json(400, R"({"error":{"message":"unknown page"}})");
    });
    // One nameless contact, Dan; the same token check applies.
    people.route("GET", "/v1/otherContacts", [token](const HttpRequest& r) {
      if (r.header("Authorization") != "Bearer " + token) return HttpReply::json(401, "{}");
      return HttpReply::json(200, R"({"otherContacts":[{"emailAddresses":[{"value":"dan@x.test"}]}]})");
    });
  }

  // Graph contacts in pages of one, `pages` of them, then the people list.
  void script_graph(int pages, int people_status = 200) {
    // The base is captured so that each nextLink points back at this Graph server.
    std::string base = graph.base_url();
    graph.intercept([base, pages, people_status](const HttpRequest& r) -> std::optional<HttpReply> {
      // Every Graph request needs "Bearer tok-m", so each test using script_graph must have the
      // token endpoint answer with access token "tok-m".
      if (r.header("Authorization") != "Bearer tok-m") return HttpReply::json(401, "{}");
      // The people list holds Pat with two addresses, one of which is an upper-case copy of
      // contact c1; it is replaced by a Graph error when people_status is not 200.
      if (r.path == "/v1.0/me/people") {
        if (people_status != 200) return test::GraphServer::error(people_status, "Forbidden", "no people");
        return HttpReply::json(
            200,
            R"({"value":[{"displayName":"Pat","scoredEmailAddresses":[{"address":"pat@x.test"},{"address":"C1@X.test"}]}]})");
      }
      // Paths other than contacts and people return nullopt, leaving them to the GraphServer's own
      // handling.
      if (r.path != "/v1.0/me/contacts") return std::nullopt;
      std::string skip = query_value(r, "$skip");
      int n = skip.empty() ? 0 : std::stoi(skip);
      json::Value page = {
          {"value",
           json::Value::array(
               {{{"displayName", "Contact " + std::to_string(n)},
                 {"emailAddresses", json::Value::array({{{"address", "c" + std::to_string(n) + "@x.test"}}})}}})}};
      if (n + 1 < pages) page["@odata.nextLink"] = base + "/me/contacts?$skip=" + std::to_string(n + 1);
      return HttpReply::json(200, page.dump());
    });
  }

  // Counts the Graph requests logged under exactly this path, so contacts pages and people
  // requests can be told apart.
  size_t graph_count(const std::string& path) {
    size_t n = 0;
    for (auto& l : graph.log())
      if (l.request.path == path) ++n;
    return n;
  }
};

// Each TEST_F gets a fresh app and fresh servers through Books.
struct AddressBooks : ::testing::Test, Books {};

TEST_F(AddressBooks, GmailConnectReadsBothEndpointsPageByPage) {
  // Only the other-contacts permission ticked: enough.
  providers.token_json(200, token_answer("tok-g", kOtherContacts + " openid"));
  script_people("tok-g");

  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kGmail}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, json::Value(4));

  // The scopes asked for name both contacts lists even though only one is granted. Offline access
  // and a forced consent screen are requested, and no login_hint is sent.
  auto params = browser.last_authorization_params();
  EXPECT_EQ(params["client_id"], "gid");
  EXPECT_EQ(params["scope"], "https://www.googleapis.com/auth/contacts.readonly " + kOtherContacts);
  EXPECT_EQ(params["access_type"], "offline");
  EXPECT_EQ(params["prompt"], "consent");
  EXPECT_EQ(params.count("login_hint"), 0u);
  auto exchange = providers.token_requests().at(0).form_map();
  EXPECT_EQ(exchange["grant_type"], "authorization_code");
  EXPECT_EQ(exchange["code"], "test-code");

  // The grant is kept as a serialized token set under the account's ":contacts" entry.
  auto stored = t.store.get(kGmail + ":contacts");
  ASSERT_TRUE(stored);
  EXPECT_EQ(oauth::parse_token_set(*stored)->access_token, "tok-g");

  // The page token went out escaped, as one query value.
  auto reqs = people.requests();
  // Three requests: two connections pages and one for other contacts. The check requires the
  // second request to be the connections' second page, with pageToken following another parameter.
  ASSERT_EQ(reqs.size(), 3u);
  // The token p2+/= &x must arrive percent-encoded as a single value; sent raw, its "&" would
  // split it, and the route would answer 400.
  EXPECT_NE(reqs[1].target.find("&pageToken=p2%2B%2F%3D%20%26x"), std::string::npos) << reqs[1].target;

  // The fetched book serves the next searches without new requests.
  auto found = t.call("search_contacts", j(R"({"query":"ann"})"));
  EXPECT_EQ(json::to_compact(found.value), R"([{"name":"Ann Lee","email":"ann@lee.test"}])");
  // Equal rank: the nameless other contact first, then by name.
  EXPECT_EQ(t.search(j(R"({"query":"x.test"})")),
            (std::vector<std::string>{"dan@x.test", "bob@x.test", "cara@x.test"}));
  // The People server's request count has not moved since the connect, so neither search fetched
  // anything.
  EXPECT_EQ(people.requests().size(), 3u);
  // account_contacts lists Gmail first, as accounts() orders it.
  EXPECT_EQ(t.call("account_contacts", json::Value::object()).value[0]["connected"], json::Value(true));
}

// The granted scopes name neither contacts list: connect fails before any People request and
// stores no grant.
TEST_F(AddressBooks, GmailGrantWithoutContactsScopesIsNotStored) {
  providers.token_json(200, token_answer("tok-g", std::string("openid email")));
  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kGmail}});
  EXPECT_EQ(r.value, json::Value("Authentication failed: Google didn't grant access to contacts. Try again and allow "
                                 "it on the consent screen."));
  EXPECT_FALSE(t.store.get(kGmail + ":contacts"));
  EXPECT_TRUE(people.requests().empty());
}

// The account is removed while its sign-in waits in the browser: the grant
// the browser brings back afterwards is not kept for an account that is gone.
TEST_F(AddressBooks, GrantOfAnAccountRemovedDuringSignInIsNotStored) {
  // This token answer names no scope.
  providers.token_json(200, token_answer("tok-g", std::nullopt));
  script_people("tok-g");
  // Before the code comes back, the browser script removes Gmail from the list while holding the
  // list's write lock. It then returns one step that hands the listener the code and the state
  // from the authorization request.
  browser.script([this](const oauth::QueryMap& params) {
    test::run_task(t.app->runtime(), [](std::shared_ptr<AppState> s) -> Task<void> {
      auto g = co_await s->account_list.lock().write();
      std::erase_if(s->account_list.value(), [](const AccountConfig& a) { return a.id == kGmail; });
    }(t.state));
    return std::vector<test::BrowserStep>{
        {test::BrowserStandIn::redirect_request({{"code", "test-code"}, {"state", params.at("state")}}), {}}};
  });
  // The account is looked up again once the sign-in returns, so connect answers "not found",
  // stores nothing and reads no book.
  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kGmail}});
  EXPECT_EQ(r.value, json::Value("Account not found: " + kGmail));
  EXPECT_FALSE(t.store.get(kGmail + ":contacts"));
  EXPECT_TRUE(people.requests().empty());
}

// The People server answers 403 saying the API is disabled.
TEST_F(AddressBooks, PeopleApiNotEnabledKeepsTheGrant) {
  providers.token_json(200, token_answer("tok-g", std::nullopt));
  people.route(
      "GET", "/v1/people/me/connections",
      HttpReply::json(
          403,
          R"({"error":{"code":403,"message":"People API has not been used in project 12 before or it is disabled."}})"));
  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kGmail}});
  // Connect fails with kPeopleApiOff, yet the grant stays stored and account_contacts still
  // reports the account as connected.
  EXPECT_EQ(r.value, json::Value(contacts::kPeopleApiOff));
  EXPECT_TRUE(t.store.get(kGmail + ":contacts"));
  EXPECT_EQ(t.call("account_contacts", json::Value::object()).value[0]["connected"], json::Value(true));
}

TEST_F(AddressBooks, ExpiredGrantIsRefreshedAndStoredAgain) {
  // An expired grant whose refresh token, as the assertions below show, is "refresh-old".
  t.store.put(kGmail + ":contacts", test::stored_tokens("old", /*expired=*/true));
  providers.token_json(200, token_answer("fresh", std::nullopt));
  script_people("fresh");

  // script_people accepts only "fresh", so finding Dan proves that the search refreshed the grant
  // first and then used the new token.
  EXPECT_EQ(t.search(j(R"({"query":"dan"})")), (std::vector<std::string>{"dan@x.test"}));
  auto refresh = providers.token_requests().at(0).form_map();
  EXPECT_EQ(refresh["grant_type"], "refresh_token");
  EXPECT_EQ(refresh["refresh_token"], "refresh-old");
  EXPECT_EQ(refresh["client_id"], "gid");
  EXPECT_EQ(oauth::parse_token_set(*t.store.get(kGmail + ":contacts"))->access_token, "fresh");
}

// Each case breaks one account's book fetch. A recent address from the IMAP account must still
// answer, and stderr must hold exactly one line naming the account and the failure kind.
TEST_F(AddressBooks, FailedFetchesAreReportedAndTheOtherSourcesAnswer) {
  struct Case {
    const char* name;
    std::function<void(Books&)> script;
    std::string line;  // after "[contacts] "
  };
  const Case cases[] = {
      {"refresh refused",
       [](Books& f) {
         // An expired grant whose refresh is refused with invalid_grant, reported as an
         // authentication failure.
         f.t.store.put(kGmail + ":contacts", test::stored_tokens("old", true));
         f.providers.token_json(400, R"({"error":"invalid_grant"})");
       },
       "account " + kGmail + ": authentication failure"},
      {"throttled",
       [](Books& f) {
         // A valid grant, but the connections route answers 429.
         f.t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
         f.people.route("GET", "/v1/people/me/connections",
                        HttpReply::json(429, R"({"error":{"code":429,"message":"Quota exceeded"}})"));
       },
       "account " + kGmail + ": failure"},
      {"Graph throttled",
       [](Books& f) {
         // The Microsoft account's contacts request gets a Graph throttling error.
         f.t.store.put(kOutlook + ":contacts", test::stored_tokens("m"));
         f.graph.fault("GET", "/me/contacts", test::GraphServer::error(429, "TooManyRequests", "Slow down"));
       },
       "account " + kOutlook + ": failure"},
      {"server error without a message",
       [](Books& f) {
         f.t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
         // A 500 with a plain-text body and no JSON message.
         f.people.route("GET", "/v1/people/me/connections", HttpReply::text(500, "oops"));
       },
       "account " + kGmail + ": failure"},
      {"no answer within the time limit",
       [](Books& f) {
         f.t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
         // With a 300 ms limit and a reply that never comes, the fetch gives up and reports an
         // HTTP failure rather than a server failure.
         f.t.contact_services->request_limit = 300ms;
         HttpReply hang;
         hang.hang = true;
         f.people.route("GET", "/v1/people/me/connections", hang);
       },
       "account " + kGmail + ": HTTP failure"},
  };
  // A new Books for each case, so routes, grants and captured output do not carry over.
  for (const auto& c : cases) {
    Books f;
    c.script(f);
    // Records a message from Dana dated now (UTC, ISO form) under the IMAP account, so "da" has a
    // recent address to find whatever the book does.
    recent::record_recent(*f.t.recent, f.t.state->mailboxes_root, accounts()[2], {[] {
      mail::MessageSummary m;
      m.id = "1";
      m.from = mail::EmailAddress{std::string("Dana"), "dana@mail.test"};
      auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
      m.date = buf;
      return m;
    }()});
    // Stderr is captured around this search only.
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.t.search(j(R"({"query":"da"})")), (std::vector<std::string>{"dana@mail.test"})) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    // The failure by its kind only: no address, no server text, no URL.
    EXPECT_EQ(err, "[contacts] " + c.line + "\n") << c.name;
  }
}

// Three Graph contact pages, then the people list.
TEST_F(AddressBooks, MicrosoftContactsPagesThenPeople) {
  providers.token_json(200, token_answer("tok-m", std::nullopt));
  script_graph(3);
  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kOutlook}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // c0, c1, c2 and Pat; the people list's "C1@X.test" repeats a contact.
  EXPECT_EQ(r.value, json::Value(4));
  // Microsoft asks for offline_access next to the two read scopes, and the authorization URL goes
  // to the common tenant's endpoint.
  auto params = browser.last_authorization_params();
  EXPECT_EQ(params["scope"], "offline_access Contacts.Read People.Read");
  EXPECT_EQ(params["client_id"], "msid");
  EXPECT_NE(browser.opened_urls().at(0).find("/ms/common/oauth2/v2.0/authorize"), std::string::npos);
  // Exactly three contacts requests: paging stops at the first page that has no nextLink.
  EXPECT_EQ(graph_count("/v1.0/me/contacts"), 3u);
  EXPECT_EQ(json::to_compact(t.call("search_contacts", j(R"({"query":"c1"})")).value),
            R"([{"name":"Contact 1","email":"c1@x.test"}])");
}

// With the people list refused with a 403, the single contact page still counts, so connect
// answers 1.
TEST_F(AddressBooks, MicrosoftPeopleRefusedLeavesTheContacts) {
  providers.token_json(200, token_answer("tok-m", std::nullopt));
  script_graph(1, 403);
  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kOutlook}});
  EXPECT_EQ(r.value, json::Value(1));
}

// Every page links to another, so only the request cap ends the paging.
TEST_F(AddressBooks, GraphPagingStopsAfterTwentyRequests) {
  providers.token_json(200, token_answer("tok-m", std::nullopt));
  script_graph(1000);
  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kOutlook}});
  EXPECT_EQ(r.value, json::Value(21));
  EXPECT_EQ(graph_count("/v1.0/me/contacts"), 20u);
  EXPECT_EQ(graph_count("/v1.0/me/people"), 1u);
}

// A Graph page whose nextLink points at another local server.
TEST_F(AddressBooks, NextLinkToAnotherOriginIsNotFollowed) {
  providers.token_json(200, token_answer("tok-m", std::nullopt));
  test::HttpServer elsewhere;
  std::string foreign = elsewhere.base_url() + "/v1.0/me/contacts?$skip=1";
  graph.intercept([foreign](const HttpRequest& r) -> std::optional<HttpReply> {
    if (r.path == "/v1.0/me/contacts")
      return HttpReply::json(200, json::Value{{"value", json::Value::array()}, {"@odata.nextLink", foreign}}.dump());
    return std::nullopt;
  });
  auto r = t.call("connect_account_contacts", json::Value{{"accountId", kOutlook}});
  // Connect fails with kForeignNextLink, the other server sees no request, and the grant stays
  // stored.
  EXPECT_EQ(r.value, json::Value(contacts::kForeignNextLink));
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(t.store.get(kOutlook + ":contacts"));
}

TEST_F(AddressBooks, ConnectRefusals) {
  // This Gmail account is pushed straight into the list rather than added through add_account.
  auto pw = test::contacts_account(AccountKind::Gmail, "7a2e1c4d-5b6f-4c8d-9e0a-1b2c3d4e5f09", "pw@gmail.test");
  t.state->account_list.value().push_back(pw);
  struct Case {
    std::string id;
    std::string error;
  };
  // An unknown id, an account kind without contacts, and this pushed Gmail account are each
  // refused with their own text.
  const Case cases[] = {
      {"nobody", "Account not found: nobody"},
      {kImap, "Contacts aren't available for this kind of account"},
      {pw.id, "Uses an app password; add it again with Sign in with Google to use its contacts"},
  };
  for (const auto& c : cases) {
    auto r = t.call("connect_account_contacts", json::Value{{"accountId", c.id}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, json::Value(c.error));
  }
  // No refusal gets as far as opening the browser.
  EXPECT_TRUE(browser.opened_urls().empty());
}

// A removed grant's address book is never offered again, whatever fetch was
// on its way: a fetch that ends after the removal stores nothing, and what
// the search before the removal kept is gone with the grant.
TEST_F(AddressBooks, RemovedGrantIsNeverOfferedAgain) {
  // When the disconnect happens, relative to the first search's fetch.
  enum class Removed { Never, BeforeFetch, DuringFetch, DuringRefresh, AfterFetch };
  struct Case {
    const char* name;
    Removed removed;
    std::vector<std::string> first, next;
  };
  using V = std::vector<std::string>;
  // first is what the first search finds; next is what a later search finds.
  const Case cases[] = {
      {"kept", Removed::Never, V{"ann@lee.test"}, V{"ann@lee.test"}},
      {"removed before a fetch", Removed::BeforeFetch, V{}, V{}},
      {"removed while a fetch reads the book", Removed::DuringFetch, V{}, V{}},
      {"removed while its expired grant is refreshed", Removed::DuringRefresh, V{}, V{}},
      {"removed after a fetch", Removed::AfterFetch, V{"ann@lee.test"}, V{}},
  };
  for (const auto& c : cases) {
    Books f;
    f.t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
    f.script_people("g");
    // `reading` signals that the held handler was entered, and `removed` lets it answer; `entered`
    // makes sure reading is set only once, since a second set_value on a promise throws.
    std::promise<void> reading, removed;
    std::atomic<bool> entered{false};
    auto release = removed.get_future().share();
    // The grant is replaced by an expired one, and every token request is held until the
    // disconnect is done.
    if (c.removed == Removed::DuringRefresh) {
      f.t.store.put(kGmail + ":contacts", test::stored_tokens("old", /*expired=*/true));
      f.providers.server().fallback([&, release](const HttpRequest&) {
        if (!entered.exchange(true)) reading.set_value();
        release.wait();
        return HttpReply::json(200, token_answer("g", std::nullopt));
      });
    }
    // The connections handler is held instead, so the removal lands while the book is being read.
    if (c.removed == Removed::DuringFetch) {
      f.people.route("GET", "/v1/people/me/connections", [&, release](const HttpRequest&) {
        if (!entered.exchange(true)) reading.set_value();
        release.wait();
        return HttpReply::json(200, R"({"connections":[
            {"names":[{"displayName":"Ann Lee"}],"emailAddresses":[{"value":"ann@lee.test"}]}]})");
      });
    }
    auto disconnect = [&] {
      EXPECT_TRUE(f.t.call("disconnect_account_contacts", json::Value{{"accountId", kGmail}}).ok) << c.name;
    };
    if (c.removed == Removed::BeforeFetch) disconnect();
    // The first search runs asynchronously on "main" so the test can act while its fetch waits.
    auto first = test::start_call(f.t.app, "main", "search_contacts", j(R"({"query":"ann"})"));
    // Wait for the server to be reached, disconnect, then let it answer: the fetch ends after the
    // removal, and its result must not be kept.
    if (c.removed == Removed::DuringFetch || c.removed == Removed::DuringRefresh) {
      reading.get_future().wait();
      disconnect();
      removed.set_value();
    }
    auto answer = test::answer_of(first);
    ASSERT_TRUE(answer.ok) << c.name;
    V got;
    for (const auto& contact : answer.value) got.push_back(contact["email"].get<std::string>());
    EXPECT_EQ(got, c.first) << c.name;
    if (c.removed == Removed::AfterFetch) disconnect();
    // The count is taken here so the later search must add no request at all.
    size_t fetches = f.people.requests().size();
    EXPECT_EQ(f.t.search(j(R"({"query":"ann"})")), c.next) << c.name;
    // A kept grant is served from the stored copy; a removed one asks nothing.
    EXPECT_EQ(f.people.requests().size(), fetches) << c.name;
    // Only the case that never disconnects keeps the grant.
    EXPECT_EQ(bool(f.t.store.get(kGmail + ":contacts")), c.removed == Removed::Never) << c.name;
  }
}

// Google's answer to a request that the grant's scopes do not cover: a 403
// with the RFC 6750 challenge and an ErrorInfo of that reason.
HttpReply out_of_scope(bool challenge, bool error_info) {
  // A 403 with PERMISSION_DENIED and, when asked for, an ErrorInfo whose reason marks missing
  // scopes; with `challenge` it also carries a Bearer challenge naming insufficient_scope. Each
  // can be switched off alone.
  json::Value error = {
      {"code", 403}, {"message", "Request had insufficient authentication scopes."}, {"status", "PERMISSION_DENIED"}};
  if (error_info)
    error["details"] = json::Value::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                            {"reason", "ACCESS_TOKEN_SCOPE_INSUFFICIENT"},
                                            {"domain", "googleapis.com"}}});
  auto reply = HttpReply::json(403, json::Value{{"error", error}}.dump());
  if (challenge)
    reply.headers.push_back(
        {"WWW-Authenticate", R"(Bearer realm="https://accounts.google.com/", error="insufficient_scope", scope="x")"});
  return reply;
}

// On Google's consent screen the person may allow one of the two contacts
// permissions: the grant reads the list it allows and leaves out the one
// refused for its scope; a list refused for another reason still fails
// the read, as does a grant that allows neither.
TEST_F(AddressBooks, AGrantOfOneScopeReadsTheListItAllows) {
  const std::string kContacts = "https://www.googleapis.com/auth/contacts.readonly";
  struct Case {
    const char* name;
    std::string scope;
    std::optional<HttpReply> connections, other;  // in place of the book's own answer
    json::Value answer;                           // of connect_account_contacts
    std::vector<std::string> found;               // for "test"
  };
  using V = std::vector<std::string>;
  // "contacts only" answers 3 (Ann, Bob, Cara) because Dan's list is refused for its scope.
  // "neither list" and "refused for another reason" fail with the server's message and status.
  const Case cases[] = {
      {"contacts only", kContacts, std::nullopt, out_of_scope(true, true), json::Value(3),
       V{"ann@lee.test", "bob@x.test", "cara@x.test"}},
      {"other contacts only", kOtherContacts, out_of_scope(true, true), std::nullopt, json::Value(1), V{"dan@x.test"}},
      {"refused by the challenge alone", kOtherContacts, out_of_scope(true, false), std::nullopt, json::Value(1),
       V{"dan@x.test"}},
      {"refused by the error's reason alone", kOtherContacts, out_of_scope(false, true), std::nullopt, json::Value(1),
       V{"dan@x.test"}},
      {"neither list", kContacts, out_of_scope(true, true), out_of_scope(true, true),
       json::Value("Request had insufficient authentication scopes. (403)"), V{}},
      {"refused for another reason", kOtherContacts,
       HttpReply::json(403, R"({"error":{"code":403,"message":"The caller does not have permission",)"
                            R"("status":"PERMISSION_DENIED"}})"),
       std::nullopt, json::Value("The caller does not have permission (403)"), V{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Books f;
    // The grant reports only the case's scope.
    f.providers.token_json(200, token_answer("tok-g", c.scope));
    f.script_people("tok-g");
    // A case's own reply takes the place of script_people's route for that list.
    if (c.connections) f.people.route("GET", "/v1/people/me/connections", *c.connections);
    if (c.other) f.people.route("GET", "/v1/otherContacts", *c.other);

    auto r = f.t.call("connect_account_contacts", json::Value{{"accountId", kGmail}});
    EXPECT_EQ(r.value, c.answer);
    // The call succeeds exactly when the answer is a count.
    EXPECT_EQ(r.ok, c.answer.is_number());
    // Stored either way: the account reads as connected.
    EXPECT_TRUE(f.t.store.get(kGmail + ":contacts"));
    // With the mail source off, only the address books answer, and every fake address contains
    // "test".
    EXPECT_EQ(f.t.search(j(R"({"query":"test","sources":{"mail":false}})")), c.found);
  }
}

// Keys typed while an address book is read: every search waits for the one
// read in flight and takes its answer, so the server sees the requests of
// one read however many searches wait. A read that fails answers each of
// them with its failure (one diagnostic line per search), and the next
// search starts a read of its own. The book's last page, or the page that
// fails, is held until the searches have been made.
TEST_F(AddressBooks, SearchesDuringARead_ShareThatOneRead) {
  // requests is one read's total: for three pages, the contact pages plus the one people or
  // other-contacts request make 4. A failing second page stops the read after 2.
  struct Case {
    const char* name;
    bool microsoft;
    int failing_page;  // 0: none
    size_t requests;   // of one read
    std::vector<std::string> found;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"Graph book of three pages", true, 0, 4, V{"c0@x.test"}},
      {"Graph book whose second page fails", true, 2, 2, V{}},
      {"People book of three pages", false, 0, 4, V{"c0@x.test"}},
      {"People book whose second page fails", false, 2, 2, V{}},
  };
  constexpr int kPages = 3;
  constexpr int kSearches = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Books f;
    const std::string account = c.microsoft ? kOutlook : kGmail;
    f.t.store.put(account + ":contacts", test::stored_tokens("tok"));
    // Each read of this account's grant adds one, since a bool true adds 1 and false adds 0.
    std::atomic<int> grant_reads{0};
    f.t.store.on_get = [&, entry = account + ":contacts"](std::string_view e) { grant_reads += e == entry; };
    // Set however the case ends: a page held for good would hold the server.
    struct Release {
      std::promise<void> p;
      bool set = false;
      // Sets the promise at most once; the destructor calls it too, so a failed ASSERT cannot
      // leave a handler waiting on the server for good.
      void now() {
        if (!set) p.set_value();
        set = true;
      }
      ~Release() { now(); }
    } release;
    auto released = release.p.get_future().share();
    // The held page is the failing one, or else the last page, 3.
    const int held = c.failing_page ? c.failing_page : kPages;
    // Page n (from 1) of the contacts or connections, one person each, or
    // its failure.
    auto page = [&c, held, released](int n, const std::string& more) {
      // Only the held page waits.
      if (n == held) released.wait();
      if (n == c.failing_page) return HttpReply::json(500, R"({"error":{"message":"backend error"}})");
      // Page n holds Contact n-1, so page 1 holds c0, the contact every search looks for.
      const std::string name = "Contact " + std::to_string(n - 1), address = "c" + std::to_string(n - 1) + "@x.test";
      json::Value body;
      if (c.microsoft) {
        body["value"] = json::Value::array(
            {{{"displayName", name}, {"emailAddresses", json::Value::array({{{"address", address}}})}}});
        // The next link's $skip is the next page number, so an absent skip reads as page 1; the
        // People book uses the same numbering through pageToken.
        if (n < kPages) body["@odata.nextLink"] = more + std::to_string(n + 1);
      } else {
        body["connections"] = json::Value::array({{{"names", json::Value::array({{{"displayName", name}}})},
                                                   {"emailAddresses", json::Value::array({{{"value", address}}})}}});
        if (n < kPages) body["nextPageToken"] = std::to_string(n + 1);
      }
      return HttpReply::json(200, body.dump());
    };
    if (c.microsoft) {
      std::string more = f.graph.base_url() + "/me/contacts?$skip=";
      f.graph.intercept([page, more](const HttpRequest& r) -> std::optional<HttpReply> {
        // An empty people list, so c0 is the only address found.
        if (r.path == "/v1.0/me/people") return HttpReply::json(200, R"({"value":[]})");
        if (r.path != "/v1.0/me/contacts") return std::nullopt;
        std::string skip = query_value(r, "$skip");
        return page(skip.empty() ? 1 : std::stoi(skip), more);
      });
    } else {
      f.people.route("GET", "/v1/people/me/connections", [page](const HttpRequest& r) {
        std::string token = query_value(r, "pageToken");
        return page(token.empty() ? 1 : std::stoi(token), {});
      });
      f.people.route("GET", "/v1/otherContacts", HttpReply::json(200, R"({"otherContacts":[]})"));
    }
    // All requests logged by the server in use, whatever their path.
    auto requests = [&] { return c.microsoft ? f.graph.log().size() : f.people.requests().size(); };
    // Polls the condition every 10 ms, at most 1000 times (about 10 s), and returns its final
    // value.
    auto wait_for = [](auto done) {
      for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
      return done();
    };

    testing::internal::CaptureStderr();
    std::vector<std::future<test::CallResult>> searches;
    searches.push_back(test::start_call(f.t.app, "main", "search_contacts", j(R"({"query":"c0"})")));
    // With held = 3 the first search has made three requests, and the third is blocked in `page`.
    ASSERT_TRUE(wait_for([&] { return requests() == static_cast<size_t>(held); }));
    // Four more searches, 150 ms apart, all started while the read is held.
    for (int k = 1; k < kSearches; ++k) {
      std::this_thread::sleep_for(150ms);
      searches.push_back(test::start_call(f.t.app, "main", "search_contacts", j(R"({"query":"c0"})")));
    }
    // Each search has looked for the grant (the first one's read loaded it too).
    EXPECT_TRUE(wait_for([&] { return grant_reads >= kSearches + 1; }));
    // A short pause before releasing, so the last search is already waiting on the read.
    std::this_thread::sleep_for(150ms);
    release.now();
    for (auto& s : searches) {
      auto answer = test::answer_of(s);
      ASSERT_TRUE(answer.ok);
      V got;
      for (const auto& contact : answer.value) got.push_back(contact["email"].get<std::string>());
      EXPECT_EQ(got, c.found);
    }
    // The server saw the requests of one read only, however many searches waited on it.
    EXPECT_EQ(requests(), c.requests);
    std::string err = testing::internal::GetCapturedStderr();
    // A failed read writes one line per waiting search, five in all; a good read writes none.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.failing_page ? kSearches : 0) << err;

    // Afterwards: a read that ended well serves from its copy; after one that
    // failed, the next search reads again.
    EXPECT_EQ(f.t.search(j(R"({"query":"c0"})")), c.found);
    // After a failure the fresh read repeats the same requests (2 + 2 = 4); after success the
    // count stays at one read's 4.
    EXPECT_EQ(requests(), c.failing_page ? 2 * c.requests : c.requests);
  }
}

// The grant in the real Secret Service: stored by the sign-in, seen by
// account_contacts, removed by the disconnect.
TEST_F(AddressBooks, GrantLivesInTheCredentialStore) {
  NEEDS_KEYRING();
  // Uses the system's credential access in place of the test store, so the grant goes to the real
  // Secret Service.
  t.services->credentials = oauth::CredentialAccess::system();
  providers.token_json(200, token_answer("tok-g", std::nullopt));
  script_people("tok-g");
  // 4 for the same reason as in the Gmail connect test: Ann, Bob, Cara and Dan.
  ASSERT_EQ(t.call("connect_account_contacts", json::Value{{"accountId", kGmail}}).value, json::Value(4));
  EXPECT_EQ(t.call("account_contacts", json::Value::object()).value[0]["connected"], json::Value(true));
  EXPECT_TRUE(t.call("disconnect_account_contacts", json::Value{{"accountId", kGmail}}).ok);
  EXPECT_EQ(t.call("account_contacts", json::Value::object()).value[0]["connected"], json::Value(false));
  // Once disconnected, the book offers nothing for "ann".
  EXPECT_TRUE(t.search(j(R"({"query":"ann"})")).empty());
}

}  // namespace
}  // namespace qv
