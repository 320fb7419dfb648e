// Saving into Downloads: the names a file from mail may get on this
// platform, and what a write that fails leaves behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "attachments/file_names.hpp"
#include "attachments/save.hpp"
#include "platform/files.hpp"
#include "support/child_process.hpp"
#include "support/test_app.hpp"

namespace qv::attachments {
namespace {
namespace fs = std::filesystem;

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

Desktop into(const fs::path& folder) {
  Desktop d;
  d.downloads = [folder]() -> Expected<fs::path, std::string> { return folder; };
  return d;
}

Result<std::string> save(Runtime& rt, const fs::path& folder, std::string name, std::string data) {
  return test::run_task(
      rt, save_attachment_content(rt, into(folder), {std::move(name), "application/octet-stream", std::move(data)}));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A name from mail is saved visible and within the file system's 255 bytes,
// keeping its extension and whole characters; so is its numbered variant.
TEST(SaveAttachment, NamesFromMail) {
  const std::string cjk = "\xE5\xA0\xB1";  // one character, three bytes
  struct Case {
    std::string name;
    std::string saved;  // in an empty folder
    std::string taken;  // saved again while the first is there
  };
  const Case cases[] = {
      {".bashrc", "_bashrc", "_bashrc (1)"},
      {"..xsessionrc", "__xsessionrc", "__xsessionrc (1)"},
      {" .profile", "_profile", "_profile (1)"},
      {"report.pdf", "report.pdf", "report (1).pdf"},
      {repeat("a", 296) + ".pdf", repeat("a", 251) + ".pdf", repeat("a", 247) + " (1).pdf"},
      {repeat(cjk, 100) + ".txt", repeat(cjk, 83) + ".txt", repeat(cjk, 82) + " (1).txt"},
      {repeat("b", 255), repeat("b", 255), repeat("b", 251) + " (1)"},
      // A shortened extension is no type: the name keeps no dot.
      {"x." + repeat("e", 300), "x_" + repeat("e", 253), "x_" + repeat("e", 249) + " (1)"},
  };
  Runtime rt{1};
  for (const auto& c : cases) {
    test::TempDir dir;
    auto first = save(rt, dir.path(), c.name, "one");
    auto second = save(rt, dir.path(), c.name, "two");
    if (!first || !second) {
      ADD_FAILURE() << c.name << ": " << (first ? second : first).error().display();
      continue;
    }
    EXPECT_EQ(fs::path(*first).filename(), c.saved) << c.name;
    EXPECT_EQ(fs::path(*second).filename(), c.taken) << c.name;
    std::vector<std::string> both{c.saved, c.taken};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(names_in(dir.path()), both) << c.name;
  }
}

int no_rename_flags(const char*, const char*) { return EINVAL; }
int no_links(const char*, const char*) { return EPERM; }

// A write that fails part way (here: past the process's file-size limit)
// leaves no file that looks complete, and the save reports the failure;
// also on a file system without RENAME_NOREPLACE and hard links, where the
// final name is written into directly.
TEST(SaveAttachment, AFailedWriteLeavesNoPartialFile) {
  for (bool plain_file_system : {true, false}) {
    test::TempDir dir;
    int code = test::in_child(
        [&] {
          if (!plain_file_system)
            platform::set_file_system_calls({no_rename_flags, no_links, platform::file_system_calls().sync_folder});
          Runtime rt{1};
          auto r = save(rt, dir.path(), "big.bin", std::string(64 * 1024, 'x'));
          if (r) return 1;
          return r.error().display() == "Network error: File too large (os error 27)" ? 0 : 2;
        },
        {.file_size = 4096});
    EXPECT_EQ(code, 0) << plain_file_system;
    EXPECT_TRUE(names_in(dir.path()).empty()) << plain_file_system;
  }
}

}  // namespace
}  // namespace qv::attachments
