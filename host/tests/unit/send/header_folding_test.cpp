// Names and subjects folded into encoded words, read back whole by two
// readers that decode differently: GMime (3.2, the project's own reader),
// which joins adjacent base64 words of one charset before decoding them and
// stops at the first padding, and Python's email package (policy default),
// which decodes each word alone. Ordinary names in Latin, accented, CJK and
// emoji text start at every column a line can give them; every line that
// holds an encoded word ends by column 76 (RFC 2047 section 2).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "message/mime_builder.hpp"
#include "message/mime_encoding.hpp"
#include "support/fixed_build.hpp"
#include "support/gmime_reader.hpp"
#include "support/test_app.hpp"

namespace qv::message {
namespace {

using test::fixed_env;
using test::gmime_addresses;
using test::gmime_parse;

const BuilderAccount kAccount{"me@example.org", "Me"};

const std::string kNames[] = {
    "Jonathan Appleseed",
    "Zoë Müller",
    "François Lefèvre-Dubois",
    "Ægir Øvergård",
    "山田太郎",
    "王小明",
    "Sam 🚀",
    "🌻 Lena Ström 🌻",
    "Александра Владимировна Константинопольская",
    // No prefix of whole characters is a multiple of 3 bytes long.
    "Dr. 山田太郎 東京本社営業部第二課長代理",
};

// Python's reading of every message in `dir` (files "N.eml"): per file, its
// subject, its To, Cc, From and Reply-To as [name, address] pairs (Python shows the folding
// white space between two words of a name as a blank, where RFC 2047
// section 6.2 shows nothing: a run of blanks counts as one), and its header whose name
// starts with "X" (the words alone; a value that starts on the next line
// keeps that fold as a blank in Python's reading, which it drops).
const char* kPythonReader = R"(
import email, email.policy, json, os, sys
out = {}
for f in sorted(os.listdir(sys.argv[1])):
    m = email.message_from_bytes(open(os.path.join(sys.argv[1], f), 'rb').read(), policy=email.policy.default)
    row = {'subject': str(m['Subject'] or '')}
    for h in ('To', 'Cc', 'From', 'Reply-To'):
        row[h] = [[' '.join(a.display_name.split()), a.addr_spec] for a in m[h].addresses] if m[h] else []
    row['words'] = [str(v).lstrip() for k, v in m.items() if k.startswith('X')]
    out[f] = row
print(json.dumps(out))
)";

json::Value python_read(const std::filesystem::path& dir) {
  const std::filesystem::path script = dir / "read.py";
  std::ofstream(script) << kPythonReader;
  const std::string command = "/usr/bin/python3 " + script.string() + " " + (dir / "mail").string();
  FILE* p = ::popen(command.c_str(), "r");
  std::string text;
  char buf[65536];
  for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (p) ::pclose(p);
  auto v = json::parse(text);
  return v ? std::move(*v) : json::Value();
}

// Every line of the header section that holds an encoded word, past 76.
std::vector<std::string> long_word_lines(const std::string& bytes) {
  std::vector<std::string> out;
  const std::string head = bytes.substr(0, bytes.find("\r\n\r\n") + 2);
  for (size_t start = 0; start < head.size();) {
    const size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    if (line.find("=?") != std::string::npos && line.size() > 76) out.push_back(line);
    start = end + 2;
  }
  return out;
}

// What a row of the table wrote.
struct Row {
  std::string what;
  std::string subject;
  std::string name;  // of person@example.com in To and Cc, when they list it
};

std::string file_of(size_t i) { return std::to_string(1000 + i) + ".eml"; }

TEST(HeaderFolding, NamesAtEveryColumnReadWholeByTwoReaders) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "mail");
  std::vector<Row> rows;
  for (const auto& name : kNames) {
    for (size_t column = 1; column <= 76; ++column) {
      Row row;
      row.what = name + " at column " + std::to_string(column);
      // To and Cc: the name after an address whose length puts it at the
      // column (9 to 76), or first (4). The subject after as many letters.
      OutgoingMessage m;
      if (column >= 9) m.to.push_back({std::nullopt, std::string(column - 8, 'a') + "@b"});
      if (column >= 9 || column == 4) {
        m.to.push_back({name, "person@example.com"});
        row.name = name;
      }
      m.to.push_back({std::nullopt, "c@d"});
      m.cc = m.to;
      // From (and so Reply-To) names the sender by the name too.
      m.from = EmailAddress{name, "me@example.org"};
      m.subject = row.subject = column > 10 ? std::string(column - 10, 'x') + " " + name : name;
      m.text = "Hello\n";
      auto built = build_mime_message(kAccount, m, false, fixed_env());
      ASSERT_TRUE(built) << row.what;
      // And the name's words alone, from the column, in a header "X...".
      const std::string header = column == 1   ? "X:\r\n "
                                 : column == 2 ? "X:"
                                               : "X" + std::string(column - 3, '-') + ": ";
      const std::string bytes = header + encode_words(name, column) + "\r\n" + built->bytes;
      EXPECT_EQ(long_word_lines(bytes), std::vector<std::string>{}) << row.what;
      std::ofstream(dir.path() / "mail" / file_of(rows.size()), std::ios::binary) << bytes;

      auto parsed = gmime_parse(bytes);
      ASSERT_TRUE(parsed->message) << row.what;
      const char* s = g_mime_message_get_subject(parsed->message);
      EXPECT_EQ(std::string(s ? s : ""), row.subject) << row.what << " (GMime)";
      std::vector<std::string> want;
      for (const auto& a : m.to) want.push_back(a.name.value_or("") + " <" + a.email + ">");
      for (auto type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC}) {
        std::vector<std::string> read;
        for (const auto& a : gmime_addresses(parsed->message, type)) read.push_back(a.name + " <" + a.email + ">");
        EXPECT_EQ(read, want) << row.what << " (GMime)";
      }
      EXPECT_EQ(parsed->warnings, std::vector<std::string>{}) << row.what;
      for (auto type : {GMIME_ADDRESS_TYPE_FROM, GMIME_ADDRESS_TYPE_REPLY_TO}) {
        const auto read = gmime_addresses(parsed->message, type);
        EXPECT_TRUE(read.size() == 1 && read[0].name == name && read[0].email == "me@example.org")
            << row.what << " (GMime)";
      }
      const std::string x_name = header.substr(0, header.find(':'));
      const char* x = g_mime_object_get_header(GMIME_OBJECT(parsed->message), x_name.c_str());
      std::string words = x ? x : "";
      words.erase(0, words.find_first_not_of(" \t\r\n"));
      EXPECT_EQ(words, name) << row.what << " (GMime)";
      rows.push_back(std::move(row));
    }
  }

  // The same messages as Python reads them.
  const json::Value read = python_read(dir.path());
  ASSERT_TRUE(read.is_object()) << "python3 read nothing";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const json::Value* m = json::member(read, file_of(i));
    ASSERT_TRUE(m) << row.what;
    EXPECT_EQ(json::member(*m, "subject")->get<std::string>(), row.subject) << row.what << " (Python)";
    const json::Value& words = *json::member(*m, "words");
    ASSERT_EQ(words.size(), 1u) << row.what;
    EXPECT_EQ(words[0].get<std::string>(), kNames[i / 76]) << row.what << " (Python)";
    for (const char* field : {"From", "Reply-To"}) {
      const json::Value& list = *json::member(*m, field);
      EXPECT_TRUE(list.size() == 1 && list[0][0].get<std::string>() == kNames[i / 76])
          << row.what << " " << field << " (Python)";
    }
    for (const char* field : {"To", "Cc"}) {
      std::vector<std::string> named;
      for (const auto& pair : *json::member(*m, field))
        if (pair[1].get<std::string>() == "person@example.com") named.push_back(pair[0].get<std::string>());
      EXPECT_EQ(named, row.name.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.name})
          << row.what << " " << field << " (Python)";
    }
  }
}

}  // namespace
}  // namespace qv::message
