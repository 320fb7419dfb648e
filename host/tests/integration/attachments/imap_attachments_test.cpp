// The attachment commands of an IMAP account against the private Dovecot:
// fetching by position, the data handed to the interface, saving into
// Downloads, opening with the default application and reading invitations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "attachments/file_names.hpp"
#include "attachments_fixture.hpp"
#include "base/util/base64.hpp"
#include "support/mailops_env.hpp"

namespace qv::test {
namespace {

const char* kInvite =
    "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Budget review\r\n"
    "DTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nLOCATION:Room 1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Positions in the parser's attachment list:
//   0 an image with a Content-ID that no body shows (listed)
//   1 report.pdf            2 notes.txt in ISO-8859-1, quoted-printable
//   3 an attached message   4 an unnamed text/calendar part ("invite.ics")
//   5 "Content-Type: text"  6 a part without Content-Type
std::string message_with_attachments() {
  const std::string pdf = "%PDF-1.4\n\x01\x02\xff binary\n";
  return "From: Bo <bo@example.test>\r\nTo: alice@example.test\r\nSubject: Files\r\n"
         "Date: Mon, 1 Jul 2024 10:00:00 +0000\r\nMessage-ID: <files@example.test>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee attached.\r\n"
         "--b1\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64_encode("\x89PNG\r\n\x1a\nIMG") +
         "\r\n--b1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64_encode(pdf) +
         "\r\n--b1\r\nContent-Type: text/plain; charset=iso-8859-1; name=\"notes.txt\"\r\n"
         "Content-Disposition: attachment; filename=\"notes.txt\"\r\nContent-Transfer-Encoding: "
         "quoted-printable\r\n\r\n"
         "caf=E9\r\n"
         "--b1\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"fwd.eml\"\r\n\r\n"
         "Subject: Inner\r\nFrom: c@example.test\r\n\r\ninner body\r\n"
         "--b1\r\nContent-Type: text/calendar; method=REQUEST; charset=utf-8\r\n\r\n" +
         kInvite +
         "\r\n--b1\r\nContent-Type: text\r\nContent-Disposition: attachment; filename=\"bare\"\r\n\r\nbare text\r\n"
         "--b1\r\nContent-Disposition: attachment; filename=\"noheader.dat\"\r\n\r\nno header\r\n"
         "--b1--\r\n";
}

struct ImapAttachments : MailOpsFixture {
  RecordingDesktop desktop;
  TempDir downloads_root;
  std::string uid;

  void SetUp() override {
    MailOpsFixture::SetUp();
    desktop.downloads = downloads_root.path() / "Downloads";
    std::filesystem::create_directories(desktop.downloads);
    app->states().manage(desktop.state());
    const std::string folder = "Att" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = folder;
    put(folder, {message_with_attachments()});
    auto page = ok("list_messages", {{"folderId", folder}, {"offset", 0}, {"limit", 10}});
    ASSERT_EQ(page["messages"].size(), 1u);
    uid = page["messages"][0]["id"].get<std::string>();
  }
  json::Value args(const std::string& attachment_id) {
    return {{"folderId", folder_}, {"messageId", uid}, {"attachmentId", attachment_id}};
  }
  json::Value data(const std::string& attachment_id) { return ok("attachment_data", args(attachment_id)); }
  std::string folder_;
};

TEST_F(ImapAttachments, DataByPosition) {
  struct Case {
    const char* id;
    const char* name;
    const char* mime;
    std::string bytes;
  };
  const Case cases[] = {
      {"0", "attachment", "image/png", "\x89PNG\r\n\x1a\nIMG"},
      {"1", "report.pdf", "application/pdf", "%PDF-1.4\n\x01\x02\xff binary\n"},
      {"+2", "notes.txt", "text/plain; charset=utf-8", "caf\xC3\xA9"},
      {"002", "notes.txt", "text/plain; charset=utf-8", "caf\xC3\xA9"},
      {"4", "invite.ics", "text/calendar; charset=utf-8", kInvite},
      {"6", "noheader.dat", "application/octet-stream", "no header"},
  };
  for (const auto& c : cases) {
    auto v = data(c.id);
    EXPECT_EQ(v["name"], c.name) << c.id;
    EXPECT_EQ(v["mimeType"], c.mime) << c.id;
    EXPECT_EQ(v["data"], base64_encode(c.bytes)) << c.id;
    EXPECT_EQ(v.begin().key(), "name");
  }
  auto inner = base64_decode_strict(data("3")["data"].get<std::string>());
  ASSERT_TRUE(inner);
  EXPECT_NE(inner->find("Subject: Inner"), std::string::npos);
  EXPECT_NE(inner->find("inner body"), std::string::npos);
  auto bare = data("5");
  EXPECT_EQ(bare["mimeType"], "text/octet-stream");
  EXPECT_EQ(bare["data"], base64_encode("bare text"));
}

TEST_F(ImapAttachments, IdsAndMissingThings) {
  for (const char* bad : {"-1", " 1", "1 ", "1.0", "", "18446744073709551616", "x"})
    EXPECT_EQ(err("attachment_data", args(bad)), "bad attachment id") << bad;
  for (const char* gone : {"7", "18446744073709551615"})
    EXPECT_EQ(err("attachment_data", args(gone)), "Attachment not found") << gone;
  // The fetch comes first: a message that is not there reports that, not the id.
  EXPECT_EQ(err("attachment_data", {{"folderId", folder_}, {"messageId", "999"}, {"attachmentId", "x"}}),
            "Message not found");
  auto r = call(app, "calendar_invite",
                json::Value{{"accountId", "9d1e3a52-0f43-4c41-9d55-3f1e0c0de0ff"},
                            {"folderId", folder_},
                            {"messageId", uid},
                            {"attachmentId", "4"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Account not found: 9d1e3a52-0f43-4c41-9d55-3f1e0c0de0ff");
  auto missing =
      call(app, "save_attachment", json::Value{{"accountId", id}, {"folderId", folder_}, {"messageId", uid}});
  EXPECT_EQ(missing.value,
            "invalid args `attachmentId` for command `save_attachment`: command save_attachment missing required key "
            "attachmentId");
}

TEST_F(ImapAttachments, ReadingLeavesTheMessageUnread) {
  (void)data("1");
  (void)ok("calendar_invite", args("4"));
  auto page = ok("list_messages", {{"folderId", folder_}, {"offset", 0}, {"limit", 10}});
  EXPECT_EQ(page["messages"][0]["unread"], true);
}

TEST_F(ImapAttachments, CalendarInvite) {
  auto v = ok("calendar_invite", args("4"));
  EXPECT_EQ(v.dump(),
            R"({"title":"Budget review","start":"2026-03-10T09:00:00Z","end":"2026-03-10T10:00:00Z","allDay":false,)"
            R"("location":"Room 1","method":"REQUEST","cancelled":false})");
  EXPECT_TRUE(ok("calendar_invite", args("1")).is_null());
  EXPECT_EQ(err("calendar_invite", args("7")), "Attachment not found");
}

TEST_F(ImapAttachments, SaveThreeTimes) {
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) paths.push_back(ok("save_attachment", args("1")).get<std::string>());
  const auto d = desktop.downloads;
  EXPECT_EQ(paths, (std::vector<std::string>{(d / "report.pdf").string(), (d / "report (1).pdf").string(),
                                             (d / "report (2).pdf").string()}));
  for (const auto& p : paths) {
    EXPECT_EQ(read_file(p), "%PDF-1.4\n\x01\x02\xff binary\n");
    EXPECT_FALSE(has_exec_bit(p)) << p;
  }
  std::lock_guard g(desktop.m);
  EXPECT_EQ(desktop.revealed.size(), 3u);
  EXPECT_EQ(desktop.revealed.back(), d / "report (2).pdf");
}

// A part is found by its place in its message on every road: the row's
// chip (from the server's BODYSTRUCTURE and envelope) carries the part's
// place, the reader's card at that place has the chip's name, and Open,
// Save and a forward's read hand over that part's bytes, the span the
// parser read for it, under that name. Attached messages whose subjects
// differ only in spacing, folds and encoded words, and whose multiparts
// reuse, nest or share a prefix with the boundaries around them, beside
// ordinary ones.
TEST_F(ImapAttachments, EveryRoadFindsAPartByItsPlace) {
  const auto inner = [](const std::string& subject, const std::string& body) {
    return "From: Ann <ann@example.test>\r\nSubject: " + subject + "\r\n\r\n" + body + "\r\n";
  };
  // An attached message whose own multipart has the boundary `b`, with a
  // file of its own; `more` goes in as its last part.
  const auto report = [](const std::string& subject, const std::string& b, const std::string& more) {
    return "From: Report Bot <bot@example.test>\r\nTo: ops@example.test\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
           "\r\nContent-Type: text/plain\r\n\r\nAll jobs ran.\r\n--" + b +
           "\r\nContent-Type: text/csv; name=\"jobs.csv\"\r\nContent-Disposition: attachment; "
           "filename=\"jobs.csv\"\r\n\r\njob,status\r\nbackup,ok\r\n" +
           more + "--" + b + "--\r\n";
  };
  struct File {
    std::string place, name, bytes;
    std::string headers = "Content-Type: message/rfc822\r\n";  // the part's own, when it stands in the message
  };
  struct Row {
    const char* name;
    std::string boundary;
    std::vector<File> files;
  };
  const std::string nested_inner = report("Inner copy", "=_fixed", "");
  const std::string nested =
      report("Outer copy", "=_fixed", "--=_fixed\r\nContent-Type: message/rfc822\r\n\r\n" + nested_inner + "\r\n");
  const Row rows[] = {
      {"one attached message, plain subject", "b1", {{"2", "Plain report.eml", inner("Plain report", "Plain body")}}},
      {"two subjects alike once spaced",
       "b2",
       {{"2", "Budget Q3 final.eml", inner("Budget  Q3\tfinal", "the first")},
        {"3", "Budget Q3 final.eml", inner("Budget Q3 final", "the second")}}},
      {"a subject folded with a TAB",
       "b3",
       {{"2", "Quarterly report for the finance team.eml",
         inner("Quarterly report for the\r\n\tfinance team", "Q body")}}},
      {"encoded words beside doubled blanks",
       "b4",
       {{"2", "Caf\xC3\xA9 menu \xC3\xA9t\xC3\xA9.eml",
         inner("=?utf-8?q?Caf=C3=A9?=  menu  =?utf-8?b?w6l0w6k=?=", "m")}}},
      {"a list reply with an indented continuation",
       "b5",
       {{"2", "Re: [ops-list] Disk usage alert.eml", inner("Re: [ops-list] Disk\r\n    usage  alert", "df")}}},
      {"an attached message reusing the outer boundary",
       "=_report_boundary",
       {{"2", "Nightly report.eml", report("Nightly report", "=_report_boundary", "")},
        {"3", "after.txt", "after",
         "Content-Type: text/plain; name=\"after.txt\"\r\nContent-Disposition: attachment\r\n"}}},
      {"nested, each reusing the boundary around it", "=_fixed", {{"2", "Outer copy.eml", nested}}},
      {"boundaries sharing a prefix",
       "=_part_1",
       {{"2", "Prefix short.eml", report("Prefix short", "=_part", "")},
        {"3", "Prefix long.eml", report("Prefix long", "=_part_1_x", "")}}},
  };
  const std::string folder = folder_ + "Places";
  std::vector<std::string> sources;
  for (const Row& r : rows) {
    std::string source = "From: Bo <bo@example.test>\r\nTo: alice@example.test\r\nSubject: " + std::string(r.name) +
                         "\r\nDate: Mon, 1 Jul 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"" +
                         r.boundary + "\"\r\n\r\n--" + r.boundary +
                         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee attached.\r\n";
    for (const File& f : r.files) source += "--" + r.boundary + "\r\n" + f.headers + "\r\n" + f.bytes + "\r\n";
    sources.push_back(source + "--" + r.boundary + "--\r\n");
  }
  put(folder, sources);
  auto page = ok("list_messages", {{"folderId", folder}, {"offset", 0}, {"limit", 20}});
  ASSERT_EQ(page["messages"].size(), std::size(rows));
  std::map<std::string, size_t> saved;  // how often a name was saved: the next is numbered
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const json::Value* row = nullptr;
    for (const auto& m : page["messages"])
      if (m["subject"] == r.name) row = &m;
    ASSERT_TRUE(row);
    const std::string uid = (*row)["id"].get<std::string>();
    // The row's chips: each file's name, at its place.
    std::vector<std::string> names, places;
    for (const File& f : r.files) {
      names.push_back(f.name);
      places.push_back(f.place);
    }
    EXPECT_EQ((*row)["attachmentNames"], json::Value(names));
    EXPECT_EQ(row->value("attachmentPlaces", json::Value()), json::Value(places));
    auto detail = ok("get_message", {{"folderId", folder}, {"messageId", uid}});
    std::vector<std::string> ids;
    const json::Value& cards = detail["attachments"];
    ASSERT_EQ(cards.size(), r.files.size());
    for (size_t k = 0; k < r.files.size(); ++k) {
      const File& f = r.files[k];
      SCOPED_TRACE(f.place);
      // The reader's card at the chip's place (here also the k-th: the
      // roads below are read from it either way).
      const json::Value* card = &cards[k];
      EXPECT_EQ(card->value("place", json::Value()), f.place);
      EXPECT_EQ((*card)["name"], f.name);
      EXPECT_EQ((*card)["size"].get<uint64_t>(), f.bytes.size());
      const std::string id = (*card)["id"].get<std::string>();
      ids.push_back(id);
      const json::Value args{{"folderId", folder}, {"messageId", uid}, {"attachmentId", id}};
      // Save: the name shown as a file's, numbered after one saved before it.
      const std::string file = attachments::sanitize_file_name(f.name);
      const std::filesystem::path path = ok("save_attachment", args).get<std::string>();
      EXPECT_EQ(path.filename(), attachments::numbered_name(attachments::split_file_name(file), file, saved[file]++));
      EXPECT_EQ(read_file(path), f.bytes);
      // Open: the one file the opener is handed.
      const auto before = opened_files(*app->cache_dir());
      EXPECT_TRUE(ok("open_attachment", args).is_null());
      auto after = opened_files(*app->cache_dir());
      for (const auto& b : before) after.erase(std::remove(after.begin(), after.end(), b), after.end());
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(after[0].filename(), file);
      EXPECT_EQ(read_file(after[0]), f.bytes);
    }
    // A forward's read of them all at once.
    auto parts = ok("attachments_data", {{"folderId", folder}, {"messageId", uid}, {"attachmentIds", ids}});
    ASSERT_EQ(parts.size(), r.files.size());
    for (size_t k = 0; k < r.files.size(); ++k) {
      EXPECT_EQ(parts[k]["name"], r.files[k].name);
      EXPECT_EQ(base64_decode_strict(parts[k]["data"].get<std::string>()).value_or("?"), r.files[k].bytes);
    }
  }
}

TEST_F(ImapAttachments, OpenCalendarWithDefaultApplication) {
  EXPECT_TRUE(ok("open_attachment", args("4")).is_null());
  EXPECT_TRUE(ok("open_attachment", args("4")).is_null());
  auto files = opened_files(*app->cache_dir());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].parent_path(), files[1].parent_path());
  for (const auto& f : files) {
    EXPECT_EQ(f.filename(), "invite.ics");
    EXPECT_EQ(f.parent_path().filename().string().size(), 36u);
    EXPECT_EQ(read_file(f), kInvite);
    EXPECT_FALSE(has_exec_bit(f));
    EXPECT_TRUE(wait_recorded(f.string())) << f;
  }
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Attached messages (message/rfc822 parts) of every shape, each handed over
// as the sender's bytes with only the transfer encoding undone: what Save
// writes, Open opens and a forward carries, and the size the reader's card
// shows. The parser's own reading of such a part (a message object written
// back) loses whatever did not parse as a message and every CR.
TEST_F(MailOpsFixture, AttachedMessagesAreHandedOverAsSent) {
  struct Shape {
    const char* name;
    std::string headers;  // the part's own, after Content-Type
    std::string written;  // the part's content as it stands in the message
    std::string sent;     // the sender's bytes: `written` with its transfer encoding undone
    // The name a list row and the reader give it: the subject as the server's
    // envelope reads it, from the content as it stands (so before decoding).
    std::string chip;
  };
  const std::string well = "From: Ann <ann@example.test>\r\nSubject: Well formed\r\n\r\nLine one\r\nLine two\r\n";
  const std::string into_body =
      "From: Ann <ann@example.test>\r\nSubject: Budget thread\r\nPlease approve the budget by Friday.\r\n"
      "The numbers are in the sheet.\r\n";
  const std::string plain = "Minutes of the meeting\r\nItem one\r\nItem two\r\n";
  const std::string binary = "Subject: Blob\r\n\r\n\x01\x02\xff\xfe\rlone CR\x80\x81\r\nend\r\n";
  const std::string mbox =
      "From ann@example.test Mon Jan  1 00:00:00 2024\r\nFrom: Ann <ann@example.test>\r\n"
      "Subject: Archived\r\n\r\nOld words\r\n";
  const std::string b64 = "From: b@example.test\r\nSubject: Encoded\r\n\r\nbase64 body\r\n";
  const Shape shapes[] = {
      {"well formed, CR LF", "", well, well, "Well formed.eml"},
      {"headers running into the body", "", into_body, into_body, "Budget thread.eml"},
      {"plain content, no message", "", plain, plain, "message.eml"},
      {"binary", "Content-Transfer-Encoding: binary\r\n", binary, binary, "Blob.eml"},
      {"a leading mbox From line", "", mbox, mbox, "Archived.eml"},
      {"base64", "Content-Transfer-Encoding: base64\r\n", base64_encode(b64), b64, "message.eml"},
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\r\n",
       "Subject: caf=C3=A9\r\n\r\nsoft=\r\nbreak=3D\r\n", "Subject: caf\xC3\xA9\r\n\r\nsoftbreak=\r\n",
       "caf=C3=A9.eml"},
  };
  std::string source =
      "From: Bo <bo@example.test>\r\nTo: alice@example.test\r\nSubject: Threads\r\n"
      "Date: Mon, 1 Jul 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the threads.\r\n";
  for (const auto& s : shapes)
    source += "--outer\r\nContent-Type: message/rfc822\r\n" + s.headers + "\r\n" + s.written + "\r\n";
  source += "--outer--\r\n";
  const std::string folder = "Attached" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  put(folder, {source});
  auto page = ok("list_messages", {{"folderId", folder}, {"offset", 0}, {"limit", 10}});
  ASSERT_EQ(page["messages"].size(), 1u);
  const std::string uid = page["messages"][0]["id"].get<std::string>();
  auto detail = ok("get_message", {{"folderId", folder}, {"messageId", uid}});
  const auto& cards = detail["attachments"];
  ASSERT_EQ(cards.size(), std::size(shapes));
  const auto& chips = page["messages"][0]["attachmentNames"];
  for (size_t k = 0; k < std::size(shapes); ++k) {
    const Shape& s = shapes[k];
    SCOPED_TRACE(s.name);
    const std::string id = cards[k]["id"].get<std::string>();
    auto v = ok("attachment_data", {{"folderId", folder}, {"messageId", uid}, {"attachmentId", id}});
    EXPECT_EQ(base64_decode_strict(v["data"].get<std::string>()).value_or("?"), s.sent);
    EXPECT_EQ(v["mimeType"], "message/rfc822");
    EXPECT_EQ(cards[k]["size"].get<uint64_t>(), s.sent.size());
    // The row's chip and the reader's card name the part alike.
    EXPECT_EQ(cards[k]["name"], s.chip);
    EXPECT_EQ(v["name"], s.chip);
    if (k < chips.size()) {
      EXPECT_EQ(chips[k], s.chip);
    }
  }
}

}  // namespace
}  // namespace qv::test
