// The token holder: one load, refresh when due, stored before it is used.
#include "oauth/token_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "oauth/token_endpoint.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_oauth.hpp"
#include "support/keyring.hpp"
#include "support/test_app.hpp"

namespace qv::oauth {
namespace {
using test::FakeProviders;
using test::HttpReply;

// An in-memory credential store that counts and can refuse writes.
struct MemoryStore {
  std::mutex m;
  std::map<std::string, std::string> entries;
  int gets = 0, sets = 0;
  bool refuse_writes = false;
  // Calls made anywhere but where `allowed` says (when set).
  std::function<bool()> allowed;
  int misplaced = 0;

  CredentialAccess access() {
    return {[this](std::string_view e) -> Result<std::string> {
              std::lock_guard g(m);
              ++gets;
              if (allowed && !allowed()) ++misplaced;
              auto it = entries.find(std::string(e));
              if (it == entries.end())
                return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
              return it->second;
            },
            [this](std::string_view e, std::string_view s) -> Result<void> {
              std::lock_guard g(m);
              ++sets;
              if (allowed && !allowed()) ++misplaced;
              if (refuse_writes) return fail(AppError::credential_store("Platform secure storage failure: refused"));
              entries[std::string(e)] = s;
              return {};
            },
            [this](std::string_view e) -> Result<void> {
              std::lock_guard g(m);
              entries.erase(std::string(e));
              return {};
            }};
  }
};

struct Holder : ::testing::Test {
  Runtime rt{4};
  FakeProviders providers;
  MemoryStore store;

  void put(uint64_t expires_at, std::string access = "old-at", std::string refresh = "old-rt") {
    store.entries["acc"] = *serialize_token_set(TokenSet{access, refresh, expires_at, "s"});
  }
  std::shared_ptr<TokenManager> holder() {
    return std::make_shared<TokenManager>("acc", google_oauth_config("gid", std::nullopt, providers.endpoints()),
                                          store.access(), std::chrono::seconds(2));
  }
  std::string token(const std::shared_ptr<TokenManager>& h) {
    auto r = test::run_task(rt, [](std::shared_ptr<TokenManager> h) -> Task<Result<std::string>> {
      auto t = co_await h->get_access_token();
      co_return t;
    }(h));
    return r ? *r : "error: " + r.error().display();
  }
};

TEST_F(Holder, AnswersFromMemoryUntilExpiry) {
  put(now_secs() + 100);
  auto h = holder();
  EXPECT_EQ(token(h), "old-at");
  EXPECT_EQ(token(h), "old-at");
  EXPECT_EQ(store.gets, 1);
  EXPECT_TRUE(providers.token_requests().empty());
}

TEST_F(Holder, RefreshesAtExpiryAndStoresTheNewSet) {
  put(now_secs());  // at expires_at: due
  providers.token_json(200, R"({"access_token":"new-at","expires_in":3600})");
  auto h = holder();
  EXPECT_EQ(token(h), "new-at");
  auto reqs = providers.token_requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "grant_type=refresh_token&refresh_token=old-rt&client_id=gid");
  auto stored = parse_token_set(store.entries["acc"]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "new-at");
  EXPECT_EQ(stored->refresh_token, "old-rt");  // kept when the answer has none
  EXPECT_FALSE(stored->scope);                 // a refresh does not carry the old scope over
}

// The store answers over D-Bus and may hang on a locked keyring: its calls
// go to the blocking pool, never onto the runtime's task threads.
TEST_F(Holder, StoreCallsRunOnTheBlockingPool) {
  put(now_secs());
  providers.token_json(200, R"({"access_token":"new-at","expires_in":3600})");
  store.allowed = [this] { return rt.blocking_pool().get_executor().running_in_this_thread(); };
  auto h = std::make_shared<TokenManager>("acc", google_oauth_config("gid", std::nullopt, providers.endpoints()),
                                          store.access(), std::chrono::seconds(2), &rt);
  EXPECT_EQ(token(h), "new-at");
  EXPECT_EQ(token(h), "new-at");
  EXPECT_EQ(store.gets, 2);  // the load, and the look before the refreshed set is stored
  EXPECT_EQ(store.sets, 1);
  EXPECT_EQ(store.misplaced, 0);
  EXPECT_EQ(parse_token_set(store.entries["acc"])->access_token, "new-at");
  // A failed read keeps its error, from the pool as well.
  auto empty = std::make_shared<TokenManager>("none", google_oauth_config("gid", std::nullopt, providers.endpoints()),
                                              store.access(), std::chrono::seconds(2), &rt);
  EXPECT_EQ(token(empty),
            "error: Authentication failed: no stored credentials (No matching entry found in secure storage)");
  EXPECT_EQ(store.misplaced, 0);
}

TEST_F(Holder, OneSecondBeforeExpiryDoesNotRefresh) {
  put(now_secs() + 2);
  EXPECT_EQ(token(holder()), "old-at");
  EXPECT_TRUE(providers.token_requests().empty());
}

TEST_F(Holder, ConcurrentCallersShareOneRefresh) {
  put(0);
  HttpReply slow = HttpReply::json(200, R"({"access_token":"new-at","refresh_token":"new-rt","expires_in":3600})");
  slow.delay = std::chrono::milliseconds(200);
  providers.token_reply(slow);
  auto h = holder();
  using namespace boost::asio::experimental::awaitable_operators;
  auto both = test::run_task(rt, [](std::shared_ptr<TokenManager> h) -> Task<std::pair<std::string, std::string>> {
    auto [a, b] = co_await (h->get_access_token() && h->get_access_token());
    co_return std::make_pair(a ? *a : a.error().display(), b ? *b : b.error().display());
  }(h));
  EXPECT_EQ(both.first, "new-at");
  EXPECT_EQ(both.second, "new-at");
  EXPECT_EQ(providers.token_requests().size(), 1u);
  EXPECT_EQ(store.sets, 1);
}

TEST_F(Holder, Failures) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // none: no entry
    HttpReply reply;
    std::string error;
  };
  const std::string expired = *serialize_token_set(TokenSet{"old-at", "old-rt", 0, std::nullopt});
  const Case cases[] = {
      {"no entry", std::nullopt, HttpReply::json(200, "{}"),
       "error: Authentication failed: no stored credentials (No matching entry found in secure storage)"},
      {"not a token set", std::string("hunter2"), HttpReply::json(200, "{}"),
       "error: expected value at line 1 column 1"},
      {"grant revoked", expired, HttpReply::json(400, R"({"error":"invalid_grant","error_description":"AADSTS70008"})"),
       "error: Authentication failed: Your sign-in has expired or was revoked. Open Settings \u2192 Accounts, edit "
       "this "
       "account and choose Sign In Again."},
      {"other refusal", expired, HttpReply::json(401, R"({"error":"invalid_client","error_description":"Bad client"})"),
       "error: Authentication failed: Bad client"},
      {"error page", expired, HttpReply::text(400, "nope"), "error: HTTP error: error decoding response body"},
  };
  for (const auto& c : cases) {
    store.entries.clear();
    if (c.stored) store.entries["acc"] = *c.stored;
    providers.token_reply(c.reply);
    EXPECT_EQ(token(holder()), c.error) << c.what;
  }
  EXPECT_EQ(std::string(kSignInExpired).size(), 112u);
}

// The endpoint may have retired the old refresh token: a set that cannot be
// stored is still the one to use for the rest of the run.
TEST_F(Holder, ARefusedStoreKeepsTheNewSetForThisRun) {
  put(0);
  providers.token_json(200, R"({"access_token":"new-at","refresh_token":"new-rt","expires_in":3600})");
  auto h = holder();
  store.refuse_writes = true;
  EXPECT_EQ(token(h), "new-at");
  EXPECT_EQ(token(h), "new-at");
  EXPECT_EQ(providers.token_requests().size(), 1u);
  EXPECT_EQ(store.sets, 1);
  EXPECT_EQ(store.gets, 2);  // the load, and the look before the refreshed set is stored
}

// What happens to the entry while its refresh is under way: a grant deleted
// meanwhile (disconnected) stays deleted and the call fails as a missing
// entry; one replaced meanwhile (signed in again, as another user) stays,
// and is the one used.
TEST_F(Holder, ARefreshStoresOnlyOverTheGrantItRefreshed) {
  const std::string other = *serialize_token_set(TokenSet{"other-at", "other-rt", now_secs() + 3600, std::nullopt});
  struct Case {
    const char* name;
    std::optional<std::string> meanwhile;  // the entry once the refresh has begun; none: deleted
    bool untouched;                        // nothing happens meanwhile
    std::string token;
    std::optional<std::string> stored_access;  // afterwards; none: no entry
  };
  const Case cases[] = {
      {"left alone", std::nullopt, true, "new-at", "new-at"},
      {"deleted", std::nullopt, false,
       "error: Authentication failed: no stored credentials (No matching entry found in secure storage)", std::nullopt},
      {"replaced by another grant", other, false, "other-at", "other-at"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(0);
    providers.server().fallback([&](const test::HttpRequest&) {
      if (!c.untouched) {
        std::lock_guard g(store.m);
        if (c.meanwhile)
          store.entries["acc"] = *c.meanwhile;
        else
          store.entries.erase("acc");
      }
      return HttpReply::json(200, R"({"access_token":"new-at","refresh_token":"new-rt","expires_in":3600})");
    });
    EXPECT_EQ(token(holder()), c.token);
    auto it = store.entries.find("acc");
    std::optional<std::string> access;
    if (it != store.entries.end()) access = parse_token_set(it->second)->access_token;
    EXPECT_EQ(access, c.stored_access);
  }
}

TEST(HolderKeyring, LoadsRefreshesAndStoresInTheSecretService) {
  NEEDS_KEYRING();
  Runtime rt{2};
  FakeProviders providers;
  providers.token_json(200, R"({"access_token":"kr-new","refresh_token":"kr-rt2","expires_in":3600})");
  const std::string entry = "6f1c3a2e-3b5d-4c4e-9b0a-1d2e3f405162";
  ASSERT_TRUE(platform::keyring_set(entry, *serialize_token_set(TokenSet{"kr-old", "kr-rt", 0, std::nullopt})));
  auto h = new_token_manager(entry, google_oauth_config("gid", std::nullopt, providers.endpoints()));
  auto r = test::run_task(rt, [](std::shared_ptr<TokenManager> h) -> Task<Result<std::string>> {
    auto t = co_await h->get_access_token();
    co_return t;
  }(h));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "kr-new");
  auto stored = parse_token_set(*platform::keyring_get(entry));
  EXPECT_EQ(stored->refresh_token, "kr-rt2");
  (void)platform::delete_credential(entry);
}

}  // namespace
}  // namespace qv::oauth
