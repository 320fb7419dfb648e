// save_draft and delete_draft against the private Dovecot, reached through
// the fault proxy so that tests can read the exchange, hide APPENDUID, or
// drop the pooled connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands/compose_closed.hpp"
#include "platform/files.hpp"
#include "providers/imap/outgoing.hpp"
#include "recent/recent_addresses.hpp"
#include "send/cut_off_saves.hpp"
#include "send/delivery.hpp"
#include "send/unconfirmed_drafts.hpp"
#include "support/live_account.hpp"
#include "support/log_capture.hpp"
#include "support/proxy.hpp"
#include "support/watch_env.hpp"

namespace qv {
namespace {

using test::DovecotServer;
using test::FaultProxy;

bool has(const std::string& bytes, const std::string& text) { return bytes.find(text) != std::string::npos; }

struct Drafts : test::LiveAccount {
  FaultProxy proxy{dc.imap_port()};
  // Folders of their own for every test: the Dovecot is shared by the process.
  std::string drafts = unique("Drafts");
  std::string trash = unique("Trash");

  static std::string unique(const std::string& stem) {
    static std::atomic<int> n{0};
    return stem + "-" + std::to_string(++n);
  }

  void SetUp() override {
    start(proxy.port());
    dc.create_mailbox(DovecotServer::kUser, drafts);
    dc.create_mailbox(DovecotServer::kUser, trash);
  }

  // The account's kind; its backend is built anew on the next command.
  void set_kind(AccountKind kind) {
    edit_account([&](auto& list) { list[0].kind = kind; });
    test::drop_account_backends(*app, state);
  }

  static json::Value message(const std::string& subject,
                             json::Value to = json::parse(R"([{"name":"Bob","email":"bob@example.test"}])").value()) {
    json::Value m = json::Value::object();
    m["to"] = std::move(to);
    m["bcc"] = json::parse(R"([{"email":"dave@example.test"}])").value();
    m["subject"] = subject;
    m["html"] = "";
    m["text"] = "Draft text.";
    return m;
  }

  test::CallResult save(json::Value msg, json::Value replace = nullptr, json::Value trash_folder = nullptr) {
    json::Value p = json::Value::object();
    p["accountId"] = id;
    p["message"] = std::move(msg);
    p["draftsFolderId"] = drafts;
    p["replaceId"] = std::move(replace);
    p["trashFolderId"] = std::move(trash_folder);
    return test::call(app, "save_draft", p);
  }
  test::CallResult remove(const std::string& draft_id, json::Value trash_folder) {
    json::Value p = json::Value::object();
    p["accountId"] = id;
    p["draftsFolderId"] = drafts;
    p["draftId"] = draft_id;
    p["trashFolderId"] = std::move(trash_folder);
    return test::call(app, "delete_draft", p);
  }

  // A save answers the draft's id beside the UIDVALIDITY it was given under.
  static std::string uid_text(const test::CallResult& r) {
    if (r.ok && r.value.is_object() && r.value.contains("draftId")) return r.value["draftId"].get<std::string>();
    return r.ok && r.value.is_string() ? r.value.get<std::string>() : "";
  }
};

TEST_F(Drafts, EachSaveReplacesThePreviousDraft) {
  auto first = save(message("First version"));
  ASSERT_TRUE(first.ok) << first.value.dump();
  auto stored = folder_messages(drafts);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(uid_text(first), std::to_string(stored[0].uid));
  auto flags = stored[0].flags;
  std::erase(flags, "\\Recent");
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(flags, (std::vector<std::string>{"\\Draft", "\\Seen"}));
  // A draft keeps its Bcc header and has a Message-ID.
  EXPECT_TRUE(has(stored[0].bytes, "\r\nBcc: dave@example.test\r\n"));
  EXPECT_TRUE(has(stored[0].bytes, "\r\nMessage-ID: <"));

  auto second = save(message("Second version"), uid_text(first), trash);
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_NE(uid_text(second), uid_text(first));
  stored = folder_messages(drafts);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::to_string(stored[0].uid), uid_text(second));
  EXPECT_TRUE(has(stored[0].bytes, "Subject: Second version"));
  // Not a Gmail account: the trash folder plays no part.
  EXPECT_TRUE(folder_messages(trash).empty());
}

TEST_F(Drafts, DraftWithoutRecipientsIsStillSaved) {
  auto r = save(message("Nobody yet", json::Value::array()));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(folder_messages(drafts).size(), 1u);
}

TEST_F(Drafts, WithoutAppendUidTheDraftIsFoundByItsMessageId) {
  ASSERT_TRUE(save(message("Older draft")).ok);
  proxy.rewrite_server_line("APPENDUID", "{tag} OK Append completed.", -1);
  proxy.clear_transcript();
  auto r = save(message("Newer draft"));
  ASSERT_TRUE(r.ok) << r.value.dump();
  auto stored = folder_messages(drafts);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(uid_text(r), std::to_string(stored[1].uid));
  EXPECT_EQ(proxy.client_lines_with("UID SEARCH HEADER Message-ID \"<"), 1u);
  EXPECT_EQ(proxy.client_lines_with("UID SEARCH ALL"), 0u);
}

TEST_F(Drafts, SearchFallbacksAndTheirEnd) {
  proxy.rewrite_server_line("APPENDUID", "{tag} OK Append completed.", -1);
  // The header search finds nothing: the highest UID of the folder answers.
  proxy.on_client_line("SEARCH HEADER", FaultProxy::Action::Reply, "* SEARCH\r\n{tag} OK Search completed.", 1);
  auto r = save(message("Found by ALL"));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(uid_text(r), std::to_string(folder_messages(drafts).back().uid));

  // Neither search names a message.
  proxy.on_client_line("UID SEARCH", FaultProxy::Action::Reply, "* SEARCH\r\n{tag} OK Search completed.", 2);
  r = save(message("Lost"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "The saved draft wasn't found");
}

TEST_F(Drafts, ReplacedDraftThatIsTheNewOneIsKept) {
  auto first = save(message("One"));
  ASSERT_TRUE(first.ok);
  // A server that names the previous draft as the new one: nothing is removed.
  proxy.rewrite_server_line("APPENDUID", "{tag} OK [APPENDUID 1 " + uid_text(first) + "] Append completed.");
  auto r = save(message("Two"), uid_text(first));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(uid_text(r), uid_text(first));
  EXPECT_EQ(folder_messages(drafts).size(), 2u);
}

TEST_F(Drafts, FailedRemovalOfThePreviousDraftIsOnlyReported) {
  testing::internal::CaptureStderr();
  auto r = save(message("Kept"), "not-a-uid");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(err, "[draft] account " + id + ": couldn't remove the previous draft: IMAP failure\n");
  EXPECT_EQ(folder_messages(drafts).size(), 1u);
}

// A draft save's log lines name the account by its id, never its address.
TEST_F(Drafts, DraftSaveLogsNoAddress) {
  test::LogCapture log;
  auto r = save(message("Logged draft"), "not-a-uid");
  ASSERT_TRUE(r.ok) << r.value.dump();
  ASSERT_EQ(log.count("[draft] account " + id + ": "), 1u) << log.joined();
  EXPECT_EQ(log.count(email), 0u) << log.joined();
  EXPECT_EQ(log.count("@"), 0u) << log.joined();
}

TEST_F(Drafts, DroppedConnectionIsRetriedOnceButRefusalsAreNot) {
  ASSERT_TRUE(save(message("Warm the pool")).ok);
  proxy.drop_all();
  proxy.clear_transcript();
  auto r = save(message("After the drop"));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(folder_messages(drafts).size(), 2u);

  proxy.clear_transcript();
  json::Value p = json::Value::object();
  p["accountId"] = id;
  p["message"] = message("Nowhere");
  p["draftsFolderId"] = "No Such Folder";
  r = test::call(app, "save_draft", p);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.get<std::string>().rfind("IMAP error: ", 0), 0u) << r.value.dump();
  EXPECT_EQ(proxy.client_lines_with(" APPEND "), 1u);
}

TEST_F(Drafts, SenderAndAccountAreCheckedFirst) {
  proxy.clear_transcript();
  auto m = message("Forged");
  m["from"] = json::parse(R"({"email":"mallory@example.test"})").value();
  auto r = save(m);
  EXPECT_EQ(r.value, "mallory@example.test isn't one of this account's addresses");
  EXPECT_EQ(proxy.connections_accepted(), 0);

  m = message("Alias");
  m["from"] = json::parse(R"({"email":"team@example.test"})").value();
  r = save(m);
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(has(folder_messages(drafts)[0].bytes, "From: Team <team@example.test>"));

  json::Value p = json::Value::object();
  p["accountId"] = "nobody";
  p["message"] = message("x");
  p["draftsFolderId"] = drafts;
  EXPECT_EQ(test::call(app, "save_draft", p).value, "Account not found: nobody");
  p.erase("message");
  p["draftId"] = "1";
  EXPECT_EQ(test::call(app, "delete_draft", p).value, "Account not found: nobody");
}

TEST_F(Drafts, PlainRemovalStaysInTheDraftsFolder) {
  struct Case {
    const char* name;
    bool gmail;
    int trash;  // 0: none, 1: the trash folder, 2: the drafts folder itself
  };
  for (const Case& c : {Case{"other IMAP with trash", false, 1}, Case{"Gmail without trash", true, 0},
                        Case{"Gmail whose trash is the drafts folder", true, 2}}) {
    SCOPED_TRACE(c.name);
    set_kind(c.gmail ? AccountKind::Gmail : AccountKind::Imap);
    auto saved = save(message(c.name));
    ASSERT_TRUE(saved.ok);
    proxy.clear_transcript();
    json::Value t = c.trash == 0 ? json::Value(nullptr) : json::Value(c.trash == 1 ? trash : drafts);
    auto r = remove(uid_text(saved), t);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value.is_null());
    EXPECT_TRUE(folder_messages(drafts).empty());
    EXPECT_TRUE(folder_messages(trash).empty());
    EXPECT_EQ(proxy.client_lines_with("UID EXPUNGE " + uid_text(saved)), 1u);
    EXPECT_EQ(proxy.client_lines_with("MOVE"), 0u);
  }
  auto r = remove("1 2", trash);
  EXPECT_EQ(r.value.get<std::string>().rfind("IMAP error: ", 0), 0u) << r.value.dump();
}

TEST_F(Drafts, GmailRemovalPurgesEveryTrashCopyOfTheDraft) {
  set_kind(AccountKind::Gmail);
  auto saved = save(message("To be thrown away"));
  ASSERT_TRUE(saved.ok);
  // A copy left in Trash by an earlier removal that failed after its move.
  const std::string bytes = folder_messages(drafts)[0].bytes;
  dc.deliver(DovecotServer::kUser, trash, bytes);
  dc.deliver(DovecotServer::kUser, trash, "Subject: unrelated\r\nMessage-ID: <other@x>\r\n\r\nstays\r\n");
  proxy.clear_transcript();
  auto r = remove(uid_text(saved), trash);
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(folder_messages(drafts).empty());
  auto left = folder_messages(trash);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(has(left[0].bytes, "Subject: unrelated"));
  EXPECT_EQ(proxy.client_lines_with("UID STORE 1,3 +FLAGS.SILENT (\\Deleted)"), 1u);
}

// Messages of another origin whose Message-ID the server's HEADER search
// also finds for the draft's: it matches substrings, case-insensitively.
struct MessageIdNeighbour {
  const char* name;
  std::string (*id_from)(const std::string& draft_id);
  bool same;  // this is the draft's own Message-ID
};
const MessageIdNeighbour kNeighbours[] = {
    {"an earlier copy of the draft", [](const std::string& d) { return d; }, true},
    {"the draft's id inside a longer id", [](const std::string& d) { return "<fwd." + d + ">"; }, false},
    {"the draft's id in capitals",
     [](const std::string& d) {
       std::string up = d;
       for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       return up;
     },
     false},
};

std::string message_with_id(const std::string& name, const std::string& message_id) {
  return "Subject: " + name + "\r\nMessage-ID: " + message_id + "\r\n\r\nNot the draft.\r\n";
}

std::string message_id_in(const std::string& bytes) {
  const std::string head = "\r\nMessage-ID: ";
  const size_t at = bytes.find(head);
  if (at == std::string::npos) return "";
  const size_t from = at + head.size();
  return bytes.substr(from, bytes.find("\r\n", from) - from);
}

TEST_F(Drafts, GmailRemovalPurgesOnlyTheDraftsOwnMessageId) {
  set_kind(AccountKind::Gmail);
  for (const auto& n : kNeighbours) {
    SCOPED_TRACE(n.name);
    auto saved = save(message("Thrown away"));
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    const std::string draft_id = message_id_in(folder_messages(drafts).back().bytes);
    ASSERT_FALSE(draft_id.empty());
    dc.deliver(DovecotServer::kUser, trash, message_with_id(n.name, n.id_from(draft_id)));
    auto r = remove(uid_text(saved), trash);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(folder_messages(drafts).empty());
    const auto left = folder_messages(trash);
    const bool kept = std::any_of(left.begin(), left.end(), [&](auto& m) { return has(m.bytes, n.name); });
    EXPECT_EQ(kept, !n.same);
    EXPECT_FALSE(std::any_of(left.begin(), left.end(), [](auto& m) { return has(m.bytes, "Thrown away"); }));
  }
}

// The look-up of a draft whose save went unanswered names only a draft with
// that very Message-ID.
TEST_F(Drafts, LostDraftLookupNamesOnlyTheSameMessageId) {
  auto settings = test::account(id, "127.0.0.1", proxy.port(), providers::Security::None);
  settings.username = DovecotServer::kUser;
  auto outgoing = providers::make_imap_outgoing(providers::new_imap_provider(settings, env));
  for (const auto& n : kNeighbours) {
    SCOPED_TRACE(n.name);
    const std::string folder = unique("Drafts");
    dc.create_mailbox(DovecotServer::kUser, folder);
    const std::string draft_id = "<lost." + unique("draft") + "@example.test>";
    dc.deliver(DovecotServer::kUser, folder, message_with_id(n.name, n.id_from(draft_id)));
    auto found = test::run_task(app->runtime(), outgoing->find_draft(folder, draft_id));
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->has_value(), n.same);
  }
}

TEST_F(Drafts, GmailDraftWithoutMessageIdStaysInTrash) {
  set_kind(AccountKind::Gmail);
  dc.deliver(DovecotServer::kUser, drafts, "Subject: no id\r\n\r\nbody\r\n");
  auto r = remove(std::to_string(folder_messages(drafts)[0].uid), trash);
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(folder_messages(drafts).empty());
  EXPECT_EQ(folder_messages(trash).size(), 1u);
  EXPECT_EQ(proxy.client_lines_with("UID SEARCH"), 0u);
}

TEST_F(Drafts, GmailRemovalReconnectsAfterADrop) {
  set_kind(AccountKind::Gmail);
  auto saved = save(message("Dropped"));
  ASSERT_TRUE(saved.ok);
  proxy.drop_all();
  auto r = remove(uid_text(saved), trash);
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(folder_messages(drafts).empty());
  EXPECT_TRUE(folder_messages(trash).empty());
}

TEST_F(Drafts, AServerThatStopsReadingFailsTheSaveInTime) {
  // Far more than the socket buffers between here and the proxy hold.
  std::string body;
  for (int i = 0; i < 200'000; ++i) body += "A line of a long draft that goes on and on, to fill the wire.\n";
  auto big = message("Large");
  big["text"] = body;
  proxy.on_client_line(" APPEND ", FaultProxy::Action::Hold, "", -1);
  // A short read timeout for the sessions opened from here on.
  constexpr auto kReadTimeout = std::chrono::milliseconds(500);
  env->timing.read_timeout = kReadTimeout;
  // What the save may take by the host's own limits: the APPEND and its one
  // retry may each take the command's read timeouts plus one for every MiB
  // of the message (its text with CRLF line ends, and a head). The margin
  // is for building and writing a 12 MB draft on a loaded machine.
  const size_t message_bytes = body.size() + 200'000 + 4096;
  const int per_append = env->timing.command_read_timeouts + int((message_bytes + (1u << 20) - 1) >> 20);
  const auto bound = 2 * per_append * kReadTimeout + std::chrono::seconds(10);
  const auto started = std::chrono::steady_clock::now();
  auto r = save(big);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.dump().find("stopped responding"), std::string::npos) << r.value.dump();
  EXPECT_LT(took, bound);
  proxy.clear_rules();
  proxy.let_go();
  // The account's next command is answered.
  auto saved = save(message("Small"));
  EXPECT_TRUE(saved.ok) << saved.value.dump();
}

TEST_F(Drafts, AReplacedDraftListedBeforeTheFolderChangedStays) {
  auto first = save(message("First"));
  ASSERT_TRUE(first.ok);
  app->states().manage(std::make_shared<recent::RecentAddresses>());
  json::Value list = {{"accountId", id}, {"folderId", drafts}, {"offset", 0}, {"limit", 50}};
  const auto page = test::call(app, "list_messages", list);
  ASSERT_TRUE(page.ok) << page.value.dump();
  const auto listed = page.value["sync"]["uidValidity"];
  // Another client re-creates the folder: the same UID names another message.
  ASSERT_EQ(dc.doveadm("mailbox delete -u alice -r " + drafts), 0);
  dc.create_mailbox(DovecotServer::kUser, drafts);
  dc.deliver(DovecotServer::kUser, drafts, "Subject: Another\r\n\r\nNot this draft.\r\n");
  ASSERT_EQ(folder_messages(drafts).size(), 1u);
  // (A session that had the folder selected is of no use to Dovecot now.)
  dc.kick(DovecotServer::kUser);

  json::Value p = json::Value::object();
  p["accountId"] = id;
  p["message"] = message("Second");
  p["draftsFolderId"] = drafts;
  p["replaceId"] = uid_text(first);
  p["trashFolderId"] = nullptr;
  p["uidValidity"] = listed;
  auto second = test::call(app, "save_draft", p);
  EXPECT_TRUE(second.ok) << second.value.dump();
  // The new draft is saved beside the other client's message.
  EXPECT_EQ(folder_messages(drafts).size(), 2u);
}

// A compose window's draft is replaced or removed only by the identity it
// was saved under. Another client makes the Drafts folder again and stores
// its own draft there, which gets the UID the window's draft had: the
// window's next save, its Send's removal of the draft, and the next start's
// finishing of a save the app's end cut off all leave that draft alone.
// The page names the window's draft by its UID alone, as it always did.
TEST_F(Drafts, AFolderMadeAgainKeepsTheDraftThatGotTheSameUid) {
  using namespace std::chrono_literals;
  enum class Remade { deleted, renamed };
  enum class Then { next_save, send, next_start };
  struct Case {
    const char* name;
    Remade remade;
    Then then;
  };
  const Case cases[] = {
      {"deleted and made again, the next save", Remade::deleted, Then::next_save},
      {"deleted and made again, Send removes the draft", Remade::deleted, Then::send},
      {"deleted and made again, the next start finishes a cut-off save", Remade::deleted, Then::next_start},
      {"renamed and a new one made, the next save", Remade::renamed, Then::next_save},
      {"renamed and a new one made, the next start", Remade::renamed, Then::next_start},
  };
  // A held APPEND ends soon (test::kSwallowedAnswer).
  env->timing.read_timeout = test::kSwallowedAnswer;
  env->timing.noop_deadline = test::kSwallowedAnswer;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = unique("Remade");
    dc.create_mailbox(DovecotServer::kUser, folder);
    const std::string window = "compose-remade-" + std::to_string(++n);
    auto call_as_window = [&](const std::string& name, json::Value p) {
      p["accountId"] = id;
      p["draftsFolderId"] = folder;
      auto f = test::start_call(app, window, name, std::move(p));
      return test::answer_of(f);
    };
    auto saved = call_as_window("save_draft", {{"message", message("Mine")}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    const std::string mine = uid_text(saved);
    EXPECT_TRUE(saved.value.contains("uidValidity")) << saved.value.dump();

    std::vector<send::CutOffSave> cut_off;
    if (c.then == Then::next_start) {
      // The next save's APPEND is held when the app ends: what the file
      // would keep is taken then.
      proxy.clear_transcript();
      proxy.on_client_line("APPEND", FaultProxy::Action::Hold, "", -1);
      json::Value held = {
          {"accountId", id}, {"draftsFolderId", folder}, {"message", message("Cut off")}, {"replaceId", mine}};
      auto f = test::start_call(app, window, "save_draft", held);
      ASSERT_TRUE(test::eventually([&] { return proxy.client_lines_with("APPEND") > 0; }));
      cut_off = send::cut_off_saves(*app)->to_keep();
      ASSERT_EQ(cut_off.size(), 1u);
      EXPECT_FALSE(test::answer_of(f).ok);
      proxy.clear_rules();
      proxy.drop_all();
    }

    // Another client makes the folder again and stores its own draft.
    if (c.remade == Remade::deleted)
      ASSERT_EQ(dc.doveadm("mailbox delete -u alice -r " + folder), 0);
    else
      ASSERT_EQ(dc.doveadm("mailbox rename -u alice " + folder + " " + folder + "-old"), 0);
    dc.create_mailbox(DovecotServer::kUser, folder);
    dc.deliver(DovecotServer::kUser, folder, "Subject: Theirs\r\nMessage-ID: <theirs@x>\r\n\r\nNot mine.\r\n");
    auto stored = folder_messages(folder);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(std::to_string(stored[0].uid), mine) << "the other draft got the same UID";
    dc.kick(DovecotServer::kUser);

    if (c.then == Then::next_save) {
      auto next = call_as_window("save_draft", {{"message", message("Mine again")}, {"replaceId", mine}});
      ASSERT_TRUE(next.ok) << next.value.dump();
    } else if (c.then == Then::send) {
      // Send went; the page removes the draft it holds.
      (void)call_as_window("delete_draft", {{"draftId", mine}});
    } else {
      // The cut-off save's new copy reached the new folder before the end.
      dc.deliver(DovecotServer::kUser, folder,
                 "Subject: Cut off\r\nMessage-ID: " + cut_off[0].message_id + "\r\n\r\nDraft text.\r\n");
      auto file = send::cut_off_file(*app);
      ASSERT_TRUE(file);
      std::filesystem::create_directories(file->parent_path());
      {
        std::ofstream out(*file);
        out << send::write_cut_off(cut_off);
      }
      commands::finish_cut_off_saves(*app);
      EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(*file); }));
    }
    bool theirs_kept = false;
    for (const auto& m : folder_messages(folder)) theirs_kept |= has(m.bytes, "<theirs@x>");
    EXPECT_TRUE(theirs_kept);
  }
}

// What the app's end leaves for the next start: a save Quit Now cut off,
// whose APPEND may have been made twice (the first one's answer lost) with
// both copies landed; and the copies saves left unconfirmed, one of them
// beside the window's draft that the save appended again. The next start
// leaves one copy of each window's draft, none of a message that went.
TEST_F(Drafts, TheNextStartLeavesOneCopyOfEachWindowsDraft) {
  enum class Left { cut_off, unconfirmed_sent, unconfirmed_twin, unconfirmed_newest };
  struct Case {
    const char* name;
    Left left;
    size_t copies;  // of the left save's Message-ID on the server
    size_t stay;    // of them after the start
  };
  const Case cases[] = {
      {"a cut-off save stored twice: one copy stays, the draft it replaced goes", Left::cut_off, 2, 1},
      {"a lost save's copies of a message that went: none stays", Left::unconfirmed_sent, 2, 0},
      {"a held APPEND landed beside the draft saved again: it goes, the draft stays", Left::unconfirmed_twin, 1, 0},
      {"a lost save stored twice, nothing newer: its newest copy stays", Left::unconfirmed_newest, 2, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = unique("Left");
    dc.create_mailbox(DovecotServer::kUser, folder);
    const std::string message_id = "<left-" + std::to_string(++n) + "@x>";
    const std::string copy = "Subject: Left\r\nMessage-ID: " + message_id + "\r\n\r\nDraft text.\r\n";
    json::Value p = {{"accountId", id}, {"draftsFolderId", folder}, {"message", message("Mine")}};
    auto mine = test::call(app, "save_draft", p);
    ASSERT_TRUE(mine.ok) << mine.value.dump();
    for (size_t i = 0; i < c.copies; ++i) dc.deliver(DovecotServer::kUser, folder, copy);

    auto saves = send::cut_off_saves(*app);
    auto unconfirmed = send::unconfirmed_drafts(*app);
    const std::string window = "compose-left-" + std::to_string(n);
    std::optional<uint64_t> running;
    if (c.left == Left::cut_off) {
      running = saves->begin({id, folder, message_id, uid_text(mine), std::nullopt,
                              uint32_t(mine.value["uidValidity"].get<uint64_t>()), 0});
    } else {
      send::UnconfirmedDraft d{message_id, folder, std::nullopt};
      if (c.left == Left::unconfirmed_twin) d.twin = uid_text(mine);
      unconfirmed->remember(window, id, d);
      if (c.left == Left::unconfirmed_sent) unconfirmed->stand_in(window, id);
    }
    // The app ends with these; the next start knows only the file.
    send::keep_cut_off(*app);
    if (running) saves->end(*running);
    for (const auto& d : unconfirmed->of(window, id)) unconfirmed->settled(window, id, d);
    auto file = send::cut_off_file(*app);
    ASSERT_TRUE(file && std::filesystem::exists(*file));
    commands::finish_cut_off_saves(*app);
    EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(*file); }));

    size_t left = 0;
    bool mine_stays = false;
    for (const auto& m : folder_messages(folder)) {
      left += has(m.bytes, message_id);
      mine_stays |= std::to_string(m.uid) == uid_text(mine);
    }
    EXPECT_EQ(left, c.stay);
    // The draft a cut-off save replaced goes; a window's draft stays.
    EXPECT_EQ(mine_stays, c.left != Left::cut_off);
  }
}

// A save cut off by the app's end (Drafts holds the draft it replaced and
// its new copy), then starts that could not reach the server (it refuses
// connections): none of them looked, so none counts as a look, and the
// first start that reaches the server settles the save.
TEST_F(Drafts, AStartThatDidNotReachTheServerIsNoLook) {
  const std::string folder = unique("Unreached");
  dc.create_mailbox(DovecotServer::kUser, folder);
  json::Value p = {{"accountId", id}, {"draftsFolderId", folder}, {"message", message("Mine")}};
  auto mine = test::call(app, "save_draft", p);
  ASSERT_TRUE(mine.ok) << mine.value.dump();
  const send::CutOffSave cut{
      id, folder, "<unreached@x>", uid_text(mine), std::nullopt, uint32_t(mine.value["uidValidity"].get<uint64_t>()),
      0};
  dc.deliver(DovecotServer::kUser, folder, "Subject: Mine\r\nMessage-ID: <unreached@x>\r\n\r\nDraft text.\r\n");
  const auto file = *send::cut_off_file(*app);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << send::write_cut_off({cut});
  // A start: the record as the file holds it, settled as far as it can be.
  auto a_start = [&] {
    auto saves = std::make_shared<send::CutOffSaves>(file);
    ASSERT_TRUE(send::read_cut_off_file(*saves, file));
    send::SendContext c{state, app->states().get<MailServices>(), std::make_shared<send::SendServices>()};
    test::run_task(app->runtime(), send::finish_cut_off(c, saves));
  };
  proxy.set_on_accept(FaultProxy::OnAccept::Close);
  proxy.drop_all();
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start) + " without the server");
    a_start();
    auto text = platform::read_file(file);
    ASSERT_TRUE(text) << "the record went";
    const auto record = send::read_cut_off(*text);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].looks, 0u);
    EXPECT_EQ(record[0], cut);
  }
  proxy.set_on_accept(FaultProxy::OnAccept::Forward);
  a_start();
  EXPECT_FALSE(std::filesystem::exists(file));
  auto left = folder_messages(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(has(left[0].bytes, "<unreached@x>"));
}

// A save that replaces the window's draft (keep.txt attached) is cut off
// while the server holds its APPEND: by Quit Now, or by the host's death
// (SIGKILL: nothing of the app's end runs). The server stores the new copy
// afterwards. The next start knows only the file as the end left it, and
// leaves one draft, the new one, with its attachment once.
TEST_F(Drafts, AReplacingSaveCutOffIsSettledAtTheNextStart) {
  using namespace std::chrono_literals;
  enum class End { quit_now, killed };
  const std::pair<const char*, End> rows[] = {{"Quit Now", End::quit_now}, {"the host killed", End::killed}};
  // A held APPEND ends soon.
  env->timing.read_timeout = 1500ms;
  env->timing.noop_deadline = 1500ms;
  int n = 0;
  for (const auto& [name, end] : rows) {
    SCOPED_TRACE(name);
    const std::string folder = unique("Cut");
    dc.create_mailbox(DovecotServer::kUser, folder);
    const std::string window = "compose-cut-" + std::to_string(++n);
    auto with_file = [](json::Value m, const char* text) {
      m["text"] = text;
      m["attachments"] = json::parse(R"([{"name":"keep.txt","mimeType":"text/plain","data":"S0VFUA=="}])").value();
      return m;
    };
    json::Value p = {{"accountId", id}, {"draftsFolderId", folder}, {"message", with_file(message("Mine"), "Old.")}};
    auto f = test::start_call(app, window, "save_draft", p);
    auto first = test::answer_of(f);
    ASSERT_TRUE(first.ok) << first.value.dump();

    proxy.clear_transcript();
    proxy.on_client_line("APPEND", FaultProxy::Action::Hold, "", -1);
    p["message"] = with_file(message("Mine"), "Old. Typed since.");
    p["replaceId"] = uid_text(first);
    auto held = test::start_call(app, window, "save_draft", p);
    ASSERT_TRUE(test::eventually([&] { return proxy.client_lines_with("APPEND") > 0; }));
    if (end == End::quit_now) send::keep_cut_off(*app);
    // What the disk holds at this moment is all the next start knows.
    auto file = send::cut_off_file(*app);
    ASSERT_TRUE(file);
    std::string at_end;
    {
      std::ifstream in(*file);
      std::stringstream text;
      text << in.rdbuf();
      at_end = text.str();
    }
    const auto record = send::read_cut_off(at_end);
    ASSERT_EQ(record.size(), 1u) << "no record of the save on disk: " << at_end;
    // This process goes on: its save ends (the proxy drops it), and the
    // file is put back as the end left it.
    EXPECT_FALSE(test::answer_of(held).ok);
    proxy.clear_rules();
    proxy.drop_all();
    {
      std::ofstream out(*file);
      out << at_end;
    }
    // The held APPEND reached the server after the end.
    dc.deliver(DovecotServer::kUser, folder,
               "Subject: Mine\r\nMessage-ID: " + record[0].message_id +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                   "Content-Type: text/plain\r\n\r\nOld. Typed since.\r\n--b\r\nContent-Type: text/plain\r\n"
                   "Content-Disposition: attachment; filename=keep.txt\r\n\r\nKEEP\r\n--b--\r\n");
    ASSERT_EQ(folder_messages(folder).size(), 2u);

    commands::finish_cut_off_saves(*app);
    EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(*file); }));
    auto left = folder_messages(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(has(left[0].bytes, record[0].message_id));
    EXPECT_TRUE(has(left[0].bytes, "keep.txt"));
  }
}

}  // namespace
}  // namespace qv
