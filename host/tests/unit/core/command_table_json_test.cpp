// The command table as the interface sees it: each command's name, its JSON
// argument keys in reading order (with whether each may be absent or null,
// and the shape of what is read) and the shape of its answer; then every
// record those answers hold, by name, with its members' shapes in wire order
// (and the records of the events the host sends); then the records the
// arguments are read as ("inputs"; {"optional": …} where a member may be
// absent). The interface's bridge tests check every wrapper
// and ui/src/bridge/types.ts against this file, so a renamed key or member
// on either side fails a test. After a deliberate change, refresh it with
// QV_WRITE_COMMAND_TABLE=1.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/manage_accounts.hpp"
#include "app/dispatcher.hpp"
#include "base/json/describe.hpp"
#include "watch/notifier.hpp"

namespace qv {
namespace {

std::string command_table_json() {
  std::vector<const CommandEntry*> all;
  for (const auto& e : command_table()) all.push_back(&e);
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->name < b->name; });
  json::Shapes shapes;
  json::Value inputs = json::Value::object();
  std::ostringstream out;
  out << "{\n  \"commands\": {\n";
  for (size_t i = 0; i < all.size(); ++i) {
    out << "    \"" << all[i]->name << "\": {\"args\": [";
    for (size_t k = 0; k < all[i]->args.size(); ++k) {
      const auto& a = all[i]->args[k];
      out << (k ? ", " : "") << "{\"key\": \"" << a.key << "\", \"optional\": " << (a.optional ? "true" : "false")
          << ", \"shape\": " << json::to_compact(a.shape ? a.shape(inputs) : json::Value("unknown")) << "}";
    }
    out << "], \"answer\": " << json::to_compact(all[i]->answer(shapes)) << "}" << (i + 1 < all.size() ? "," : "")
        << "\n";
  }
  out << "  },\n  \"events\": {\n";
  out << "    \"account-changed\": " << json::to_compact(shapes.of<AccountChanged>()) << ",\n";
  out << "    \"mail-changed\": " << json::to_compact(shapes.of<watch::MailChanged>()) << "\n";
  out << "  },\n  \"records\": {\n";
  std::vector<std::string> names;
  for (auto it = shapes.records().begin(); it != shapes.records().end(); ++it) names.push_back(it.key());
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size(); ++i) {
    const json::Value& members = shapes.records().at(names[i]);
    out << "    \"" << names[i] << "\": {\n";
    size_t k = 0;
    for (auto m = members.begin(); m != members.end(); ++m, ++k)
      out << "      \"" << m.key() << "\": " << json::to_compact(m.value()) << (k + 1 < members.size() ? "," : "")
          << "\n";
    out << "    }" << (i + 1 < names.size() ? "," : "") << "\n";
  }
  out << "  },\n  \"inputs\": {\n";
  std::vector<std::string> read;
  for (auto it = inputs.begin(); it != inputs.end(); ++it) read.push_back(it.key());
  std::sort(read.begin(), read.end());
  for (size_t i = 0; i < read.size(); ++i) {
    const json::Value& members = inputs.at(read[i]);
    out << "    \"" << read[i] << "\": {\n";
    size_t k = 0;
    for (auto m = members.begin(); m != members.end(); ++m, ++k)
      out << "      \"" << m.key() << "\": " << json::to_compact(m.value()) << (k + 1 < members.size() ? "," : "")
          << "\n";
    out << "    }" << (i + 1 < read.size() ? "," : "") << "\n";
  }
  out << "  }\n}\n";
  return out.str();
}

std::filesystem::path table_file() {
  return std::filesystem::path(QV_FIXTURES_DIR) / ".." / ".." / "ui" / "src" / "bridge" / "host_commands.json";
}

TEST(CommandTableJson, InterfaceCopyMatchesTheTable) {
  const std::string now = command_table_json();
  if (std::getenv("QV_WRITE_COMMAND_TABLE")) {
    std::ofstream(table_file(), std::ios::binary) << now;
  }
  std::ifstream in(table_file(), std::ios::binary);
  ASSERT_TRUE(in) << "missing " << table_file() << "; write it with QV_WRITE_COMMAND_TABLE=1";
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(stored.str(), now) << "the command table changed; refresh " << table_file()
                               << " with QV_WRITE_COMMAND_TABLE=1 and check the interface's wrappers";
}

TEST(CommandTableJson, EveryCommandListsItsJsonArguments) {
  for (const auto& e : command_table()) {
    if (e.name == "list_messages") {
      std::vector<std::string_view> keys;
      for (const auto& a : e.args) keys.push_back(a.key);
      EXPECT_EQ(keys, (std::vector<std::string_view>{"accountId", "folderId", "offset", "limit"}));
    }
    if (e.name == "create_folder") {
      ASSERT_EQ(e.args.size(), 3u);
      EXPECT_TRUE(e.args[2].optional);
      EXPECT_FALSE(e.args[0].optional);
    }
  }
}

}  // namespace
}  // namespace qv
