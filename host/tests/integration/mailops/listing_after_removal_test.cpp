// A listing that outlives its account's removal: the removal deleted the
// account's cache folder, so the listing still answers its page but writes
// no cache entry that would make the folder again.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "accounts/accounts_services.hpp"
#include "accounts/manage_accounts.hpp"
#include "support/mailops_env.hpp"
#include "support/watch_env.hpp"

namespace qv::test {

using json::Value;

struct ListingAfterRemoval : MailOpsFixture {
  void SetUp() override {
    start(/*via_proxy=*/true);
    auto services = std::make_shared<AccountServices>();
    services->credentials = {[](std::string_view) -> Result<std::string> { return fail_plain("none"); },
                             [](std::string_view, std::string_view) -> Result<void> { return {}; },
                             [](std::string_view) -> Result<void> { return {}; }};
    app->states().manage(services);
  }
};

TEST_F(ListingAfterRemoval, WritesNoCacheForTheRemovedAccount) {
  put("Outlived", {test_message(1)});
  const AccountConfig account = state->account_list.value().at(0);
  const std::filesystem::path folder = state->mailboxes_root / id;
  struct Case {
    const char* command;
    Value args;
    const char* held;  // the client line the server's answer waits behind
  };
  const Case cases[] = {
      {"list_folders", Value::object(), "LIST"},
      {"list_messages", {{"folderId", "Outlived"}, {"offset", 0}, {"limit", 50}}, "Outlived"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    if (state->account_list.value().empty()) {
      ASSERT_TRUE(run_task(app->runtime(), add_account(*state, account)));
    }
    proxy->on_client_line(c.held, FaultProxy::Action::Hold);
    Value payload = c.args;
    payload["accountId"] = id;
    auto listing = std::async(std::launch::async, [&] { return call(app, c.command, payload); });
    // Past its account's look-up, waiting for the server: now the removal.
    ASSERT_TRUE(eventually([&] { return proxy->client_lines_with(c.held) > 0; }));
    auto removed = run_task(app->runtime(), remove_account(app, state, app->state<recent::RecentAddresses>(), id));
    ASSERT_TRUE(removed);
    ASSERT_FALSE(std::filesystem::exists(folder));

    proxy->let_go();
    CallResult answer = listing.get();
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_FALSE(std::filesystem::exists(folder));
    proxy->clear_rules();
    proxy->clear_transcript();
  }
}

}  // namespace qv::test
