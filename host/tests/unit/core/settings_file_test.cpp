#include "settings/settings_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "support/test_app.hpp"

namespace qv::settings {
namespace {
namespace fs = std::filesystem;

// Two writers replace one settings file at the same time (two windows, or
// two copies of the app): every save lands whole, and no temporary file
// stays behind.
TEST(SettingsFile, ConcurrentSavesOfOneFileAllSucceed) {
  test::TempDir dir;
  const fs::path path = dir.path() / "signatures.json";
  constexpr int kWriters = 2;
  constexpr int kSaves = 75;
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kSaves; ++i) {
        json::Value v = {{"writer", w}, {"save", i}};
        if (!save_settings_file(path, v, [](const json::Value&) { return true; })) ++failed;
      }
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(failed.load(), 0) << "of " << kWriters * kSaves;

  auto last = json::parse(platform::read_file(path).value());
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["save"], kSaves - 1);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"signatures.json"});
}

}  // namespace
}  // namespace qv::settings
