/*
 * Runs the AI settings commands through a test app and checks the ai.json file under its config
 * folder. get_ai_settings answers provider, model and baseUrl, falling back to the defaults for a
 * missing file and for every malformed or unrecognized form in the table, and a read creates no
 * folder. save_ai_settings writes pretty-printed JSON, creating the folder when needed, and
 * refuses settings that are not an object or array. An unresolvable folder answers "unknown path",
 * and set_ai_key refuses a blank key.
 */
#include "settings/ai_settings.hpp"

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/test_app.hpp"

namespace qv::settings {
namespace {
namespace fs = std::filesystem;
using test::call;

json::Value j(const char* text) { return *json::parse(text); }

// config_dir is dereferenced directly, so this helper applies only while the folders resolve.
fs::path ai_path(const std::shared_ptr<test::TestApp>& app) { return *app->config_dir() / "ai.json"; }

// Creates the parent folders, then writes the bytes in binary mode, so tests control the exact
// file contents.
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(AiSettings, MissingFileGivesDefaultsAndCreatesNothing) {
  auto app = std::make_shared<test::TestApp>();
  auto r = call(app, "get_ai_settings", json::Value::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(json::to_compact(r.value), R"({"provider":null,"model":"","baseUrl":""})");
  EXPECT_FALSE(fs::exists(*app->config_dir()));
}

TEST(AiSettings, FileForms) {
  const std::string defaults = R"({"provider":null,"model":"","baseUrl":""})";
  struct Case {
    std::string file, answer;
  };
  // A mixed-case provider, a null model, a duplicate key, an array of four, trailing text or a
  // leading byte-order mark each make the whole file give defaults. Unknown keys are ignored and
  // the baseUrl spaces are kept. The array form supplies provider and model by position.
  const Case cases[] = {
      {R"({"model":"m"})", R"({"provider":null,"model":"m","baseUrl":""})"},
      {R"({"provider":"Anthropic","model":"m"})", defaults},
      {R"({"provider":"openai","model":null})", defaults},
      {R"({"model":"a","model":"b"})", defaults},
      {R"({"provider":"ollama","temperature":0.2,"baseUrl":" http://x "})",
       R"({"provider":"ollama","model":"","baseUrl":" http://x "})"},
      {R"(["gemini","g1"])", R"({"provider":"gemini","model":"g1","baseUrl":""})"},
      {R"(["gemini","g1","u",4])", defaults},
      {"{\"model\":\"m\"}\n \r\t", R"({"provider":null,"model":"m","baseUrl":""})"},
      {"{\"model\":\"m\"}x", defaults},
      {"\xEF\xBB\xBF{\"model\":\"m\"}", defaults},
      {R"({"provider":{"codex":null}})", R"({"provider":"codex","model":"","baseUrl":""})"},
      {R"({"provider":{"codex":1}})", defaults},
      {"not json", defaults},
      {"", defaults},
  };
  for (const auto& c : cases) {
    auto app = std::make_shared<test::TestApp>();
    write(ai_path(app), c.file);
    auto r = call(app, "get_ai_settings", json::Value::object());
    ASSERT_TRUE(r.ok) << c.file;
    EXPECT_EQ(json::to_compact(r.value), c.answer) << c.file;
  }
}

TEST(AiSettings, SaveWritesExactBytesThroughTheTemporarySibling) {
  auto app = std::make_shared<test::TestApp>();
  // Creates and removes a temporary sibling, then the whole folder, so this save must create the
  // folder itself.
  write(*app->config_dir() / "ai.json.tmp", "leftover from a failed save");
  fs::remove(*app->config_dir() / "ai.json.tmp");
  fs::remove_all(*app->config_dir());  // the folder is created by the save

  // The unknown "junk" field is dropped, and the spaces around the model are kept.
  auto r = call(app, "save_ai_settings", j(R"({"settings":{"model":" m ","junk":[1,{"a":2}]}})"));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  // The file is indented by two spaces and has no trailing newline.
  EXPECT_EQ(*platform::read_file(ai_path(app)),
            "{\n  \"provider\": null,\n  \"model\": \" m \",\n  \"baseUrl\": \"\"\n}");

  // A stale temporary file is present before this save. The save still succeeds and that file is
  // left in place.
  write(*app->config_dir() / "ai.json.tmp", "stale");
  ASSERT_TRUE(call(app, "save_ai_settings", j(R"({"settings":["anthropic","claude"]})")).ok);
  EXPECT_EQ(*platform::read_file(ai_path(app)),
            "{\n  \"provider\": \"anthropic\",\n  \"model\": \"claude\",\n  \"baseUrl\": \"\"\n}");
  // The save leaves no temporary file of its own; an older one is not its.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(*app->config_dir())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"ai.json", "ai.json.tmp"}));

  // Null, a string and a number are all refused as settings, and the file keeps "claude" from the
  // last good save.
  for (const char* bad : {R"({"settings":null})", R"({"settings":"x"})", R"({"settings":3})"}) {
    auto b = call(app, "save_ai_settings", j(bad));
    EXPECT_FALSE(b.ok);
  }
  EXPECT_EQ(call(app, "get_ai_settings", json::Value::object()).value["model"], "claude");
}

TEST(AiSettings, UnresolvableFolderIsReported) {
  auto app = std::make_shared<test::TestApp>();
  // break_folders makes the config folder unresolvable, so both commands answer "unknown path".
  app->break_folders();
  EXPECT_EQ(call(app, "get_ai_settings", json::Value::object()).value, "unknown path");
  EXPECT_EQ(call(app, "save_ai_settings", j(R"({"settings":{}})")).value, "unknown path");
}

TEST(AiSettings, UnwritableFolderFailsWithNetworkText) {
  auto app = std::make_shared<test::TestApp>();
  // A plain file sits where the config folder belongs, so the save cannot create the folder. The
  // failure text starts with "Network error: ", which rfind at position 0 checks.
  write(app->root() / "config", "a file where the folder should be");
  auto r = call(app, "save_ai_settings", j(R"({"settings":{}})"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.get<std::string>().rfind("Network error: ", 0), 0u) << r.value;
}

TEST(AiSettings, BlankKeyIsRefusedBeforeTheStore) {
  auto app = std::make_shared<test::TestApp>();
  // A key of space, tab, newline and ideographic space counts as blank and gets the prompt
  // message. A missing key fails argument decoding instead.
  auto r = call(app, "set_ai_key", j("{\"provider\":\"openai\",\"key\":\" \\t\\n\\u3000\"}"));
  EXPECT_EQ(r.value, "Enter an API key");
  EXPECT_EQ(call(app, "set_ai_key", j(R"({"provider":"openai"})")).value,
            "invalid args `key` for command `set_ai_key`: command set_ai_key missing required key key");
}

}  // namespace
}  // namespace qv::settings
