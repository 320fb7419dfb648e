// A compose window's draft is named by the identity it was listed or saved
// under (its folder's UIDVALIDITY with its UID, or its Message-ID), on
// every road that acts on it: the next save that replaces it, the host's
// removal after Send, Delete Draft, the reading of its attachments, and
// what a main page that starts again is told. Against the private Dovecot:
// another client renames Drafts, makes a new one and stores its own draft
// there, which gets our draft's UID; or the folder's UIDVALIDITY changes in
// place. Each row reads which message the server removed or handed over.
#include <gtest/gtest.h>

#include "app/commands/compose_closed.hpp"
#include "base/util/base64.hpp"
#include "support/compose_account.hpp"

namespace qv {
namespace {

using test::DovecotServer;

bool has(const std::string& bytes, const std::string& text) { return bytes.find(text) != std::string::npos; }

constexpr const char* kOurs = "OUR ATTACHMENT BYTES";
constexpr const char* kTheirs = "THEIR ATTACHMENT BYTES";

// A draft with one attached text file, as another client or an earlier run
// stored it.
std::string draft_with_file(const std::string& subject, const std::string& message_id, const std::string& content) {
  return "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: " + subject + "\r\nMessage-ID: " + message_id +
         "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nDraft text.\r\n"
         "--b\r\nContent-Type: text/plain; name=\"ours.txt\"\r\nContent-Disposition: attachment; "
         "filename=\"ours.txt\"\r\n\r\n" +
         content + "\r\n--b--\r\n";
}

struct DraftIdentityLive : test::ComposeAccount {
  json::Value message(const std::string& subject) const {
    json::Value m = json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],"html":"","text":"Hi."})").value();
    m["subject"] = subject;
    m["attachments"] =
        json::Value::array({{{"name", "ours.txt"}, {"mimeType", "text/plain"}, {"data", base64_encode(kOurs)}}});
    return m;
  }
};

TEST_F(DraftIdentityLive, EveryRoadNamesTheDraftByTheIdentityItWasListedOrSavedUnder) {
  enum class Path { opened, saved };
  enum class Change { remade, renumbered, none };
  enum class Then { send, save, remove, read, windows };
  struct Row {
    const char* name;
    Path path;
    Change change;
    Then then;
  };
  const Row rows[] = {
      {"opened from the list, Drafts made again: Send", Path::opened, Change::remade, Then::send},
      {"opened from the list, Drafts made again: its attachment", Path::opened, Change::remade, Then::read},
      {"opened from the list, Drafts made again: the next save", Path::opened, Change::remade, Then::save},
      {"opened from the list, Drafts made again: Delete Draft", Path::opened, Change::remade, Then::remove},
      {"opened from the list, UIDVALIDITY changed: the next save", Path::opened, Change::renumbered, Then::save},
      {"opened from the list, UIDVALIDITY changed: Send", Path::opened, Change::renumbered, Then::send},
      {"opened from the list, UIDVALIDITY changed: its attachment", Path::opened, Change::renumbered, Then::read},
      {"opened from the list: a main page that starts again", Path::opened, Change::none, Then::windows},
      {"saved by the window, Drafts made again: Send", Path::saved, Change::remade, Then::send},
      {"saved by the window, Drafts made again: its attachment", Path::saved, Change::remade, Then::read},
      {"saved by the window, UIDVALIDITY changed: Send", Path::saved, Change::renumbered, Then::send},
      {"saved by the window: a main page that starts again", Path::saved, Change::none, Then::windows},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string folder = unique("Drafts");
    dc.create_mailbox(DovecotServer::kUser, folder);
    const std::string window = unique("compose-identity");
    ws->add(window);
    const std::string mine_id = "<" + unique("mine") + "@example.test>";

    json::Value setup = {{"account", {{"id", id}}}, {"draftsFolderId", folder}, {"trashFolderId", nullptr}};
    setup["request"] = {{"mode", "new"}};
    std::string draft;
    uint32_t validity = 0;
    if (r.path == Path::opened) {
      // The main window listed the draft, and opens a window on it.
      dc.deliver(DovecotServer::kUser, folder, draft_with_file("Mine to send", mine_id, kOurs));
      validity = listed_validity(folder);
      draft = "1";
      setup["request"]["draft"] = {{"id", draft}, {"folderId", folder}, {"messageIdHeader", mine_id}};
      setup["draftUidValidity"] = validity;
    }
    auto kept = as(window, "keep_compose_state",
                   {{"setup", setup}, {"form", {{"dirty", false}}}, {"fileKeys", json::Value::array()}});
    ASSERT_TRUE(kept.ok) << kept.value.dump();
    if (r.path == Path::saved) {
      auto saved =
          as(window, "save_draft", {{"accountId", id}, {"message", message("Mine")}, {"draftsFolderId", folder}});
      ASSERT_TRUE(saved.ok) << saved.value.dump();
      draft = saved.value["draftId"].get<std::string>();
      validity = saved.value["uidValidity"].get<uint32_t>();
    }
    const auto mine_uid = static_cast<uint32_t>(std::stoul(draft));

    if (r.change == Change::remade) {
      // Another client renames Drafts, makes a new one and stores its own
      // draft there: it gets our draft's UID.
      ASSERT_EQ(dc.doveadm("mailbox rename -u alice " + folder + " " + folder + "-old"), 0);
      dc.create_mailbox(DovecotServer::kUser, folder);
      dc.deliver(DovecotServer::kUser, folder, draft_with_file("Theirs", "<theirs@example.test>", kTheirs));
      auto stored = folder_messages(folder);
      ASSERT_EQ(stored.size(), 1u);
      ASSERT_EQ(stored[0].uid, mine_uid) << "the other draft got the same UID";
    } else if (r.change == Change::renumbered) {
      ASSERT_EQ(dc.doveadm("mailbox update -u alice --uid-validity " + std::to_string(validity + 1000) + " " + folder),
                0);
    }
    dc.kick(DovecotServer::kUser);

    // What the page passes: the UIDVALIDITY it listed the opened draft
    // under for a save, and nothing where a page that started again no
    // longer knows it (the host does).
    test::CallResult got;
    const size_t sent_before = smtp.received().size();
    switch (r.then) {
      case Then::send:
        got = as(window, "send_message", {{"accountId", id}, {"message", message("Sent")}, {"sentFolderId", nullptr}});
        EXPECT_EQ(smtp.received().size(), sent_before + (got.ok ? 1 : 0));
        break;
      case Then::save: {
        json::Value p = {{"accountId", id}, {"message", message("Mine again")}, {"draftsFolderId", folder}};
        p["replaceId"] = draft;
        if (r.path == Path::opened) p["uidValidity"] = validity;
        got = as(window, "save_draft", p);
        break;
      }
      case Then::remove:
        got = as(window, "delete_draft", {{"accountId", id}, {"draftsFolderId", folder}, {"draftId", draft}});
        break;
      case Then::read:
        got = as(window, "attachment_data",
                 {{"accountId", id}, {"folderId", folder}, {"messageId", draft}, {"attachmentId", "0"}});
        break;
      case Then::windows:
        got = as("main", "compose_windows", json::Value::object());
        break;
    }

    const auto now = folder_messages(folder);
    auto holds = [&](const char* text) {
      return std::any_of(now.begin(), now.end(), [&](const auto& m) { return has(m.bytes, text); });
    };
    if (r.then == Then::read) {
      // Another message's bytes are never handed over under our file's name.
      EXPECT_FALSE(has(got.value.dump(), base64_encode(kTheirs))) << got.value.dump();
      if (r.change == Change::remade) {
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.value, "Message not found");
      } else {
        ASSERT_TRUE(got.ok) << got.value.dump();
        EXPECT_EQ(got.value["data"], base64_encode(kOurs));
      }
    } else if (r.then == Then::windows) {
      ASSERT_TRUE(got.ok) << got.value.dump();
      const json::Value want = {{"id", window.substr(std::string("compose-").size())},
                                {"known", true},
                                {"accountId", id},
                                {"draftId", draft},
                                {"uidValidity", validity}};
      EXPECT_TRUE(std::find(got.value.begin(), got.value.end(), want) != got.value.end()) << got.value.dump();
    } else {
      EXPECT_TRUE(got.ok) << got.value.dump();
      if (r.change == Change::remade) {
        // The other client's draft that got the UID stays whole.
        EXPECT_TRUE(holds("<theirs@example.test>"));
        EXPECT_TRUE(holds(base64_encode(kTheirs).c_str()) || holds(kTheirs));
      } else {
        // Ours, found by its Message-ID under the new UIDVALIDITY, went.
        EXPECT_TRUE(std::none_of(now.begin(), now.end(), [&](const auto& m) { return m.uid == mine_uid; }));
        if (r.then == Then::save) {
          EXPECT_EQ(now.size(), 1u);
        }
      }
    }
    commands::compose_window_closed(*app, window);
  }
}

}  // namespace
}  // namespace qv
