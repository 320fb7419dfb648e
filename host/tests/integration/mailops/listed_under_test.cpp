// Ids act only under the UIDVALIDITY they were listed under: once another
// client has deleted and re-created a folder, the same UIDs name other
// messages, and a command that carries the old value must act on nothing.
#include <gtest/gtest.h>

#include "support/mailops_env.hpp"

namespace qv::test {

using json::Value;

namespace {

constexpr const char* kChanged = "This folder changed on the server. It has been reloaded; try again.";

struct ListedUnder : MailOpsFixture {
  // The folder's page: its UIDVALIDITY and its messages' ids.
  Value page(const std::string& folder) {
    return ok("list_messages", {{"folderId", folder}, {"offset", 0}, {"limit", 50}});
  }
  uint32_t validity(const Value& p) { return p["sync"]["uidValidity"].get<uint32_t>(); }
  // Subject and unread state of every message, straight from Dovecot's view.
  std::vector<std::string> state_of(const std::string& folder) {
    std::vector<std::string> out;
    // The page is held by name: a range-for over a member of a temporary
    // would walk freed memory.
    const Value listed = page(folder);
    for (const auto& m : listed["messages"])
      out.push_back(m["subject"].get<std::string>() + (m["unread"].get<bool>() ? " unread" : " read") +
                    (m["flagged"].get<bool>() ? " flagged" : ""));
    return out;
  }
  void recreate(const std::string& folder, int first) {
    ASSERT_EQ(dc.doveadm("mailbox delete -u alice -r " + folder), 0);
    put(folder, {test_message(first), test_message(first + 1)});
  }
};

}  // namespace

TEST_F(ListedUnder, OlderIdsActOnNothing) {
  const Value message =
      json::parse(R"({"to":[{"email":"bob@example.test"}],"subject":"D","html":"","text":"t"})").value();
  struct Case {
    const char* command;
    Value args;               // besides accountId, folderId and uidValidity
    bool background_listing;  // the host lists the re-created folder first
  };
  const Case cases[] = {
      {"delete_messages", {{"trashFolderId", nullptr}}, false},
      {"delete_messages", {{"trashFolderId", nullptr}}, true},
      {"move_messages", {{"destFolderId", "Elsewhere"}}, false},
      {"move_messages", {{"destFolderId", "Elsewhere"}}, true},
      {"delete_messages", {{"trashFolderId", "Elsewhere"}}, true},
      {"set_read", {{"read", true}}, true},
      {"set_flag", {{"color", "red"}}, true},
      {"get_message", Value::object(), false},
      {"get_message", Value::object(), true},
      {"raw_message", Value::object(), true},
      {"prefetch_messages", Value::object(), true},
      {"attachment_data", {{"attachmentId", "0"}}, true},
      {"delete_draft", {{"trashFolderId", nullptr}}, true},
  };
  put("Elsewhere", {});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.background_listing ? " after a background listing" : ""));
    const std::string folder = "Recreated" + std::to_string(++n);
    put(folder, {test_message(1), test_message(2)});
    const Value listed = page(folder);
    const uint32_t old_validity = validity(listed);
    const std::string first = listed["messages"][0]["id"].get<std::string>();
    recreate(folder, 10);
    if (c.background_listing) {
      ASSERT_NE(validity(page(folder)), old_validity);
    }
    const std::vector<std::string> before = state_of(folder);

    const std::string command = c.command;
    Value args = c.args;
    if (command == "delete_draft") {
      args["draftsFolderId"] = folder;
      args["draftId"] = first;
    } else if (command == "get_message" || command == "raw_message" || command == "attachment_data") {
      args["folderId"] = folder;
      args["messageId"] = first;
    } else {
      args["folderId"] = folder;
      args["messageIds"] = Value::array({first});
    }
    args["uidValidity"] = old_validity;
    EXPECT_EQ(err(c.command, args), kChanged);
    EXPECT_EQ(state_of(folder), before);
    EXPECT_TRUE(subjects(page("Elsewhere")).empty());
  }
}

TEST_F(ListedUnder, IdsOfTheCurrentListingAct) {
  put("Current", {test_message(1), test_message(2)});
  const Value listed = page("Current");
  Value args = {{"folderId", "Current"}, {"trashFolderId", nullptr}};
  args["messageIds"] = Value::array({listed["messages"][0]["id"]});
  args["uidValidity"] = validity(listed);
  ok("delete_messages", args);
  EXPECT_EQ(subjects(page("Current")), (std::vector<std::string>{"Message 1"}));
}

}  // namespace qv::test
