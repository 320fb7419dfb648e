// The attachment commands of a Microsoft account against the local Graph:
// the attachment record and its ids in the URL, records with missing
// members, saving under sanitised free names, and opening data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "accounts/mail_states.hpp"
#include "attachments_fixture.hpp"
#include "base/util/base64.hpp"
#include "icons/icon_cache.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/fixed_tokens.hpp"
#include "support/graph_server.hpp"

namespace qv::test {
namespace {

// Password lookups fail with an auth error. Google asks get a token the server never accepts.
// Microsoft asks get "token-a".
class GraphTokens : public providers::CredentialSource {
 public:
  Task<Result<std::string>> stored_password(const std::string&) override {
    co_return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
  }
  std::shared_ptr<providers::AccessTokenSource> google_tokens(const std::string&, const std::string&,
                                                              const std::optional<std::string>&) override {
    return std::make_shared<FixedTokens>("unused");
  }
  std::shared_ptr<providers::AccessTokenSource> microsoft_tokens(const std::string&, const std::string&,
                                                                 const std::string&) override {
    // Must match the token SetUp tells the server to accept; any other value would be refused.
    return std::make_shared<FixedTokens>("token-a");
  }
};

// Each test gets a fresh Graph server, an AppState holding one Microsoft account and, unless
// system_desktop is set, the recording desktop.
struct GraphAttachments : ::testing::Test {
  GraphServer server;
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;
  RecordingDesktop desktop;
  // The account id sent with every command made through ok() and err().
  const std::string id = "5d1e3a52-0f43-4c41-9d55-3f1e0c0de0ab";

  void SetUp() override {
    server.accept_token("token-a");
    // "inbox-id" is the folder id that add() and args() use for every message.
    server.add_folder({"inbox-id", "Inbox", "", "inbox"});
    AccountConfig a;
    a.id = id;
    a.kind = AccountKind::Microsoft;
    a.name = "Work";
    a.email = "me@contoso.example";
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes",
                                       std::vector<AccountConfig>{a});
    app->states().manage(state);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    auto env = std::make_shared<providers::ImapEnvironment>();
    env->credentials = std::make_shared<GraphTokens>();
    // Graph requests go to the local server, and the retry unit is cut to 10 ms.
    env->graph.base = server.base_url();
    env->graph.timing.retry_unit = std::chrono::milliseconds(10);
    register_mail_states(*app, env);
    // Created before the recording state is handed over: its downloads lambda reads this path
    // through desktop.
    desktop.downloads = app->root() / "Downloads";
    std::filesystem::create_directories(desktop.downloads);
    // GraphAttachmentsSystemDesktop sets system_desktop in its constructor, which runs before
    // SetUp, so here the recording state is skipped and the system desktop is used.
    if (!system_desktop) app->states().manage(desktop.state());
  }
  // The desktop of the process (open_with_env) instead of the recording one.
  bool system_desktop = false;
  void TearDown() override { close_test_app(app, state); }

  // Adds message mid to inbox-id with a fixed subject and date and the given attachments.
  void add(const std::string& mid, std::vector<GraphServer::Attachment> list) {
    GraphServer::Message m;
    m.id = mid;
    m.folder_id = "inbox-id";
    m.record = {{"subject", "S"}, {"receivedDateTime", "2024-06-11T09:00:00Z"}};
    m.attachments = std::move(list);
    server.add_message(std::move(m));
  }
  json::Value args(const std::string& mid, const std::string& aid) {
    return {{"folderId", "inbox-id"}, {"messageId", mid}, {"attachmentId", aid}};
  }
  // ok returns the command's value and err its error text, both for this fixture's account.
  json::Value ok(const std::string& name, json::Value extra) {
    return call_account_ok(app, id, name, std::move(extra));
  }
  std::string err(const std::string& name, json::Value extra) {
    return call_account_err(app, id, name, std::move(extra));
  }
  // Answers the next request for the attachment with this record instead.
  void answer_record(const std::string& body) { server.fault("GET", "/attachments/", HttpReply::json(200, body)); }
};

// Ids containing '=', '/' and a space must be percent-encoded in the path. The space becomes '+',
// so "m=1/2" is sent as "m%3D1%2F2" and "a b=/c" as "a+b%3D%2Fc". The answer keeps the order name,
// mimeType, data.
TEST_F(GraphAttachments, RecordAndEncodedIds) {
  add("m=1/2", {{"a b=/c", "Report.pdf", "application/pdf", "", false, "%PDF bytes"}});
  auto v = ok("attachment_data", args("m=1/2", "a b=/c"));
  EXPECT_EQ(v.dump(),
            R"({"name":"Report.pdf","mimeType":"application/pdf","data":")" + base64_encode("%PDF bytes") + "\"}");
  bool seen = false;
  // The request lines are scanned for the encoded path rather than the raw ids.
  for (const auto& line : server.lines())
    if (line.find("/me/messages/m%3D1%2F2/attachments/a+b%3D%2Fc") != std::string::npos) seen = true;
  EXPECT_TRUE(seen);
}

// Each record replaces the attachment record for one call. A missing contentType becomes
// application/octet-stream and a missing name becomes "attachment". Empty strings are kept as
// empty. Null or absent content is read from /$value, giving the stored "x".
TEST_F(GraphAttachments, RecordMembers) {
  add("m1", {{"a1", "x", "text/plain", "", false, "x"}});
  struct Case {
    const char* record;
    const char* answer;
  };
  const Case cases[] = {
      // No content in the record: it is read from the attachment's "/$value".
      {R"({"name":"n.txt","contentType":"text/plain"})", R"({"name":"n.txt","mimeType":"text/plain","data":"eA=="})"},
      {R"({"name":"n.txt","contentBytes":null})",
       R"({"name":"n.txt","mimeType":"application/octet-stream","data":"eA=="})"},
      {R"({"contentBytes":"QQ=="})", R"({"name":"attachment","mimeType":"application/octet-stream","data":"QQ=="})"},
      {R"({"name":"","contentType":"","contentBytes":""})", R"({"name":"","mimeType":"","data":""})"},
  };
  for (const auto& c : cases) {
    // The fault answers only the next request, so each case has to set its record again.
    answer_record(c.record);
    EXPECT_EQ(ok("attachment_data", args("m1", "a1")).dump(), c.answer) << c.record;
  }
  // Two base64 characters without their padding: strict decoding fails and the error text is
  // passed through as it is.
  answer_record(R"({"name":"n.txt","contentBytes":"QQ"})");
  EXPECT_EQ(err("attachment_data", args("m1", "a1")), "Invalid padding");
  // An unknown attachment id fails with the server's 404, its status and message forwarded.
  EXPECT_EQ(err("attachment_data", args("m1", "nope")),
            "Microsoft Graph (404 Not Found): The specified object was not found in the store.");
}

// An item attachment (an attached message) has no contentBytes: its
// content is the MIME that "/$value" answers, handed over as it is; what
// no request can read fails with a message, never as an empty file.
TEST_F(GraphAttachments, ItemAttachmentContentIsItsMime) {
  const std::string mime =
      "From: Ann <ann@example.test>\r\nSubject: Budget\r\n\r\nPlease approve the budget by Friday.\r\n";
  // Marked as an item attachment after construction, so the server gives it no contentBytes.
  GraphServer::Attachment item{"i1", "Budget", "message/rfc822", "", false, mime};
  item.item = true;
  add("m1", {item});
  auto v = ok("attachment_data", args("m1", "i1"));
  EXPECT_EQ(v.dump(), R"({"name":"Budget","mimeType":"message/rfc822","data":")" + base64_encode(mime) + "\"}");
  EXPECT_EQ(server.lines().back(), "GET /v1.0/me/messages/m1/attachments/i1/$value");
  // Saving writes the same MIME bytes under the plain name "Budget"; no extension is added.
  EXPECT_EQ(ok("save_attachment", args("m1", "i1")), (desktop.downloads / "Budget").string());
  EXPECT_EQ(read_file(desktop.downloads / "Budget"), mime);

  // With /$value failing, the error is reported instead of empty data.
  server.fault("GET", "/$value", GraphServer::error(405, "ErrorInvalidRequest", "Not supported."));
  EXPECT_EQ(err("attachment_data", args("m1", "i1")), "Microsoft Graph (405 Method Not Allowed): Not supported.");
  // A reference attachment is refused with its own message, and the check after it shows nothing
  // is written to Downloads.
  answer_record(R"({"@odata.type":"#microsoft.graph.referenceAttachment","name":"Plan.docx"})");
  EXPECT_EQ(
      err("save_attachment", args("m1", "i1")),
      "Couldn't read the attachment Plan.docx: it is a link to a file kept elsewhere, not a file in the message.");
  EXPECT_FALSE(std::filesystem::exists(desktop.downloads / "Plan.docx"));
}

// Traced names: slash, colon and backslash become underscores ("a/b:c\\d.txt" to "a_b_c_d.txt"). A
// blank name becomes "attachment". A leading dot becomes an underscore. A taken name gets " (n)"
// before its extension.
TEST_F(GraphAttachments, SaveNames) {
  add("m1", {{"slash", "a/b:c\\d.txt", "text/plain", "", false, "abc"},
             {"blank", "  ", "text/plain", "", false, "blank"},
             {"dot", ".profile", "text/plain", "", false, "p"},
             {"empty", "empty.bin", "application/octet-stream", "", false, ""},
             {"dir", "taken.txt", "text/plain", "", false, "t"}});
  const auto d = desktop.downloads;
  EXPECT_EQ(ok("save_attachment", args("m1", "slash")), (d / "a_b_c_d.txt").string());
  EXPECT_EQ(read_file(d / "a_b_c_d.txt"), "abc");
  EXPECT_EQ(ok("save_attachment", args("m1", "blank")), (d / "attachment").string());
  // Never hidden, never a start-up file where Downloads is the home folder.
  EXPECT_EQ(ok("save_attachment", args("m1", "dot")), (d / "_profile").string());
  // The same attachment again: "_profile" is now taken, so the number is appended.
  EXPECT_EQ(ok("save_attachment", args("m1", "dot")), (d / "_profile (1)").string());
  // Empty content still creates a regular zero-byte file.
  EXPECT_EQ(ok("save_attachment", args("m1", "empty")), (d / "empty.bin").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(d / "empty.bin"));
  EXPECT_EQ(std::filesystem::file_size(d / "empty.bin"), 0u);
  // A directory holding the name makes it taken just as a file would, so the next save is numbered
  // before ".txt".
  std::filesystem::create_directory(d / "taken.txt");
  EXPECT_EQ(ok("save_attachment", args("m1", "dir")), (d / "taken (1).txt").string());
}

TEST_F(GraphAttachments, SaveNeverWritesThroughALink) {
  add("m1", {{"a", "link.txt", "text/plain", "", false, "new"}});
  const auto d = desktop.downloads;
  TempDir elsewhere;
  std::ofstream(elsewhere.path() / "target.txt") << "old";
  // A link to an existing file takes the name; saving must not overwrite the file it points to.
  std::filesystem::create_symlink(elsewhere.path() / "target.txt", d / "link.txt");
  // A dangling link is free to the search but refused by the exclusive create.
  std::filesystem::create_symlink(elsewhere.path() / "missing.txt", d / "link (1).txt");
  // link.txt and link (1).txt are both links, so the first free name is "link (2).txt".
  EXPECT_EQ(ok("save_attachment", args("m1", "a")), (d / "link (2).txt").string());
  EXPECT_EQ(read_file(elsewhere.path() / "target.txt"), "old");
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "missing.txt"));
}

TEST_F(GraphAttachments, SaveFailures) {
  add("m1", {{"a", "r.txt", "text/plain", "", false, "r"}, {"q", "x?.txt", "text/plain", "", false, "q"}});
  // The save below still returns its path, so a failed reveal does not fail the save.
  desktop.reveal_fails = true;
  EXPECT_EQ(ok("save_attachment", args("m1", "a")), (desktop.downloads / "r.txt").string());
  // Read and search only: creating a file inside is refused.
  std::filesystem::permissions(desktop.downloads,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root writes anywhere; the refusal shows only for an ordinary user.
  if (::geteuid() != 0) {
    EXPECT_EQ(err("save_attachment", args("m1", "q")), "Network error: Permission denied (os error 13)");
  }
  // Full permissions are restored so the folder can be removed below.
  std::filesystem::permissions(desktop.downloads, std::filesystem::perms::owner_all);
  // A Downloads folder that is no folder cannot be saved into.
  std::filesystem::remove_all(desktop.downloads);
  // Downloads is now a regular file. The save fails, and the check after it shows the file is left
  // as it was.
  std::ofstream(desktop.downloads) << "a file";
  EXPECT_EQ(err("save_attachment", args("m1", "a")), "unknown path");
  EXPECT_EQ(read_file(desktop.downloads), "a file");
  // With Downloads gone, an unknown message fails on the server's 404.
  std::filesystem::remove(desktop.downloads);
  EXPECT_EQ(err("save_attachment", {{"folderId", "inbox-id"}, {"messageId", "gone"}, {"attachmentId", "a"}}),
            "Microsoft Graph (404 Not Found): The specified object was not found in the store.");
}

// install.sh is refused by name and leaves nothing in the cache. "meeting" gets ".ics" from a
// calendar type written in capitals and with a parameter. An empty name becomes "attachment" with
// nothing added.
TEST_F(GraphAttachments, OpenNamesAndRefusals) {
  add("m1", {{"cal", "meeting", "TEXT/CALENDAR; charset=utf-8", "", false, "BEGIN:VCALENDAR\r\n"},
             {"sh", "install.sh", "application/octet-stream", "", false, "#!/bin/sh\nrm -rf ~\n"},
             {"txt", "", "text/plain", "", false, "plain"}});
  const auto cache = *app->cache_dir();
  EXPECT_EQ(
      err("open_attachment", args("m1", "sh")),
      "install.sh is a program or script, so it isn't opened here. Save it and open it yourself if you trust it.");
  EXPECT_TRUE(opened_files(cache).empty());
  EXPECT_TRUE(ok("open_attachment", args("m1", "cal")).is_null());
  EXPECT_TRUE(ok("open_attachment", args("m1", "txt")).is_null());
  std::vector<std::string> names;
  // Directory iteration order is unspecified, hence the sort before comparing names.
  for (const auto& f : opened_files(cache)) {
    names.push_back(f.filename().string());
    // The open goes through GIO. wait_recorded waits for the recording desktop entry to see this
    // path.
    EXPECT_TRUE(wait_recorded(f.string())) << f;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"attachment", "meeting.ics"}));
}

// open_file_data takes a name and base64 data directly, with no account or message.
TEST_F(GraphAttachments, OpenFileData) {
  const auto cache = *app->cache_dir();
  auto open = [&](const std::string& name, const std::string& data) {
    return call(app, "open_file_data", json::Value{{"name", name}, {"data", data}});
  };
  auto bad = open("x.pdf", "not base64!");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "Couldn't read the attachment x.pdf");
  // The name has no extension, so the refusal follows from the content's "#!" line.
  auto prog = open("tool", base64_encode("#!/bin/sh\necho\n"));
  EXPECT_EQ(prog.value,
            "tool is a program or script, so it isn't opened here. Save it and open it yourself if you trust it.");
  EXPECT_TRUE(opened_files(cache).empty());
  // Empty data still opens.
  EXPECT_TRUE(open("empty.txt", "").ok);
  EXPECT_TRUE(open("x.ics", base64_encode("BEGIN:VCALENDAR\r\n")).ok);
  auto files = opened_files(cache);
  // Only the two opened files are there; the refused ones wrote nothing.
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_TRUE(wait_recorded(f.string())) << f;
  // With the app's folders broken, even a valid file fails with "unknown path".
  app->break_folders();
  EXPECT_EQ(open("y.txt", base64_encode("y")).value, "unknown path");
}

// The invite has only a date start: allDay is true and start is midnight UTC. METHOD:CANCEL marks
// it cancelled. Absent fields are null. The PNG is not an invite, so it gives null.
TEST_F(GraphAttachments, CalendarInviteAndIcons) {
  add("m1", {{"c", "invite.ics", "text/calendar", "", false,
              "BEGIN:VCALENDAR\nMETHOD:CANCEL\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20260310\nEND:VEVENT\n"},
             {"p", "p.png", "image/png", "", false, "\x89PNG"}});
  EXPECT_EQ(ok("calendar_invite", args("m1", "c")).dump(),
            R"({"title":null,"start":"2026-03-10T00:00:00Z","end":null,"allDay":true,"location":null,)"
            R"("method":"CANCEL","cancelled":true})");
  EXPECT_TRUE(ok("calendar_invite", args("m1", "p")).is_null());
  // The icon cache is registered only here, before the file_icon calls.
  app->states().manage(std::make_shared<icons::IconCache>());
  // Each of the four extensions, including the empty one, answers ok with a null value. Afterwards
  // the cache holds one entry.
  for (const char* e : {"pdf", ".PDF", "tar.gz", ""}) {
    auto r = call(app, "file_icon", json::Value{{"extension", e}});
    EXPECT_TRUE(r.ok && r.value.is_null()) << e;
  }
  EXPECT_EQ(app->state<icons::IconCache>()->size(), 1u);
}

// No Desktop state: the system one, with the Downloads folder of
// user-dirs.dirs and, with no file manager on the bus, the reveal falling
// back to opening the folder with its default application.
struct GraphAttachmentsSystemDesktop : GraphAttachments {
  // gtest constructs the fixture before SetUp, so the flag is already set when SetUp decides on
  // the desktop state.
  GraphAttachmentsSystemDesktop() { system_desktop = true; }
};

TEST_F(GraphAttachmentsSystemDesktop, SaveRevealsTheFolder) {
  add("m1", {{"a", "minutes.txt", "text/plain", "", false, "notes"}});
  // The Downloads folder of the process's environment rather than one under this test's root.
  const auto downloads = open_with_env().downloads;
  const std::string path = ok("save_attachment", args("m1", "a")).get<std::string>();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), downloads);
  EXPECT_EQ(read_file(path), "notes");
  EXPECT_TRUE(wait_recorded(downloads.string()));
  // Removed because that folder is shared by the whole environment, not private to this test.
  std::filesystem::remove(path);
}

// A fresh home without a Downloads folder: the first save makes it, private
// to the user, as browsers and file managers do.
TEST_F(GraphAttachmentsSystemDesktop, SaveMakesAMissingDownloadsFolder) {
  add("m1", {{"a", "minutes.txt", "text/plain", "", false, "notes"}});
  const auto downloads = open_with_env().downloads;
  // The existing Downloads is moved aside so the save has to make it again.
  const auto moved = downloads.parent_path() / "Downloads-away";
  std::filesystem::rename(downloads, moved);
  const std::string path = ok("save_attachment", args("m1", "a")).get<std::string>();
  EXPECT_EQ(path, (downloads / "minutes.txt").string());
  EXPECT_EQ(read_file(path), "notes");
  struct stat st {};
  ASSERT_EQ(::stat(downloads.c_str(), &st), 0);
  // Only the permission bits are compared: 0700, owner only.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::filesystem::remove_all(downloads);
  // The original folder is put back for the other tests that share this environment.
  std::filesystem::rename(moved, downloads);
}

}  // namespace
}  // namespace qv::test
