// The mail fixtures appended to the real Dovecot: the list summary built
// from what the server's FETCH reports (BODYSTRUCTURE, header section,
// partial preview bytes, read by our IMAP client) agrees with the detail
// built from the same message's source.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "mailops_env.hpp"
#include "platform/files.hpp"

namespace qv::test {
namespace {

using json::Value;
using LiveCrosscheck = MailOpsFixture;

// Per fixture: whether the list summary should report attachments, the attachment names it should
// list in order, and whether its preview should equal the detail's preview (true unless stated).
struct Expect {
  bool list_has;
  std::vector<std::string> list_names;
  bool same_preview = true;
};

// Keyed by file name. std::map iterates in sorted order, which becomes the order of appending and
// so the UID order the test relies on.
const std::map<std::string, Expect>& expectations() {
  static const std::map<std::string, Expect> expect = {
      {"broken_base64.eml", {true, {"data.bin"}, false}},
      {"calendar_named_and_alternative.eml", {true, {"invite.ics"}}},
      {"calendar_unnamed_only.eml", {false, {}}},
      {"duplicate_headers.eml", {false, {}}},
      {"embedded_message.eml", {true, {"Re: hi.eml"}}},
      {"encoded_word_names.eml", {true, {"Rechnung März.pdf"}}},
      {"html_only.eml", {false, {}}},
      {"inline_image_before_pdf.eml", {true, {"report.pdf"}}},
      {"mislabelled_charsets.eml", {false, {}, false}},
      {"missing_content_types.eml", {true, {"Attachment", "blob"}}},
      {"mixed_text_only.eml", {false, {}}},
      {"related_cid_image.eml", {false, {}}},
      {"rfc2231_continued_filename.eml", {true, {"naïve.txt"}}},
  };
  return expect;
}

TEST_F(LiveCrosscheck, ListSummariesAgreeWithDetails) {
  std::vector<std::string> names, sources;
  for (const auto& [name, _] : expectations()) {
    auto bytes = platform::read_file(std::string(QV_TEST_DATA_DIR) + "/mail/" + name);
    ASSERT_TRUE(bytes) << name;
    names.push_back(name);
    // Names and sources are pushed in the same map order, so the message with UID n came from
    // names[n-1].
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
    // These fields must come out the same whether built from the server's FETCH data or from the
    // message source.
    for (const char* key : {"from", "to", "subject", "date", "threadKey", "mailKind", "mailKindReason", "logoDomain",
                            "unread", "flagged", "flagColor", "folderId"})
      EXPECT_EQ(list[key], full[key]) << key;
    const Expect& e = expectations().at(name);
    EXPECT_EQ(list["hasAttachments"], e.list_has);
    EXPECT_EQ(list["attachmentNames"], Value(e.list_names));
    if (e.same_preview) EXPECT_EQ(list["preview"], full["preview"]);
    else EXPECT_NE(list["preview"], full["preview"]);
    // The detail may find more attachments than the list names, never fewer.
    EXPECT_GE(full["attachments"].size(), list["attachmentNames"].size());
    if (e.list_has) EXPECT_EQ(full["hasAttachments"], true);
  }
}

}  // namespace
}  // namespace qv::test
