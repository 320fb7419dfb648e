// Flag colours on a server that refuses keywords, through the fault proxy:
// the colour's keyword change is refused, plain \Flagged follows, and the
// message keeps the keywords it had. A refused keyword removal after a
// successful flag change is not reported.
#include <gtest/gtest.h>

#include "support/mailops_env.hpp"

namespace qv::test {

using json::Value;

struct FlagFallback : MailOpsFixture {
  void SetUp() override { start(true); }

  // The STORE changes the client sent since the last clear, without tag and UID set.
  std::vector<std::string> stores() {
    std::vector<std::string> out;
    for (const auto& line : proxy->transcript()) {
      auto at = line.find("UID STORE ");
      if (line.rfind("C: ", 0) != 0 || at == std::string::npos) continue;
      std::string rest = line.substr(at + 10);
      out.push_back(rest.substr(rest.find(' ') + 1));
    }
    return out;
  }
  Value listed(const std::string& folder) {
    return ok("list_messages", {{"folderId", folder}, {"offset", 0}, {"limit", 1}})["messages"][0];
  }
  void refuse(const std::string& match) {
    proxy->on_client_line(match, FaultProxy::Action::Reply, "{tag} NO [LIMIT] Too many keywords", -1);
  }
};

TEST_F(FlagFallback, RefusedKeywordsFallBackToPlainFlagged) {
  struct Case {
    const char* name;
    const char* flags_before;  // APPEND flags, without parentheses
    Value color;
    std::vector<std::string> sent;
    bool flagged;
    Value reads_back;
  };
  const Case cases[] = {
      {"purple on a message without keywords",
       "",
       "purple",
       {"+FLAGS.SILENT (\\Flagged $MailFlagBit0 $MailFlagBit2)", "+FLAGS.SILENT (\\Flagged)"},
       true,
       "red"},
      {"blue over stored yellow keeps yellow",
       "$MailFlagBit1",
       "blue",
       {"+FLAGS.SILENT (\\Flagged $MailFlagBit2)", "+FLAGS.SILENT (\\Flagged)"},
       true,
       "yellow"},
      {"red needs no keyword and is not refused",
       "",
       "red",
       {"+FLAGS.SILENT (\\Flagged)", "-FLAGS.SILENT ($MailFlagBit0 $MailFlagBit1 $MailFlagBit2)"},
       true,
       "red"},
      {"clearing ends with plain \\Flagged removed",
       "\\Flagged $MailFlagBit0",
       nullptr,
       {"-FLAGS.SILENT (\\Flagged $MailFlagBit0 $MailFlagBit1 $MailFlagBit2)", "-FLAGS.SILENT (\\Flagged)"},
       false,
       nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = "Refusing" + std::to_string(++n);
    put(folder, {test_message(n)}, c.flags_before);
    proxy->clear_rules();
    refuse("FLAGS.SILENT (\\Flagged $MailFlag");
    proxy->clear_transcript();
    EXPECT_TRUE(ok("set_flag", {{"folderId", folder}, {"messageIds", {"1"}}, {"color", c.color}}).is_null());
    EXPECT_EQ(stores(), c.sent);
    proxy->clear_rules();
    Value m = listed(folder);
    EXPECT_EQ(m["flagged"], c.flagged);
    EXPECT_EQ(m["flagColor"], c.reads_back);
  }
}

TEST_F(FlagFallback, RefusedKeywordRemovalIsIgnored) {
  put("Removal", {test_message(1)});
  ok("set_flag", {{"folderId", "Removal"}, {"messageIds", {"1"}}, {"color", "purple"}});
  ASSERT_EQ(listed("Removal")["flagColor"], "purple");
  refuse("-FLAGS.SILENT ($MailFlag");
  proxy->clear_transcript();
  // Yellow adds bit 1 and cannot take bits 0 and 2 away: the answer is still
  // success, and all three bits read back as red.
  EXPECT_TRUE(ok("set_flag", {{"folderId", "Removal"}, {"messageIds", {"1"}}, {"color", "yellow"}}).is_null());
  EXPECT_EQ(stores(), (std::vector<std::string>{"+FLAGS.SILENT (\\Flagged $MailFlagBit1)",
                                                "-FLAGS.SILENT ($MailFlagBit0 $MailFlagBit2)"}));
  proxy->clear_rules();
  Value m = listed("Removal");
  EXPECT_EQ(m["flagged"], true);
  EXPECT_EQ(m["flagColor"], "red");
}

TEST_F(FlagFallback, AFolderThatCannotBeSelectedFailsWithTheFallbacksError) {
  proxy->clear_transcript();
  std::string e = err("set_flag", {{"folderId", "Missing"}, {"messageIds", {"1"}}, {"color", "green"}});
  EXPECT_EQ(e.rfind("IMAP error: ", 0), 0u) << e;
  EXPECT_EQ(proxy->client_lines_with("SELECT \"Missing\""), 2u);
}

}  // namespace qv::test
