// Every road that reads, removes or asks about a message names it by the
// identity it was listed under: its folder's UIDVALIDITY with its UID, or
// its Message-ID only where exactly one message carries it. Against the
// private Dovecot, after another client made the folder again (renamed it,
// created it and stored its own message, which gets our message's UID),
// renumbered it in place, or keeps two drafts with one Message-ID (a copy
// made to write a second version): each row reads what the server handed
// over or still holds, and what the person is told.
#include <gtest/gtest.h>

#include "app/commands/compose_closed.hpp"
#include "base/util/base64.hpp"
#include "providers/outgoing.hpp"
#include "send/compose_steps.hpp"
#include "support/compose_account.hpp"
#include "support/proxy.hpp"

namespace qv {
namespace {

using test::DovecotServer;

bool has(const std::string& bytes, const std::string& text) { return bytes.find(text) != std::string::npos; }

// A message with one attached text file per entry of `files` (name,
// content), under `message_id`.
std::string message_with_files(const std::string& subject, const std::string& message_id,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  std::string m = "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: " + subject +
                  "\r\nMessage-ID: " + message_id +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n";
  for (const auto& [name, content] : files)
    m += "--b\r\nContent-Type: text/plain; name=\"" + name + "\"\r\nContent-Disposition: attachment; filename=\"" +
         name + "\"\r\n\r\n" + content + "\r\n";
  return m + "--b--\r\n";
}

struct MessageIdentityLive : test::ComposeAccount {
  // A compose window opened on draft `draft` of `folder`, as the main window
  // listed it; or on a new message when `draft` is empty.
  void open_window(const std::string& window, const std::string& folder, const std::string& draft,
                   const std::string& message_id, uint32_t validity) {
    ws->add(window);
    json::Value setup = {{"account", {{"id", id}}}, {"draftsFolderId", folder}, {"trashFolderId", nullptr}};
    setup["request"] = {{"mode", "new"}};
    if (!draft.empty()) {
      setup["request"]["draft"] = {{"id", draft}, {"folderId", folder}, {"messageIdHeader", message_id}};
      setup["draftUidValidity"] = validity;
    }
    auto kept = as(window, "keep_compose_state",
                   {{"setup", setup}, {"form", {{"dirty", false}}}, {"fileKeys", json::Value::array()}});
    ASSERT_TRUE(kept.ok) << kept.value.dump();
  }

  // Whether a window opened on that draft would ask before its Send.
  bool asks_before_send(const std::string& folder, const std::string& draft, const std::string& message_id,
                        uint32_t validity) {
    const std::string window = unique("compose-asks");
    ws->add(window);
    json::Value setup = {{"account", {{"id", id}}}, {"draftsFolderId", folder}, {"trashFolderId", nullptr}};
    setup["request"] = {{"mode", "new"},
                        {"draft", {{"id", draft}, {"folderId", folder}, {"messageIdHeader", message_id}}}};
    setup["draftUidValidity"] = validity;
    auto kept = as(window, "keep_compose_state",
                   {{"setup", setup}, {"form", {{"dirty", false}}}, {"fileKeys", json::Value::array()}});
    EXPECT_TRUE(kept.ok) << kept.value.dump();
    commands::compose_window_closed(*app, window);
    return kept.ok && kept.value["mayHaveSent"].get<bool>();
  }

  json::Value message(const std::string& subject) const {
    json::Value m = json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],"html":"","text":"Hi."})").value();
    m["subject"] = subject;
    m["attachments"] = json::Value::array();
    return m;
  }

  // Another client renames the folder, makes it again and stores `message`
  // there; or changes its UIDVALIDITY in place.
  void remake(const std::string& folder, const std::string& message) {
    ASSERT_EQ(dc.doveadm("mailbox rename -u alice " + folder + " " + folder + "-old"), 0);
    dc.create_mailbox(DovecotServer::kUser, folder);
    dc.deliver(DovecotServer::kUser, folder, message);
  }
  void renumber(const std::string& folder, uint32_t validity) {
    ASSERT_EQ(dc.doveadm("mailbox update -u alice --uid-validity " + std::to_string(validity + 1000) + " " + folder),
              0);
  }
};

constexpr const char* kOurs = "OUR ATTACHMENT BYTES";
constexpr const char* kTheirs = "THEIR ATTACHMENT BYTES";
constexpr const char* kVariant = "VARIANT BYTES";

TEST_F(MessageIdentityLive, EveryRoadActsOnlyOnTheMessageItWasListedAs) {
  enum class Road { forward, reader_save, draft_chip, next_save, delete_draft, send, doubt };
  enum class Change { none, remade, renumbered, two_drafts_renumbered, two_drafts_remade };
  struct Row {
    const char* name;
    Road road;
    Change change;
  };
  const Row rows[] = {
      {"a forward's attachments, nothing changed: its own bytes", Road::forward, Change::none},
      {"a forward's attachments, folder made again", Road::forward, Change::remade},
      {"a forward's attachments, folder renumbered in place", Road::forward, Change::renumbered},
      {"the reader's Save, folder made again", Road::reader_save, Change::remade},
      {"Edit Draft's chip, two drafts with its Message-ID, renumbered", Road::draft_chip,
       Change::two_drafts_renumbered},
      {"the replacing save, two drafts with its Message-ID, renumbered", Road::next_save,
       Change::two_drafts_renumbered},
      {"Delete Draft, two drafts with its Message-ID, renumbered", Road::delete_draft, Change::two_drafts_renumbered},
      {"the Send's removal, two drafts with its Message-ID, made again", Road::send, Change::two_drafts_remade},
      {"the doubt after an unconfirmed send, Drafts made again", Road::doubt, Change::remade},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string folder = unique("Mine");
    dc.create_mailbox(DovecotServer::kUser, folder);
    const std::string mine_id = "<" + unique("mine") + "@example.test>";
    dc.deliver(DovecotServer::kUser, folder, message_with_files("Mine", mine_id, {{"ours.txt", kOurs}}));
    const uint32_t validity = listed_validity(folder);
    const std::string window = unique("compose-identity");
    const bool draft_road = r.road != Road::forward && r.road != Road::reader_save;
    if (draft_road)
      open_window(window, folder, "1", mine_id, validity);
    else
      ws->add(window);

    const std::string variant = message_with_files("Variant", mine_id, {{"ours.txt", kVariant}});
    const std::string theirs = message_with_files("Theirs", "<theirs@example.test>", {{"theirs.txt", kTheirs}});
    switch (r.change) {
      case Change::none:
        break;
      case Change::remade:
        remake(folder, theirs);
        // The copy of ours another client keeps beside theirs.
        if (r.road == Road::doubt)
          dc.deliver(DovecotServer::kUser, folder, message_with_files("Mine", mine_id, {{"ours.txt", kOurs}}));
        break;
      case Change::renumbered:
        renumber(folder, validity);
        break;
      case Change::two_drafts_renumbered:
        dc.deliver(DovecotServer::kUser, folder, variant);
        renumber(folder, validity);
        break;
      case Change::two_drafts_remade:
        remake(folder, message_with_files("Mine", mine_id, {{"ours.txt", kOurs}}));
        dc.deliver(DovecotServer::kUser, folder, variant);
        break;
    }
    dc.kick(DovecotServer::kUser);

    test::CallResult got;
    const size_t sent_before = smtp.received().size();
    switch (r.road) {
      case Road::forward:
        got = as(window, "attachments_data",
                 {{"accountId", id},
                  {"folderId", folder},
                  {"messageId", "1"},
                  {"attachmentIds", {"0"}},
                  {"uidValidity", validity}});
        break;
      case Road::reader_save:
      case Road::draft_chip:
        got = as(r.road == Road::reader_save ? "main" : window, "attachment_data",
                 {{"accountId", id},
                  {"folderId", folder},
                  {"messageId", "1"},
                  {"attachmentId", "0"},
                  {"uidValidity", validity}});
        break;
      case Road::next_save:
        got = as(window, "save_draft",
                 {{"accountId", id},
                  {"message", message("Mine again")},
                  {"draftsFolderId", folder},
                  {"replaceId", "1"},
                  {"uidValidity", validity}});
        break;
      case Road::delete_draft:
        got = as(window, "delete_draft", {{"accountId", id}, {"draftsFolderId", folder}, {"draftId", "1"}});
        break;
      case Road::send:
        got = as(window, "send_message", {{"accountId", id}, {"message", message("Sent")}, {"sentFolderId", nullptr}});
        EXPECT_EQ(smtp.received().size(), sent_before + 1);
        {
          // The page's own removal of the sent draft, as it runs after the
          // send: it fails with the text the main window then shows.
          auto removal =
              as(window, "delete_draft",
                 {{"accountId", id}, {"draftsFolderId", folder}, {"draftId", "1"}, {"uidValidity", validity}});
          EXPECT_FALSE(removal.ok);
          EXPECT_EQ(removal.value, std::string(providers::kMessageIdNotUnique));
        }
        break;
      case Road::doubt: {
        // The window's send ended unconfirmed, and the window went.
        auto steps = send::compose_steps(*app);
        const uint64_t ticket = steps->begin(window, send::ComposeStep::send);
        steps->finish(window, send::ComposeStep::send, ticket,
                      {send::StepOutcome::Kind::send_failed, providers::kMayHaveBeenSent});
        break;
      }
    }
    commands::compose_window_closed(*app, window);

    const auto now = folder_messages(folder);
    auto holds = [&](const char* text) {
      return std::any_of(now.begin(), now.end(), [&](const auto& m) { return has(m.bytes, text); });
    };
    // Another message's bytes are never handed over for ours.
    EXPECT_FALSE(has(got.value.dump(), base64_encode(kTheirs))) << got.value.dump();
    EXPECT_FALSE(has(got.value.dump(), base64_encode(kVariant))) << got.value.dump();
    switch (r.road) {
      case Road::forward:
        if (r.change == Change::none) {
          const json::Value want = json::Value::array(
              {{{"name", "ours.txt"}, {"mimeType", "text/plain"}, {"data", base64_encode(kOurs)}, {"error", nullptr}}});
          EXPECT_TRUE(got.ok && got.value == want) << got.value.dump();
          break;
        }
        // The window names the file with this text and sends nothing.
        [[fallthrough]];
      case Road::reader_save:
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.value, std::string(providers::kFolderChanged));
        break;
      case Road::draft_chip:
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.value, std::string(providers::kMessageIdNotUnique));
        break;
      case Road::delete_draft:
        // Nothing removed, and the person is told why.
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.value, std::string(providers::kMessageIdNotUnique));
        break;
      case Road::next_save:
      case Road::send:
        EXPECT_TRUE(got.ok) << got.value.dump();
        break;
      case Road::doubt:
        // The copy of the message that may have gone asks; the other
        // draft that got its UID does not.
        EXPECT_FALSE(asks_before_send(folder, "1", "<theirs@example.test>", listed_validity(folder)));
        EXPECT_TRUE(asks_before_send(folder, "2", mine_id, listed_validity(folder)));
        break;
    }
    if (r.change == Change::two_drafts_renumbered || r.change == Change::two_drafts_remade) {
      // Neither draft that carries the Message-ID goes.
      EXPECT_TRUE(holds(kOurs));
      EXPECT_TRUE(holds(kVariant));
    }
    if (r.change == Change::remade) {
      EXPECT_TRUE(holds(kTheirs));
    }
  }
}

// One forward reads its message from the server once, whatever the number
// of its parts: N and 4N attachments cost one whole-message FETCH each.
struct ForwardCost : MessageIdentityLive {
  test::FaultProxy proxy{DovecotServer::shared().imap_port()};
  void SetUp() override { begin(proxy.port()); }
};

TEST_F(ForwardCost, AForwardReadsItsMessageOnceWhateverTheNumberOfItsParts) {
  auto fetches_for = [&](size_t parts) {
    const std::string folder = unique("Forwarded");
    dc.create_mailbox(DovecotServer::kUser, folder);
    std::vector<std::pair<std::string, std::string>> files;
    json::Value ids = json::Value::array();
    for (size_t i = 0; i < parts; ++i) {
      files.emplace_back("part" + std::to_string(i) + ".txt", "PART " + std::to_string(i) + std::string(2000, 'x'));
      ids.push_back(std::to_string(i));
    }
    dc.deliver(DovecotServer::kUser, folder, message_with_files("Many", "<" + unique("many") + "@x.test>", files));
    const uint32_t validity = listed_validity(folder);
    proxy.clear_transcript();
    auto got = as("compose-cost", "attachments_data",
                  {{"accountId", id},
                   {"folderId", folder},
                   {"messageId", "1"},
                   {"attachmentIds", ids},
                   {"uidValidity", validity}});
    EXPECT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value.size(), parts);
    for (size_t i = 0; i < parts && i < got.value.size(); ++i)
      EXPECT_TRUE(has(base64_decode_strict(got.value[i]["data"].get<std::string>()).value_or(""),
                      "PART " + std::to_string(i) + "x"));
    return proxy.client_lines_with("BODY.PEEK[]");
  };
  ws->add("compose-cost");
  const size_t n = fetches_for(5), four_n = fetches_for(20);
  EXPECT_EQ(n, 1u);
  // Reads grow with messages, not with their parts: 4N parts cost what N do.
  EXPECT_EQ(four_n, n);
}

}  // namespace
}  // namespace qv
