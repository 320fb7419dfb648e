// Runs against a real Secret Service: scripts/fixtures/with_keyring.sh starts
// a private gnome-keyring and sets QV_TEST_KEYRING.
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "support/held_pool.hpp"
#include "support/keyring.hpp"
#include "support/test_app.hpp"

namespace qv::platform {
namespace {

class Keyring : public ::testing::Test {
 protected:
  // NEEDS_KEYRING() runs before every test body in this fixture.
  void SetUp() override { NEEDS_KEYRING(); }
};

TEST_F(Keyring, SetGetReplaceDelete) {
  // A fixed entry name; the test deletes it again, so a rerun starts from missing.
  const std::string entry = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto missing = keyring_get(entry);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "Authentication failed: no stored credentials (No matching entry found in secure storage)");

  ASSERT_TRUE(keyring_set(entry, "first"));
  // The second set replaces "first", and the multi-byte UTF-8 value comes back byte for byte.
  ASSERT_TRUE(keyring_set(entry, "p\xC3\xA4ss \xE2\x9C\x93 \xF0\x9F\x94\x91"));
  EXPECT_EQ(*keyring_get(entry), "p\xC3\xA4ss \xE2\x9C\x93 \xF0\x9F\x94\x91");

  // Entries are told apart by their whole name.
  ASSERT_TRUE(keyring_set(entry + ":contacts", "grant"));
  EXPECT_EQ(*keyring_get(entry + ":contacts"), "grant");
  // Deleting the entry leaves the ":contacts" entry untouched, since entries differ by their whole
  // name.
  EXPECT_TRUE(delete_credential(entry));
  EXPECT_FALSE(keyring_get(entry));
  EXPECT_EQ(*keyring_get(entry + ":contacts"), "grant");
  EXPECT_TRUE(delete_credential(entry + ":contacts"));

  // Deleting an entry that was never written still reports success.
  EXPECT_TRUE(delete_credential("never-written"));  // nothing to report
  EXPECT_FALSE(keyring_get(entry + ":contacts"));
}

TEST_F(Keyring, LongTokenSetsFit) {
  // A 20000-byte value must round-trip unchanged.
  std::string big(20000, 't');
  ASSERT_TRUE(keyring_set("big", big));
  EXPECT_EQ(*keyring_get("big"), big);
  EXPECT_TRUE(delete_credential("big"));
}

TEST_F(Keyring, AiKeyCommands) {
  auto app = std::make_shared<test::TestApp>();
  auto j = [](const char* t) { return *json::parse(t); };
  EXPECT_EQ(test::call(app, "ai_has_key", j(R"({"provider":"codex"})")).value, false);
  // Surrounding spaces and the newline are trimmed, and the key is stored under "ai:codex".
  EXPECT_TRUE(test::call(app, "set_ai_key", j(R"({"provider":"codex","key":"  sk-1\n"})")).ok);
  EXPECT_EQ(*keyring_get("ai:codex"), "sk-1");
  // The provider may also be given as an object whose key names it.
  EXPECT_EQ(test::call(app, "ai_has_key", j(R"({"provider":{"codex":null}})")).value, true);
  // A blank key leaves the stored one alone.
  EXPECT_FALSE(test::call(app, "set_ai_key", j(R"({"provider":"codex","key":" "})")).ok);
  EXPECT_EQ(*keyring_get("ai:codex"), "sk-1");
  EXPECT_TRUE(test::call(app, "delete_ai_key", j(R"({"provider":"codex"})")).value.is_null());
  EXPECT_EQ(test::call(app, "ai_has_key", j(R"({"provider":"codex"})")).value, false);
  // A second delete of the same key also succeeds with null.
  EXPECT_TRUE(test::call(app, "delete_ai_key", j(R"({"provider":"codex"})")).value.is_null());
}

// The key commands ask the Secret Service on the blocking pool: with the
// pool held, none of them has answered when the dispatcher hands the call
// back to the main thread, and each answers as before once the pool is free.
TEST_F(Keyring, AiKeyCommandsLeaveTheMainThreadAtOnce) {
  auto app = std::make_shared<test::TestApp>();
  auto j = [](const char* t) { return *json::parse(t); };
  const struct {
    const char* name;
    const char* args;
    bool ok;
    json::Value answer;
  } steps[] = {
      {"set_ai_key", R"({"provider":"gemini-cli","key":" gk-1 "})", true, nullptr},
      {"ai_has_key", R"({"provider":"gemini-cli"})", true, true},
      {"set_ai_key", R"({"provider":"gemini-cli","key":"  "})", false, "Enter an API key"},
      {"delete_ai_key", R"({"provider":"gemini-cli"})", true, nullptr},
      {"ai_has_key", R"({"provider":"gemini-cli"})", true, false},
  };
  for (const auto& step : steps) {
    // While held, the blocking pool runs nothing, so the command cannot finish until let_go().
    test::HeldBlockingPool held(app->runtime());
    std::promise<std::pair<bool, json::Value>> answered;
    auto answer = answered.get_future();
    CommandRequest req;
    req.name = step.name;
    req.payload = j(step.args);
    req.app = app;
    req.window = "settings";
    // The reply captures the promise by reference; the wait below keeps the promise alive until
    // the reply has fired.
    req.reply = Reply([&answered](bool ok, json::Value v) { answered.set_value({ok, std::move(v)}); });
    // A copy of the reply is kept because req is moved into invoke_handler.
    Reply watch = req.reply;
    ASSERT_TRUE(invoke_handler(std::move(req)));
    EXPECT_FALSE(watch.settled()) << step.name << " answered on the main thread";
    held.let_go();
    // Bounded wait, so a command that never answers fails the step instead of hanging the test.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << step.name;
    auto [ok, value] = answer.get();
    EXPECT_EQ(ok, step.ok) << step.name;
    EXPECT_EQ(value, step.answer) << step.name;
  }
  // The last steps deleted the key, so nothing remains under "ai:gemini-cli".
  EXPECT_FALSE(keyring_get("ai:gemini-cli"));
  test::wait_sole_owner(app);
}

}  // namespace
}  // namespace qv::platform
