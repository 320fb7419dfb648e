/*
 * Prints the serialized detail of each mail fixture to stdout so it can be read by eye. The test
 * itself asserts only that each file loads and parses. Each fixture is read from the mail
 * test-data directory, parsed, and summarized as message "1" in INBOX. The summary is moved into a
 * full detail, which serialize_message_detail writes out.
 */
#include <gtest/gtest.h>

#include "mime/detail.hpp"
#include "platform/files.hpp"

namespace qv::mime {
namespace {

// A missing file records a failure and returns an empty string, so the loop goes on to the next
// fixture.
std::string fixture(const std::string& name) {
  auto bytes = platform::read_file(std::string(QV_TEST_DATA_DIR) + "/mail/" + name);
  EXPECT_TRUE(bytes) << name;
  return bytes ? *bytes : std::string();
}

mail::MessageDetail detail_of(const std::string& name) {
  auto parsed = parse_message(fixture(name));
  EXPECT_TRUE(parsed) << name;
  auto summary = message_summary_from_parsed(*parsed, "1", "INBOX", true, std::nullopt, std::nullopt);
  // The summary is moved into the detail, so it is built once per fixture.
  return message_detail_from_parsed(*parsed, std::move(summary));
}

TEST(DetailFixtures, Dump) {
  for (const char* f : {"rfc2231_continued_filename.eml", "encoded_word_names.eml", "related_cid_image.eml",
                        "calendar_named_and_alternative.eml", "calendar_unnamed_only.eml", "embedded_message.eml",
                        "missing_content_types.eml", "mislabelled_charsets.eml", "broken_base64.eml",
                        "duplicate_headers.eml", "html_only.eml", "mixed_text_only.eml",
                        "inline_image_before_pdf.eml"}) {
    std::string out;
    mail::serialize_message_detail(detail_of(f), out);
    std::printf("%s\n%s\n\n", f, out.c_str());
  }
}

}  // namespace
}  // namespace qv::mime
