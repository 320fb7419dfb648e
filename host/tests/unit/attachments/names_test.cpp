// File names on disk, attachment ids, the Graph base64 reader's texts, the
// program-type refusal and the icon cache: the pure rules as tables.
#include <gtest/gtest.h>

#include <fstream>

#include "attachments/fetch.hpp"
#include "attachments/file_names.hpp"
#include "attachments/open.hpp"
#include "icons/icon_cache.hpp"
#include "mime/message.hpp"
#include "preview/bodystructure.hpp"
#include "preview/detail.hpp"
#include "providers/graph/attachments.hpp"
#include "providers/graph/content_bytes.hpp"
#include "providers/imap/attachments.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::attachments;

// Each pair is a raw name from mail and what sanitize_file_name makes of it: slashes, colons,
// backslashes and NUL become underscores, a name that is blank or only dots falls back to
// "attachment", and "?" and a tab are kept. In " / " the spaces are trimmed and the slash is
// replaced, which gives "_" and not "attachment".
TEST(FileNames, Sanitize) {
  // The NUL case is built with an explicit length of 8, because a C string would end at the NUL.
  // The ideographic and no-break spaces at the ends are trimmed like ASCII spaces.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c\\d.txt", "a_b_c_d.txt"},
      {"  ", "attachment"},
      {"..", "attachment"},
      {".", "attachment"},
      {"", "attachment"},
      {" / ", "_"},
      {"x?.txt", "x?.txt"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"\u3000report.pdf\u00A0", "report.pdf"},
      {"tab\there", "tab\there"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

// A bidirectional control in a stranger's file name reorders what is drawn
// ("evil" + U+202E + "fdp.exe" reads "evilexe.pdf"), on the card and in the
// file manager alike: the name is saved without them.
TEST(FileNames, BidiControlsRemoved) {
  // Overrides, embeddings, isolates and the directional marks are all dropped. A name that is only
  // a control falls back to "attachment", and spaces left at the ends after removal are trimmed,
  // so the controls go before the trim.
  const std::pair<std::string, std::string> cases[] = {
      {"evil\u202Efdp.exe", "evilfdp.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De.txt", "abcde.txt"},
      {"a\u2066b\u2067c\u2068d\u2069e.txt", "abcde.txt"},
      {"a\u200Eb\u200Fc\u061Cd.txt", "abcd.txt"},
      {"\u202E", "attachment"},
      {" \u2067 report.pdf \u2069 ", "report.pdf"},
      // Bytes that are no UTF-8 join into a second override once the first goes.
      {"x\xE2\u202E\x80\xAE.exe", "x.exe"},
      // Right-to-left letters and the joiners stay.
      {"\u062A\u0642\u0631\u064A\u0631.pdf", "\u062A\u0642\u0631\u064A\u0631.pdf"},
      {"a\u200Db.txt", "a\u200Db.txt"},
  };
  // The input goes into the failure text, so a failing row names itself.
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

// A shortened name whose extension does not fit keeps no part of it as its
// type: cut at 255 bytes, 247 "a" + ".desktop" + 300 "X" would be a launcher.
TEST(FileNames, ShortenedExtensionIsTypeNeutral) {
  // 247 + 8 = 255 bytes, so a plain cut at 255 would end exactly on ".desktop".
  const std::string launcher = std::string(247, 'a') + ".desktop" + std::string(300, 'X');
  // 240 + 8 = 248 bytes, so a 255-byte cut keeps both dots of ".pdf.exe" and seven bytes of
  // filler. The loop expects no dot at all to survive.
  const std::string nested = std::string(240, 'b') + ".pdf.exe" + std::string(300, 'Y');
  for (const std::string& name : {launcher, nested}) {
    const std::string saved = sanitize_file_name(name);
    const SplitName split = split_file_name(saved);
    // The counters have different widths, and "(12345)" adds more bytes than "(1)". Every numbered
    // variant must still fit kMaxNameBytes and gain no dot back.
    for (uint64_t n : {0, 1, 12345}) {
      const std::string variant = numbered_name(split, saved, n);
      EXPECT_LE(variant.size(), kMaxNameBytes) << n;
      EXPECT_EQ(variant.find('.'), std::string::npos) << variant;
    }
  }
  // The dot becomes an underscore, and the length stays 247 + 8 = 255 bytes.
  EXPECT_EQ(sanitize_file_name(launcher), std::string(247, 'a') + "_desktop");
  // An extension that fits stays the name's type.
  EXPECT_EQ(sanitize_file_name(std::string(300, 'c') + ".pdf"), std::string(251, 'c') + ".pdf");
}

// Names shown on the card and the row chip lose the controls too.
TEST(FileNames, ShownNamesWithoutBidiControls) {
  // Two parts carry the same file name, one as an RFC 2231 percent-encoded filename* and one as an
  // RFC 2047 encoded word inside a quoted filename. Both must come out without the control.
  const std::string message =
      "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename*=utf-8''evil%E2%80%AEfdp.exe\r\n\r\nMZ\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"=?utf-8?b?"
      "ZXZpbOKArmZkcC5leGU="
      "?=\"\r\n\r\nMZ\r\n"
      "--b--\r\n";
  auto parsed = mime::parse_message(message);
  ASSERT_TRUE(parsed);
  std::vector<std::string> shown;
  for (const auto& a : mime::list_attachments(*parsed)) shown.push_back(a.name);
  // list_attachments gives the names in part order, and both forms clean to the same text.
  EXPECT_EQ(shown, (std::vector<std::string>{"evilfdp.exe", "evilfdp.exe"}));
  // The name used to save the first part matches the shown name.
  EXPECT_EQ(mime::attachment_file_name(parsed->parts()[parsed->attachments().front()]), "evilfdp.exe");
}

// free_download_path returns the name itself when it is free. Otherwise it inserts " (n)" before
// the last extension, with n counting from 1 past every taken number.
TEST(FileNames, FreeNames) {
  test::TempDir dir;
  // The temporary ofstream writes one byte and closes at the end of the statement, so the file
  // exists before the next lookup.
  auto touch = [&](const std::string& n) { std::ofstream(dir.path() / n) << "x"; };
  EXPECT_EQ(free_download_path(dir.path(), "report.pdf").filename(), "report.pdf");
  touch("report.pdf");
  touch("report (1).pdf");
  // Both "report.pdf" and "report (1).pdf" are taken, so the counter reaches 2.
  EXPECT_EQ(free_download_path(dir.path(), "report.pdf").filename(), "report (2).pdf");
  touch("archive.tar.gz");
  // Only the last extension counts: the number goes between "archive.tar" and ".gz".
  EXPECT_EQ(free_download_path(dir.path(), "archive.tar.gz").filename(), "archive.tar (1).gz");
  touch(".profile");
  // A leading dot is no extension, so the number goes at the end.
  EXPECT_EQ(free_download_path(dir.path(), ".profile").filename(), ".profile (1)");
  touch("README");
  EXPECT_EQ(free_download_path(dir.path(), "README").filename(), "README (1)");
  touch("ends.");
  // The trailing dot is kept as an empty extension after the number.
  EXPECT_EQ(free_download_path(dir.path(), "ends.").filename(), "ends (1).");
  // A directory occupies a name just as a file does.
  std::filesystem::create_directory(dir.path() / "folder.txt");
  EXPECT_EQ(free_download_path(dir.path(), "folder.txt").filename(), "folder (1).txt");
  // A dangling link counts as free here; the exclusive create then refuses it.
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "link.txt");
  EXPECT_EQ(free_download_path(dir.path(), "link.txt").filename(), "link.txt");
}

// opened_file_name appends ".ics" for calendar types, matched case-insensitively and with
// parameters ignored, unless the name already ends in a calendar extension. It appends rather than
// replaces, as "meeting.txt.ics" shows. Under a non-calendar type the name is unchanged, even when
// it is empty.
TEST(FileNames, CalendarRule) {
  struct Case {
    const char* mime;
    const char* name;
    const char* opened;
  };
  const Case cases[] = {
      {"TEXT/CALENDAR; charset=utf-8", "meeting", "meeting.ics"},
      {"text/calendar", "meeting.txt", "meeting.txt.ics"},
      {"text/calendar", "Invite.ICS", "Invite.ICS"},
      {"application/octet-stream", "event.vcs", "event.vcs"},
      {"application/octet-stream", "event.ics.txt", "event.ics.txt"},
      {"application/icsx", "x", "x.ics"},
      {"text/calendar", "", ".ics"},
      {"text/calendar", "a/b", "a/b.ics"},
      {"image/png", "", ""},
  };
  // opened_file_name does not sanitize, so "a/b" keeps its slash here.
  for (const auto& c : cases) EXPECT_EQ(opened_file_name(c.mime, c.name), c.opened) << c.mime << " " << c.name;
  // A bare ".ics" counts as a calendar name, and the extensions match in any case ("x.IFB").
  for (const char* n : {".ics", "x.ical", "x.icalendar", "x.IFB", "x.vcs"}) EXPECT_TRUE(is_calendar_file_name(n)) << n;
  // Adding the suffix first and sanitizing afterwards gives "a_b.ics".
  EXPECT_EQ(sanitize_file_name(opened_file_name("text/calendar", "a/b")), "a_b.ics");
}

// A position is decimal digits with at most one leading '+', and leading zeros are allowed. The
// whole uint64 range is accepted and one past it is refused. A sign, whitespace, a point, an empty
// string or a lone '+' gives nullopt.
TEST(AttachmentIds, Positions) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},
      {"+2", 2},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(providers::parse_attachment_position(id), want) << id;
}

// A length of 1 modulo 4 is reported as a length error ("Q", "QUJDR"), while lengths of 2 or 3
// modulo 4 are padding errors. Bad symbols are reported with their decimal byte value and
// zero-based offset, so a space or newline anywhere fails, as does "=" before the end or after a
// full quantum.
TEST(GraphBase64, DescribedErrors) {
  const std::pair<const char*, const char*> failures[] = {
      {"QQ", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"QQ===", "Invalid padding"},
      {"Q", "Invalid input length: 1"},
      {"QUJDR", "Invalid input length: 5"},
      {"QU JD", "Invalid symbol 32, offset 2."},
      {"QUJD\nRA==", "Invalid symbol 10, offset 4."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QUJD====", "Invalid symbol 61, offset 4."},
  };
  for (const auto& [in, text] : failures) {
    auto r = providers::decode_base64_described(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), text) << in;
  }
  EXPECT_EQ(*providers::decode_base64_described("QQ=="), "A");
  // Empty input decodes successfully to an empty string.
  EXPECT_EQ(*providers::decode_base64_described(""), "");
  EXPECT_EQ(*providers::decode_base64_described("aGVsbG8gd29ybGQ="), "hello world");
}

// content_of_graph_record decodes a string contentBytes in place. A null or non-string
// contentBytes, or an item attachment, sets at_value instead.
TEST(GraphRecord, Fields) {
  auto read = [](const char* text) { return providers::content_of_graph_record(*json::parse(text)); };
  auto a = read(R"({"name":"a.txt","contentType":"text/plain","contentBytes":"aGk="})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->content.data, "hi");
  EXPECT_FALSE(a->at_value);
  // A record without content of its own: Graph serves it at "/$value".
  auto none = read(R"({"contentBytes":null})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->at_value);
  // A record that lacks name or contentType falls back to "attachment" and
  // "application/octet-stream".
  EXPECT_EQ(none->content.name, "attachment");
  EXPECT_EQ(none->content.mime_type, "application/octet-stream");
  auto item = read(R"({"@odata.type":"#microsoft.graph.itemAttachment","name":"Budget"})");
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->at_value);
  EXPECT_EQ(item->content.name, "Budget");
  // Empty strings are kept as given, so the fallbacks apply only to absent fields.
  auto empty_name = read(R"({"name":"","contentType":""})");
  EXPECT_EQ(empty_name->content.name, "");
  EXPECT_EQ(empty_name->content.mime_type, "");
  auto number = read(R"({"contentBytes":12})");
  EXPECT_TRUE(number->at_value);
  // A link to a file kept elsewhere has no content to hand over.
  auto link = read(R"({"@odata.type":"#microsoft.graph.referenceAttachment","name":"Plan.docx"})");
  ASSERT_FALSE(link);
  EXPECT_EQ(
      link.error().display(),
      "Couldn't read the attachment Plan.docx: it is a link to a file kept elsewhere, not a file in the message.");
  // A contentBytes that fails to decode surfaces the base64 reader's own text unchanged.
  auto bad = read(R"({"contentBytes":"QQ"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Invalid padding");
}

// A file is refused by its extension or by its leading bytes. "script" has no extension and is
// refused for its "#!" line, and "tool" for its header. "notes.txt" with the same "#!" line is not
// refused, so a known harmless name wins over the content.
TEST(ProgramTypes, Refused) {
  std::string elf(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0\x01\0\0\0",
      24);
  // The header is padded with NULs to 64 bytes.
  elf.resize(64, '\0');
  const std::tuple<const char*, std::string, bool> cases[] = {
      {"run.sh", "#!/bin/sh\necho hi\n", true},
      {"script", "#!/bin/sh\necho hi\n", true},
      {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", true},
      {"tool", elf, true},
      {"setup.exe", "MZ\x90", true},
      {"app.jar", "PK\x03\x04", true},
      {"tool.py", "print(1)\n", true},
      {"notes.txt", "#!/bin/sh\n", false},
      {"report.pdf", "%PDF-1.4\n", false},
      {"meeting.ics", "BEGIN:VCALENDAR\r\n", false},
      {"photo.png", "\x89PNG\r\n\x1a\n", false},
      {"attachment", "plain words\n", false},
  };
  for (const auto& [name, data, refused] : cases) EXPECT_EQ(could_run_programs(name, data), refused) << name;
  EXPECT_EQ(program_refusal("run.sh"),
            "run.sh is a program or script, so it isn't opened here. Save it and open it yourself if you trust it.");
}

// In the test app file_icon finds no icon, yet the miss is cached under the normalised extension.
// Leading dots are stripped and case is folded, so three spellings make one entry.
TEST(FileIcons, CacheKeys) {
  icons::IconCache cache;
  for (const char* e : {"pdf", ".PDF", "..Pdf"}) EXPECT_EQ(icons::file_icon(cache, e), std::nullopt) << e;
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.find("pdf").has_value());
  // Extensions that are empty, only dots, dotted, spaced, non-ASCII or longer than 16 bytes are
  // refused before the cache, so the size stays 1.
  for (const char* e : {"", "...", "tar.gz", "a b", "\xC3\xA9", "abcdefghijklmnopq"}) {
    EXPECT_EQ(icons::file_icon(cache, e), std::nullopt) << e;
    EXPECT_FALSE(icons::normalise_extension(e)) << e;
  }
  EXPECT_EQ(cache.size(), 1u);
  // Sixteen bytes is within the limit: the extension is lowercased, accepted and then cached as a
  // second entry.
  EXPECT_EQ(icons::normalise_extension("abcdefghijklmnoP"), "abcdefghijklmnop");
  (void)icons::file_icon(cache, "abcdefghijklmnoP");
  EXPECT_EQ(cache.size(), 2u);
}
