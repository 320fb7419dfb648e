// The Downloads folder of a save: made on a fresh home, never made up
// where the home is missing or a file stands in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/folders.hpp"
#include "support/test_app.hpp"

namespace qv::platform {
namespace {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// HOME and XDG_CONFIG_HOME of this process for one test, given back after.
struct HomeEnv {
  std::string home, config;
  bool had_home, had_config;
  HomeEnv(const fs::path& h, const fs::path& c) {
    const char* a = std::getenv("HOME");
    const char* b = std::getenv("XDG_CONFIG_HOME");
    had_home = a, had_config = b;
    if (a) home = a;
    if (b) config = b;
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", c.c_str(), 1);
  }
  ~HomeEnv() {
    if (had_home)
      setenv("HOME", home.c_str(), 1);
    else
      unsetenv("HOME");
    if (had_config)
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
};

TEST(DownloadFolder, FreshHomeGetsAPrivateDownloadsFolder) {
  test::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  HomeEnv env(home, tmp.path() / "config");
  auto dir = ready_download_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, home / "Downloads");
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_EQ(mode_of(*dir), 0700u);
  // An existing folder is taken as it is, its mode untouched.
  fs::permissions(*dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(ready_download_dir());
  EXPECT_EQ(mode_of(*dir), 0750u);
}

TEST(DownloadFolder, NestedFolderOfUserDirsIsMadeWithItsParents) {
  test::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  fs::create_directories(tmp.path() / "config");
  std::ofstream(tmp.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Files/Incoming\"\n";
  HomeEnv env(home, tmp.path() / "config");
  auto dir = ready_download_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, home / "Files" / "Incoming");
  EXPECT_EQ(mode_of(home / "Files"), 0700u);
  EXPECT_EQ(mode_of(home / "Files" / "Incoming"), 0700u);
}

TEST(DownloadFolder, UnknownPathWhereNothingMayBeMade) {
  test::TempDir tmp;
  // A home folder that is not there is not made up.
  {
    HomeEnv env(tmp.path() / "gone", tmp.path() / "config");
    auto dir = ready_download_dir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "unknown path");
    EXPECT_FALSE(fs::exists(tmp.path() / "gone"));
  }
  // A file where the folder belongs stays a file.
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  std::ofstream(home / "Downloads") << "x";
  HomeEnv env(home, tmp.path() / "config");
  auto dir = ready_download_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "unknown path");
  EXPECT_TRUE(fs::is_regular_file(home / "Downloads"));
}

}  // namespace
}  // namespace qv::platform
