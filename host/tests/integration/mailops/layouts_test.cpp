// Folder listing and creation on servers laid out unlike the usual one: a
// Gmail-like "[Gmail]" container, and a "." delimiter with every folder
// below "INBOX.".
#include <gtest/gtest.h>

#include "support/mailops_env.hpp"

namespace qv::test {
namespace {

using json::Value;

DovecotServer& gmail_like() {
  static DovecotServer server(R"(namespace inbox {
  inbox = yes
  separator = /
  mailbox "[Gmail]/Sent Mail" {
    special_use = \Sent
    auto = subscribe
  }
  mailbox "[Gmail]/All Mail" {
    special_use = \All
    auto = subscribe
  }
  mailbox Archive {
    auto = subscribe
  }
})");
  return server;
}

DovecotServer& dotted() {
  static DovecotServer server(R"(namespace inbox {
  inbox = yes
  separator = .
  prefix = INBOX.
})");
  return server;
}

std::map<std::string, Value> by_id(const Value& folders) {
  std::map<std::string, Value> out;
  for (const auto& f : folders) out[f["id"].get<std::string>()] = f;
  return out;
}

struct GmailLayout : MailOpsFixture {
  GmailLayout() : MailOpsFixture(gmail_like()) {}
};

TEST_F(GmailLayout, ContainerIsLeftOutAndItsFoldersAreTopLevel) {
  put("[Gmail]/Sent Mail", {test_message(1)});
  auto f = by_id(ok("list_folders", Value::object()));
  EXPECT_FALSE(f.count("[Gmail]")) << "the container is not a folder";
  ASSERT_TRUE(f.count("[Gmail]/Sent Mail"));
  EXPECT_EQ(f["[Gmail]/Sent Mail"]["name"], "Sent Mail");
  EXPECT_EQ(f["[Gmail]/Sent Mail"]["depth"], 0);
  EXPECT_EQ(f["[Gmail]/Sent Mail"]["role"], "sent");
  EXPECT_EQ(f["[Gmail]/Sent Mail"]["total"], 1);
  EXPECT_EQ(f["[Gmail]/All Mail"]["role"], "all");
  EXPECT_EQ(f["INBOX"]["name"], "Inbox");
  // Named Archive without the attribute: the name table gives it.
  EXPECT_EQ(f["Archive"]["role"], "archive");
}

struct DottedLayout : MailOpsFixture {
  DottedLayout() : MailOpsFixture(dotted()) {}
};

TEST_F(DottedLayout, NamesDepthsAndCreationBelowInbox) {
  put("INBOX.Sent", {});
  put("INBOX.Trash", {});
  auto f = by_id(ok("list_folders", Value::object()));
  ASSERT_TRUE(f.count("INBOX.Sent"));
  EXPECT_EQ(f["INBOX.Sent"]["name"], "Sent");
  EXPECT_EQ(f["INBOX.Sent"]["depth"], 1);
  EXPECT_EQ(f["INBOX.Sent"]["role"], nullptr);  // the table compares "inbox.sent"
  EXPECT_EQ(f["INBOX"]["role"], "inbox");

  Value sub = ok("create_folder", {{"name", "Projekte & Co"}, {"parentId", "INBOX"}});
  EXPECT_EQ(sub["id"], "INBOX.Projekte &- Co");
  EXPECT_EQ(sub["depth"], 1);
  EXPECT_EQ(err("create_folder", {{"name", "a.b"}}), "Folder names can't contain \".\" on this server.");
  // Only INBOX at the top: a top-level folder goes below it.
  Value top = ok("create_folder", {{"name", "Top"}, {"parentId", nullptr}});
  EXPECT_EQ(top["id"], "INBOX.Top");
  EXPECT_EQ(top["depth"], 1);
  EXPECT_TRUE(by_id(ok("list_folders", Value::object())).count("INBOX.Top"));
}

}  // namespace
}  // namespace qv::test
