// The sending commands read their `message` argument with the outgoing
// message reader; a reading failure answers the dispatcher's text.
#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {

TEST(SendCommands, MessageArgumentIsReadBeforeTheBody) {
  auto app = std::make_shared<test::TestApp>();
  app->states().manage(std::make_shared<AppState>());
  struct Case {
    const char* command;
    const char* payload;
    const char* answer;
  };
  // An empty array fails at length 1, because from may default but to may not.
  const Case cases[] = {
      {"send_message", R"({"accountId":"a","message":{"subject":"","html":"","text":""}})",
       "invalid args `message` for command `send_message`: missing field `to`"},
      {"send_message", R"({"accountId":"a","message":{"to":[],"cc":null,"subject":"","html":"","text":""}})",
       "invalid args `message` for command `send_message`: invalid type: null, expected a sequence"},
      {"save_draft", R"({"accountId":"a","draftsFolderId":"D","message":{"to":[],"subject":5,"html":"","text":""}})",
       "invalid args `message` for command `save_draft`: invalid type: integer `5`, expected a string"},
      {"send_message", R"({"accountId":"a","message":[]})",
       "invalid args `message` for command `send_message`: invalid length 1, expected struct OutgoingMessage with 11 "
       "elements"},
      {"send_message", R"({"accountId":"a","message":{"to":[],"subject":"","html":"","text":""}})",
       "Account not found: a"},
  };
  // The last case reads its message cleanly and so reaches the body, where account "a" is unknown
  // to the freshly managed state. Its different answer shows that reading comes first.
  for (const auto& c : cases) {
    auto r = test::call(app, c.command, json::parse(c.payload).value());
    ASSERT_TRUE(r.dispatched) << c.command;
    EXPECT_FALSE(r.ok) << c.payload;
    EXPECT_EQ(r.value, c.answer) << c.payload;
  }
}

}  // namespace
}  // namespace qv
