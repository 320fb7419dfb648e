// The .eml fixtures in tests/data/mail, and what a message list shows for
// each of them beside the message's detail.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/util/base64.hpp"
#include "platform/files.hpp"

namespace qv::test {

// A message of one HTML part and, after it, image parts with these
// Content-ID header values (as written, angle brackets included).
inline std::string related_message(std::string_view html,
                                   const std::vector<std::pair<std::string, std::string>>& images) {
  std::string m =
      "From: s@example.org\r\nSubject: pictures\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n" +
      std::string(html) + "\r\n";
  for (const auto& [content_id, bytes] : images)
    m += "--r\r\nContent-Type: image/png\r\nContent-ID: " + content_id +
         "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_encode(bytes) + "\r\n";
  return m + "--r--\r\n";
}

inline std::string mail_fixture(const std::string& name) {
  auto bytes = platform::read_file(std::string(QV_TEST_DATA_DIR) + "/mail/" + name);
  if (!bytes) throw std::runtime_error("missing fixture " + name);
  return *bytes;
}

// The list summary of a fixture, where it may differ from the detail: the
// list does not count named images inside multipart/related; its preview
// follows the charset label exactly (and a base64 error empties it). It
// names each part it lists as the reader does.
struct ListExpectation {
  bool list_has;
  std::vector<std::string> list_names;
  bool same_preview = true;
  // The list falls back to the server's INTERNALDATE when the message has
  // no Date header; the reader of the whole message has no such date.
  bool same_date = true;
};

inline const std::map<std::string, ListExpectation>& list_expectations() {
  static const std::map<std::string, ListExpectation> expect = {
      {"broken_base64.eml", {true, {"data.bin"}, false}},
      {"calendar_named_and_alternative.eml", {true, {"invite.ics"}}},
      {"calendar_unnamed_only.eml", {false, {}}},
      {"content_type_text_charset_without_subtype.eml", {false, {}}},
      {"content_type_without_subtype.eml", {false, {}}},
      {"duplicate_headers.eml", {false, {}}},
      {"embedded_message.eml", {true, {"Re: hi.eml"}}},
      {"encoded_word_names.eml", {true, {"Rechnung März.pdf"}}},
      {"header_runs_into_body.eml", {false, {}}},
      {"html_only.eml", {false, {}}},
      {"inline_image_before_pdf.eml", {true, {"report.pdf"}}},
      {"mislabelled_charsets.eml", {false, {}, false}},
      {"missing_content_types.eml", {true, {"attachment", "blob"}}},
      {"mixed_text_only.eml", {false, {}}},
      {"no_header_block.eml", {false, {}, true, false}},
      {"related_cid_image.eml", {false, {}}},
      {"rfc2231_continued_filename.eml", {true, {"naïve.txt"}}},
  };
  return expect;
}

}  // namespace qv::test
