// Answers read ahead of their call are handed out once, and only while the
// cache entry they were read from is still the one on disk.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>
#include "state/prepared_answers.hpp"

#include "support/test_app.hpp"

namespace qv {
namespace {

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Replaces the entry as the cache writer does: a new file renamed over it.
void replace(const std::filesystem::path& p, const std::string& text) {
  auto tmp = p;
  tmp += ".tmp";
  write(tmp, text);
  std::filesystem::rename(tmp, p);
}

TEST(PreparedAnswers, HandedOutOnceWhileTheEntryIsUnchanged) {
  struct Case {
    const char* name;
    void (*after_put)(const std::filesystem::path&);
    bool kept;
  } cases[] = {
      {"unchanged", [](const std::filesystem::path&) {}, true},
      {"replaced with the same bytes", [](const std::filesystem::path& p) { replace(p, "{\"n\":1}"); }, false},
      {"replaced with other bytes", [](const std::filesystem::path& p) { replace(p, "{\"n\":22}"); }, false},
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto file = dir.path() / "entry.json";
    write(file, "{\"n\":1}");
    PreparedAnswers prepared;
    auto stamp = file_stamp(file);
    ASSERT_TRUE(stamp);
    json::Value answer = json::Value::object();
    answer["n"] = 1;
    prepared.put(file, *stamp, answer);
    c.after_put(file);
    auto first = prepared.take(file);
    EXPECT_EQ(first.has_value(), c.kept);
    if (first) {
      EXPECT_EQ(*first, answer);
    }
    EXPECT_FALSE(prepared.take(file)) << "handed out twice";
  }
}

TEST(PreparedAnswers, NothingForOtherFilesOrMissingOnes) {
  test::TempDir dir;
  auto file = dir.path() / "a.json", other = dir.path() / "b.json";
  write(file, "1");
  write(other, "2");
  EXPECT_FALSE(file_stamp(dir.path() / "missing.json"));
  EXPECT_FALSE(file_stamp(dir.path())) << "a folder is no entry";
  PreparedAnswers prepared;
  prepared.put(file, *file_stamp(file), json::Value(1));
  EXPECT_FALSE(prepared.take(other));
  EXPECT_EQ(prepared.take(file), json::Value(1));
  prepared.put(file, *file_stamp(file), json::Value(2));
  prepared.clear();
  EXPECT_FALSE(prepared.take(file)) << "dropped once start-up is over";
}

// The main window's document gets the first screen's answers once, each
// part only while its entry is unchanged.
TEST(PreparedAnswers, FirstScreenTakenOnceWithTheUnchangedParts) {
  test::TempDir dir;
  auto folders = dir.path() / "folders.json", page = dir.path() / "page.json";
  write(folders, "[]");
  write(page, "{}");
  PreparedAnswers prepared;
  EXPECT_TRUE(prepared.take_first_screen().is_null()) << "nothing noted";

  auto note = [&](FirstScreen first) {
    prepared.put(folders, *file_stamp(folders), json::Value::parse(R"([{"id":"INBOX"}])"));
    prepared.put(page, *file_stamp(page), json::Value::parse(R"({"messages":[],"total":0,"hasMore":false})"));
    prepared.set_first_screen(std::move(first));
  };
  FirstScreen first;
  first.accounts = json::Value::parse(R"([{"id":"acc"}])");
  first.account_id = "acc";
  first.folders_file = folders;
  first.folder_id = "INBOX";
  first.page_file = page;

  note(first);
  EXPECT_EQ(prepared.take_first_screen(), json::Value::parse(R"({"accounts":[{"id":"acc"}],"accountId":"acc",
      "folders":[{"id":"INBOX"}],"folderId":"INBOX","page":{"messages":[],"total":0,"hasMore":false}})"));
  EXPECT_TRUE(prepared.take_first_screen().is_null()) << "taken twice";
  EXPECT_FALSE(prepared.take(folders)) << "the folder list went with the document";

  // The page's entry was rewritten meanwhile: the page is left out.
  note(first);
  replace(page, "{}");
  auto without_page = prepared.take_first_screen();
  EXPECT_FALSE(without_page.contains("page"));
  EXPECT_FALSE(without_page.contains("folderId"));
  EXPECT_TRUE(without_page.contains("folders"));

  // An account without a cached folder list says so.
  FirstScreen none;
  none.accounts = json::Value::array();
  none.account_id = "acc";
  none.no_folders = true;
  prepared.set_first_screen(none);
  auto empty = prepared.take_first_screen();
  ASSERT_TRUE(empty.contains("folders"));
  EXPECT_TRUE(empty["folders"].is_null());

  prepared.set_first_screen(first);
  prepared.clear();
  EXPECT_TRUE(prepared.take_first_screen().is_null()) << "dropped once start-up is over";
}

}  // namespace
}  // namespace qv
