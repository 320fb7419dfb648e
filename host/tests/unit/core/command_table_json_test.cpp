// The command table as the interface sees it: each command's name and its
// JSON argument keys in reading order, with whether each may be absent or
// null. The interface's bridge test checks every wrapper against this file,
// so a renamed key on either side fails a test. After a deliberate change,
// refresh it with QV_WRITE_COMMAND_TABLE=1.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"

namespace qv {
namespace {

std::string command_table_json() {
  std::vector<const CommandEntry*> all;
  for (const auto& e : command_table()) all.push_back(&e);
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::ostringstream out;
  out << "{\n";
  for (size_t i = 0; i < all.size(); ++i) {
    out << "  \"" << all[i]->name << "\": [";
    for (size_t k = 0; k < all[i]->args.size(); ++k) {
      const auto& a = all[i]->args[k];
      out << (k ? ", " : "") << "{\"key\": \"" << a.key << "\", \"optional\": " << (a.optional ? "true" : "false")
          << "}";
    }
    out << "]" << (i + 1 < all.size() ? "," : "") << "\n";
  }
  out << "}\n";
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
