// Account records: their JSON forms, accounts.json reading and writing.
#include "state/accounts.hpp"
#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.hpp"
#include "support/child_process.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {
namespace fs = std::filesystem;

// Only the five fields every record needs are set; all the others stay at their defaults.
AccountConfig minimal() {
  AccountConfig a;
  a.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  a.kind = AccountKind::ICloud;
  a.name = "iCloud";
  a.email = "ada@icloud.com";
  a.display_name = "Ada";
  return a;
}

// Every optional field is filled, including a non-ASCII alias name, an alias with no name and a
// client secret. This exercises each key of the JSON form.
AccountConfig full() {
  AccountConfig a = minimal();
  a.kind = AccountKind::Gmail;
  a.username = "ada";
  a.imap = ServerConfig{"imap.gmail.com", 993, Security::Tls};
  a.smtp = ServerConfig{"smtp.gmail.com", 587, Security::StartTls};
  a.ms_client_id = "m";
  a.ms_tenant = "t";
  a.google_client_id = "g";
  a.google_client_secret = "s";
  a.aliases = {{std::nullopt, "a@x.org"}, {"Ö", "b@x.org"}};
  a.default_from = "a@x.org";
  return a;
}

// Binary mode writes the bytes exactly as given. The temporary stream is flushed and closed at the
// end of the statement, before the file is read.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// to_value uses camelCase keys and lower-case enum names, and it leaves out fields that are none.
// So minimal() gives exactly five keys. googleClientSecret is absent even though full() sets it.
TEST(AccountRecords, CompactReplies) {
  struct Case {
    AccountConfig a;
    std::string json;
  };
  const Case cases[] = {
      {minimal(),
       R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"icloud","name":"iCloud","email":"ada@icloud.com","displayName":"Ada"})"},
      // The client secret stays out of every reply.
      {full(),
       R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"gmail","name":"iCloud","email":"ada@icloud.com","displayName":"Ada","username":"ada","imap":{"host":"imap.gmail.com","port":993,"security":"tls"},"smtp":{"host":"smtp.gmail.com","port":587,"security":"starttls"},"msClientId":"m","msTenant":"t","googleClientId":"g","aliases":[{"name":null,"email":"a@x.org"},{"name":"Ö","email":"b@x.org"}],"defaultFrom":"a@x.org"})"},
  };
  // to_compact writes no white space between tokens.
  for (const auto& c : cases) EXPECT_EQ(json::to_compact(json::to_value(c.a)), c.json);
}

// The parent folder "nested" does not exist, so a successful save must create it. An empty list is
// written as "[]".
TEST(AccountRecords, FileFormIsPrettyWithoutFinalNewlineAndReadsBack) {
  test::TempDir dir;
  auto path = dir.path() / "nested" / "accounts.json";
  ASSERT_TRUE(save_accounts(path, {}));
  EXPECT_EQ(*platform::read_file(path), "[]");
  EXPECT_TRUE(load_accounts(path).empty());

  ASSERT_TRUE(save_accounts(path, {minimal(), full()}));
  std::string text = *platform::read_file(path);
  // The file form is indented with two spaces per level.
  EXPECT_EQ(text.substr(0, 60), "[\n  {\n    \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n    ");
  EXPECT_NE(text.find("\"name\": \"Ö\""), std::string::npos);                // UTF-8, not escaped
  EXPECT_NE(text.find("\"googleClientSecret\": \"s\""), std::string::npos);  // an existing one is kept
  // The last byte is ']', so no newline follows the array.
  EXPECT_EQ(text.back(), ']');
  // The round trip must give records equal to the originals, the client secret and aliases
  // included.
  auto back = load_accounts(path);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], minimal());
  EXPECT_EQ(back[1], full());
}

// Loading is all or nothing. One bad record, a required key missing, a null aliases, a port above
// 65535, an enum in capitals, a duplicate key, text after the array or a leading byte-order mark
// makes the whole file read as the empty list. Unknown keys, nulls for optional fields, absent
// aliases and trailing white space are accepted.
TEST(AccountRecords, ReadingRules) {
  const std::string head = R"({"id":"i","kind":"imap","name":"n","email":"e","displayName":"d")";
  struct Case {
    const char* what;
    std::string file;
    size_t accounts;  // 0: the file reads as the empty list
  };
  const Case cases[] = {
      {"five keys", "[" + head + "}]", 1},
      {"unknown key skipped",
       "[" + head +
           R"(,"future":{"x":1}})"
           "]",
       1},
      {"nulls are none",
       "[" + head +
           R"(,"username":null,"imap":null,"smtp":null,"defaultFrom":null})"
           "]",
       1},
      {"aliases absent", "[" + head + "}]", 1},
      {"alias without name",
       "[" + head +
           R"(,"aliases":[{"email":"a@b"}]})"
           "]",
       1},
      {"trailing white space", "[" + head + "}] \n\t", 1},
      {"record without displayName", R"([{"id":"i","kind":"imap","name":"n","email":"e"}])", 0},
      {"one good one bad", "[" + head + R"(},{"id":"j"}])", 0},
      {"aliases null",
       "[" + head +
           R"(,"aliases":null})"
           "]",
       0},
      {"port 65536",
       "[" + head +
           R"(,"imap":{"host":"h","port":65536,"security":"tls"}})"
           "]",
       0},
      {"security in capitals",
       "[" + head +
           R"(,"imap":{"host":"h","port":1,"security":"TLS"}})"
           "]",
       0},
      {"kind in capitals", R"([{"id":"i","kind":"IMAP","name":"n","email":"e","displayName":"d"}])", 0},
      {"duplicate key",
       "[" + head +
           R"(,"name":"x"})"
           "]",
       0},
      {"not an array", head + "}", 0},
      {"text after the array", "[" + head + "}]x", 0},
      {"byte-order mark", "\xEF\xBB\xBF[]", 0},
  };
  // The same path is rewritten for each case; the label names the failing one.
  test::TempDir dir;
  auto path = dir.path() / "accounts.json";
  for (const auto& c : cases) {
    write(path, c.file);
    EXPECT_EQ(load_accounts(path).size(), c.accounts) << c.what;
  }
  // A file that does not exist also reads as the empty list.
  EXPECT_TRUE(load_accounts(dir.path() / "missing.json").empty());
}

// Unknown keys are skipped on load and not kept, so the next save writes only the known fields.
TEST(AccountRecords, UnknownKeyIsDroppedAtTheNextSave) {
  test::TempDir dir;
  auto path = dir.path() / "accounts.json";
  write(path, R"([{"id":"i","kind":"imap","name":"n","email":"e","displayName":"d","future":1}])");
  auto list = load_accounts(path);
  ASSERT_TRUE(save_accounts(path, list));
  EXPECT_EQ(platform::read_file(path)->find("future"), std::string::npos);
}

// After a failed load, the next save first moves the unreadable bytes to a file whose name starts
// with "accounts.json.unreadable-", then writes the new list.
TEST(AccountRecords, AMalformedFileIsSetAsideNotOverwritten) {
  test::TempDir dir;
  auto path = dir.path() / "accounts.json";
  write(path, R"([{"id":"i","kind":"imap"}  <- hand-edited)");
  EXPECT_TRUE(load_accounts(path).empty());
  ASSERT_TRUE(save_accounts(path, {minimal()}));
  EXPECT_EQ(load_accounts(path).size(), 1u);
  // Exactly one set-aside file must exist, holding the original bytes unchanged.
  int aside = 0;
  for (auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().rfind("accounts.json.unreadable-", 0) == 0) {
      ++aside;
      EXPECT_EQ(*platform::read_file(e.path()), R"([{"id":"i","kind":"imap"}  <- hand-edited)");
    }
  }
  EXPECT_EQ(aside, 1);
  // A file the host wrote itself is simply replaced.
  ASSERT_TRUE(save_accounts(path, {}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The contents of every file of that name, and of every one kept aside beside it.
std::vector<std::string> kept_files(const fs::path& path) {
  // A prefix match on the file name catches the file itself and every "accounts.json.<suffix>"
  // kept beside it. Only regular files are read.
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(path.parent_path()))
    if (e.path().filename().string().rfind(path.filename().string(), 0) == 0 && e.is_regular_file())
      out.push_back(*platform::read_file(e.path()));
  return out;
}

// Whatever accounts.json held when the app started, an add keeps its bytes:
// as the file, or set aside beside the new one.
TEST(AccountRecords, AnAddKeepsTheBytesOfAnyStartingFile) {
  // Each case starts the app with a different accounts.json: none, empty, truncated, or one the
  // app cannot read. After an add, the original bytes must still exist somewhere beside the new
  // file.
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: no file
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
  };
  const std::string one = R"([{"id":"i","kind":"imap","name":"n","email":"e","displayName":"d"}])";
  const Case cases[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"truncated", one.substr(0, 30)},
      {"unreadable", one, fs::perms::none},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    // The child runs unprivileged, so the folder must let it create and replace files.
    test::open_to_anyone(dir.path());
    auto path = dir.path() / "accounts.json";
    // As another user, so that a file without read permission is unreadable.
    int code = test::in_child(
        [&] {
          // mode none leaves the "unreadable" file with no permissions for anyone, so the
          // unprivileged child cannot read it back.
          if (c.bytes) {
            write(path, *c.bytes);
            fs::permissions(path, c.mode);
          }
          Runtime rt{1};
          AppState state(path, dir.path() / "mailboxes");
          // The list in memory starts as whatever load_accounts could read, which is empty in all
          // four cases. The add then saves only the new record.
          state.account_list.value() = load_accounts(path);
          // The child's exit code carries the add's result to the parent: 0 for success.
          return test::run_task(rt, add_account(state, minimal())) ? 0 : 1;
        },
        {.unprivileged = true});
    EXPECT_EQ(code, 0) << c.what;
    // Restore the owner's read and write permissions so the parent's load below can read the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(load_accounts(path), std::vector<AccountConfig>{minimal()}) << c.what;
    if (c.bytes) {
      auto files = kept_files(path);
      // For the "empty" case the bytes are "", so an empty file must be among those found.
      EXPECT_NE(std::find(files.begin(), files.end(), *c.bytes), files.end()) << c.what;
    }
  }
}

// A folder occupies the file's path, so the write fails. That failure is reported as a
// Network-kind AppError, and its display text starts with "Network error: ".
TEST(AccountRecords, AFailedSaveIsANetworkError) {
  test::TempDir dir;
  auto path = dir.path() / "accounts.json";
  fs::create_directories(path);  // a folder where the file should be
  auto r = save_accounts(path, {minimal()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(r.error().display().rfind("Network error: ", 0), 0u);
}

// read_server_config accepts an object or a three-element array in host, port, security order. The
// port must fit in 16 bits, and security must be one of three lower-case names.
TEST(AccountRecords, ArgumentReaders) {
  struct Case {
    std::string json;
    std::string error;  // empty: reads
  };
  const Case servers[] = {
      {R"({"host":"h","port":1,"security":"none"})", ""},
      {R"(["h",1,"starttls"])", ""},
      {R"({"host":"h","port":1})", "missing field `security`"},
      {R"({"host":"h","port":-1,"security":"tls"})", "invalid value: integer `-1`, expected u16"},
      {R"({"host":"h","port":1,"security":"ssl"})", "unknown variant `ssl`, expected one of `tls`, `starttls`, `none`"},
      {R"("h")", "invalid type: string \"h\", expected struct ServerConfig"},
      {R"(["h",1])", "invalid length 2, expected struct ServerConfig with 3 elements"},
  };
  // An empty error string stands for a successful read.
  for (const auto& c : servers) {
    auto r = read_server_config(*json::parse(c.json));
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.json;
  }
  // "outlook" is not a kind; the error lists the four accepted names.
  auto kind = read_account_kind(*json::parse(R"("outlook")"));
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error(), "unknown variant `outlook`, expected one of `icloud`, `microsoft`, `gmail`, `imap`");
}

// Memory and disk agree after a failed save: the record is not listed.
TEST(AccountRecords, AddAccountLeavesTheListAsItWasWhenTheSaveFails) {
  // A folder at the file's path makes the save inside add_account fail.
  auto app = std::make_shared<test::TestApp>();
  test::TempDir dir;
  auto path = dir.path() / "accounts.json";
  fs::create_directories(path);
  AppState state(path, dir.path() / "mailboxes");
  auto r = test::run_task(app->runtime(), add_account(state, minimal()));
  EXPECT_FALSE(r);
  // After that failure the account cannot be found, so the in-memory list was left as it was.
  auto found = test::run_task(app->runtime(), find_account(state, minimal().id));
  EXPECT_FALSE(found.has_value());
}

}  // namespace
}  // namespace qv
