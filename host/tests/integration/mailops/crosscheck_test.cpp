// The mail fixtures appended to the real Dovecot: the list summary built
// from what the server's FETCH reports (BODYSTRUCTURE, header section,
// partial preview bytes, read by our IMAP client) agrees with the detail
// built from the same message's source.
#include <gtest/gtest.h>

#include "support/mail_fixtures.hpp"
#include "support/mailops_env.hpp"

namespace qv::test {
namespace {

using json::Value;
using LiveCrosscheck = MailOpsFixture;

TEST_F(LiveCrosscheck, ListSummariesAgreeWithDetails) {
  std::vector<std::string> names, sources;
  for (const auto& [name, _] : list_expectations()) {
    auto bytes = platform::read_file(std::string(QV_TEST_DATA_DIR) + "/mail/" + name);
    ASSERT_TRUE(bytes) << name;
    names.push_back(name);
    sources.emplace_back(bytes->begin(), bytes->end());
  }
  put("Fixtures", sources);
  Value page = ok("list_messages", {{"folderId", "Fixtures"}, {"offset", 0}, {"limit", 50}});
  ASSERT_EQ(page["messages"].size(), names.size());
  for (const auto& list : page["messages"]) {
    // UIDs follow the order of appending.
    const std::string& name = names.at(std::stoul(list["id"].get<std::string>()) - 1);
    SCOPED_TRACE(name);
    Value full = ok("get_message", {{"folderId", "Fixtures"}, {"messageId", list["id"]}});
    const ListExpectation& e = list_expectations().at(name);
    for (const char* key : {"from", "to", "subject", "date", "threadKey", "mailKind", "mailKindReason", "logoDomain",
                            "unread", "flagged", "flagColor", "folderId"})
      if (e.same_date || std::string_view(key) != "date") {
        EXPECT_EQ(list[key], full[key]) << key;
      }
    if (!e.same_date) {
      EXPECT_TRUE(full["date"].is_null() && list["date"].is_string());
    }
    EXPECT_EQ(list["hasAttachments"], e.list_has);
    EXPECT_EQ(list["attachmentNames"], Value(e.list_names));
    if (e.same_preview)
      EXPECT_EQ(list["preview"], full["preview"]);
    else
      EXPECT_NE(list["preview"], full["preview"]);
    EXPECT_GE(full["attachments"].size(), list["attachmentNames"].size());
    if (e.list_has) {
      EXPECT_EQ(full["hasAttachments"], true);
    }
  }
}

}  // namespace
}  // namespace qv::test
