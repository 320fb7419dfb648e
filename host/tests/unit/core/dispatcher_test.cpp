/*
 * Checks the command table and the dispatcher from outside: the table's size, its names and where
 * each command runs; how names are matched; how arguments are refused, with the exact error texts;
 * the refusal when a state is missing; and a few commands answered on the spot. Every call goes
 * through test::call on a TestApp and is judged by its dispatched, ok and value fields.
 * app_with_states gives most tests the states their commands need, and j turns literal JSON into
 * payloads.
 */
#include "app/dispatcher.hpp"

#include <cstdlib>
#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "contacts/contacts_state.hpp"
#include "icons/icon_cache.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {
using test::call;
using test::CallResult;

// Manages the four states these commands draw on, so calls get past the managed-state check.
// UnregisteredStateIsReported uses a bare TestApp instead to see that check refuse a call.
std::shared_ptr<test::TestApp> app_with_states() {
  auto app = std::make_shared<test::TestApp>();
  app->states().manage(std::make_shared<AppState>());
  app->states().manage(std::make_shared<recent::RecentAddresses>());
  app->states().manage(std::make_shared<contacts::ContactsState>());
  app->states().manage(std::make_shared<icons::IconCache>());
  return app;
}

// Dereferences the parse result without checking it, so only well-formed literal text may be
// passed.
json::Value j(const char* text) { return *json::parse(text); }

// An argument refusal is known by its text: a failed call whose value is a string beginning with
// "invalid args". rfind with position 0 returns 0 only when that prefix sits at the very start.
bool is_arg_error(const CallResult& r) {
  return !r.ok && r.value.is_string() && r.value.get<std::string>().rfind("invalid args", 0) == 0;
}

TEST(CommandTable, HasTheSixtyFourCommandsEachWithWhereItRuns) {
  const auto& t = command_table();
  EXPECT_EQ(t.size(), 64u);
  std::set<std::string_view> names, on_main, on_pool;
  for (const auto& e : t) {
    names.insert(e.name);
    if (e.runs == RunKind::main_thread) on_main.insert(e.name);
    if (e.runs == RunKind::blocking_pool) on_pool.insert(e.name);
    // A row carries the body its kind runs, and only that one.
    EXPECT_EQ(static_cast<bool>(e.run_task), e.runs == RunKind::task) << e.name;
    EXPECT_EQ(static_cast<bool>(e.run), e.runs != RunKind::task) << e.name;
  }
  // The set also holding 64 names shows that no name repeats among the 64 rows.
  EXPECT_EQ(names.size(), 64u);
  EXPECT_EQ(on_main,
            (std::set<std::string_view>{"focus_compose_window", "focus_main_window", "update_menu_state", "app_info",
                                        "play_sound", "get_signatures", "save_signatures", "builtin_oauth_clients",
                                        "contacts_status", "get_ai_settings", "save_ai_settings", "keep_compose_state",
                                        "keep_compose_file", "compose_state", "compose_windows"}));
  EXPECT_EQ(on_pool, (std::set<std::string_view>{"ai_has_key", "set_ai_key", "delete_ai_key"}));
}

TEST(Dispatcher, NamesMatchExactly) {
  auto app = app_with_states();
  // Each name misses a real command by case, a trailing space, a cut or an added letter, or is
  // empty or plugin-styled. None is dispatched, and the answer quotes the name exactly as given.
  for (const char* name : {"App_info", "app_info ", "list_", "", "plugin:opener|open_url", "app_infoo"}) {
    auto r = call(app, name, json::Value::object());
    EXPECT_FALSE(r.dispatched) << name;
    EXPECT_EQ(r.value, json::Value(std::string("Command ") + name + " not found"));
  }
  EXPECT_TRUE(call(app, "app_info", json::Value::object()).ok);
}

TEST(Dispatcher, ArgumentRules) {
  auto app = app_with_states();
  const std::string lm = "list_messages";
  struct Case {
    std::string command;
    Payload payload;
    std::string error;  // empty: the arguments are accepted
  };
  const std::string limit_missing =
      "invalid args `limit` for command `list_messages`: command list_messages missing required key limit";
  const std::string offset_missing =
      "invalid args `offset` for command `list_messages`: command list_messages missing required key offset";
  // For list_messages, the first missing key in reading order is the one reported: offset is named
  // when both offset and limit are absent. 4294967295 is the top of the u32 range and is accepted,
  // while 4294967296 is refused. An unknown key such as "extra" is ignored. app_info reads no
  // keys, so even an array or bytes payload passes.
  const Case cases[] = {
      {lm, j(R"({"accountId":"a","folderId":"f","offset":0})"), limit_missing},
      {lm, j(R"({"accountId":"a","folderId":"f"})"), offset_missing},
      {lm, j(R"({"accountId":"a","folderId":"f","offset":-1,"limit":1})"),
       "invalid args `offset` for command `list_messages`: invalid value: integer `-1`, expected u32"},
      {lm, j(R"({"accountId":"a","folderId":"f","offset":1.5,"limit":1})"),
       "invalid args `offset` for command `list_messages`: invalid type: floating point `1.5`, expected u32"},
      {lm, j(R"({"accountId":"a","folderId":"f","offset":4294967296,"limit":1})"),
       "invalid args `offset` for command `list_messages`: invalid value: integer `4294967296`, expected u32"},
      {lm, j(R"({"accountId":"a","folderId":"f","offset":4294967295,"limit":0,"extra":[1]})"), ""},
      {"list_folders", j(R"({"accountId":null})"),
       "invalid args `accountId` for command `list_folders`: invalid type: null, expected a string"},
      {"list_folders", j(R"({"accountId":7})"),
       "invalid args `accountId` for command `list_folders`: invalid type: integer `7`, expected a string"},
      {"list_folders", j("[]"),
       "invalid args `accountId` for command `list_folders`: command list_folders missing required key accountId"},
      {"list_folders", RawBytes{"abc"},
       "invalid args `accountId` for command `list_folders`: command list_folders expected a value for key "
       "accountId but the IPC call used a bytes payload"},
      {"app_info", j("[]"), ""},
      {"app_info", RawBytes{"abc"}, ""},
      {"add_microsoft_account", j("{}"), ""},
      {"set_flag", j(R"({"accountId":"a","folderId":"f","messageIds":["1"]})"), ""},
      {"set_flag", j(R"({"accountId":"a","folderId":"f","messageIds":["1"],"color":null})"), ""},
      {"set_flag", j(R"({"accountId":"a","folderId":"f","messageIds":["1"],"color":"pink"})"),
       "invalid args `color` for command `set_flag`: unknown variant `pink`, expected one of `red`, `orange`, "
       "`yellow`, `green`, `blue`, `purple`, `gray`"},
      {"set_read", j(R"({"accountId":"a","folderId":"f","messageIds":"1","read":true})"),
       "invalid args `messageIds` for command `set_read`: invalid type: string \"1\", expected a sequence"},
      {"create_folder", j(R"({"accountId":"a","name":"n","parentId":5})"),
       "invalid args `parentId` for command `create_folder`: invalid type: integer `5`, expected a string"},
      {"save_ai_settings", j(R"({"settings":3})"),
       "invalid args `settings` for command `save_ai_settings`: invalid type: integer `3`, expected struct AiSettings"},
      {"ai_has_key", j(R"({"provider":"OpenAI"})"),
       "invalid args `provider` for command `ai_has_key`: unknown variant `OpenAI`, expected one of `anthropic`, "
       "`openai`, `gemini`, `openai-compatible`, `ollama`, `claude-code`, `codex`, `gemini-cli`"},
      {"set_ai_key", j(R"({"provider":7,"key":5})"),
       "invalid args `provider` for command `set_ai_key`: invalid type: integer `7`, expected string or map"},
  };
  // Every case must reach its command. Accepted cases are only checked not to fail on their
  // arguments, since the command itself may still fail for other reasons.
  for (const auto& c : cases) {
    auto r = call(app, c.command, c.payload);
    ASSERT_TRUE(r.dispatched) << c.command;
    if (c.error.empty()) {
      EXPECT_FALSE(is_arg_error(r)) << c.command << ": " << r.value.dump();
    } else {
      EXPECT_FALSE(r.ok) << c.command;
      EXPECT_EQ(r.value, json::Value(c.error)) << c.command;
    }
  }
}

TEST(Dispatcher, UnregisteredStateIsReported) {
  auto app = std::make_shared<test::TestApp>();
  // With no state managed, the refusal names the field and the command rather than running the
  // command.
  auto r = call(app, "list_folders", j(R"({"accountId":"a"})"));
  EXPECT_EQ(r.value, json::Value("state not managed for field `state` on command `list_folders`. You must call "
                                 "`.manage()` before using this command"));
}

TEST(Dispatcher, SmallCommands) {
  auto app = app_with_states();
  auto info = call(app, "app_info", json::Value::object());
  ASSERT_TRUE(info.ok);
  // version must be the first key of the answer, and build must be exactly seven lowercase hex
  // digits.
  EXPECT_EQ(info.value["version"], "0.1.0");
  EXPECT_TRUE(std::regex_match(info.value["build"].get<std::string>(), std::regex("[0-9a-f]{7}")));
  EXPECT_EQ(info.value.begin().key(), "version");

  // Names that are empty, 100 characters long, or full of punctuation are all accepted and
  // answered with null. Only a missing name key is refused.
  for (std::string name : {std::string(), std::string(100, 'x'), std::string("ding! (new) mail?")}) {
    json::Value p = json::Value::object();
    p["name"] = name;
    auto r = call(app, "play_sound", p);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
  }
  EXPECT_EQ(call(app, "play_sound", json::Value::object()).value,
            "invalid args `name` for command `play_sound`: command play_sound missing required key name");
}

// The answer reports, per provider, whether that provider's client id variable is set. Both
// variables are cleared first. Setting only the Microsoft one turns only "microsoft" true, and it
// is cleared again afterwards so later tests see neither.
TEST(Dispatcher, BuiltinOAuthClientsFollowSettings) {
  auto app = app_with_states();
  ::unsetenv("QUORVANE_GOOGLE_CLIENT_ID");
  ::unsetenv("QUORVANE_MICROSOFT_CLIENT_ID");
  EXPECT_EQ(json::to_compact(call(app, "builtin_oauth_clients", json::Value::object()).value),
            "{\"google\":false,\"microsoft\":false}");
  ::setenv("QUORVANE_MICROSOFT_CLIENT_ID", "11111111-2222", 1);
  EXPECT_EQ(json::to_compact(call(app, "builtin_oauth_clients", json::Value::object()).value),
            "{\"google\":false,\"microsoft\":true}");
  ::unsetenv("QUORVANE_MICROSOFT_CLIENT_ID");
}

// Sixteen threads call list_accounts at the same moment. Each call must be dispatched, and its
// answer must not be the "timed out" value. The lambdas capture app by reference, which holds
// because every future is waited on before the test returns.
TEST(Dispatcher, ConcurrentTaskCallsAreEachAnswered) {
  auto app = app_with_states();
  std::vector<std::future<CallResult>> calls;
  for (int i = 0; i < 16; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return call(app, "list_accounts", json::Value::object()); }));
  for (auto& f : calls) {
    auto r = f.get();
    EXPECT_TRUE(r.dispatched);
    EXPECT_NE(r.value, json::Value("timed out"));
  }
}

}  // namespace
}  // namespace qv
