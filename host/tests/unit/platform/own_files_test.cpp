// The files the app keeps for itself and reads (most of them at start) are
// read only when they are regular files, and never wait: a FIFO, a folder
// or a link in a file's place is set aside as a file that does not read
// is, named in the log, and its owner starts as without the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "accounts/adds_in_progress.hpp"
#include "logos/disk_cache.hpp"
#include "mail/page_cache.hpp"
#include "platform/files.hpp"
#include "recent/store_file.hpp"
#include "send/cut_off_saves.hpp"
#include "settings/ai_settings.hpp"
#include "settings/settings_file.hpp"
#include "settings/signatures.hpp"
#include "state/accounts.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "windows/zoom.hpp"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Kind { regular, fifo, folder, link };

// Puts a thing of `kind` at `p` (a link points to a regular file beside it).
void make(Kind kind, const fs::path& p) {
  fs::create_directories(p.parent_path());
  switch (kind) {
    case Kind::regular:
      std::ofstream(p) << "[]";
      break;
    case Kind::fifo:
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
      break;
    case Kind::folder:
      fs::create_directories(p / "inside");
      break;
    case Kind::link: {
      const fs::path target = p.parent_path() / "elsewhere.json";
      std::ofstream(target) << "[]";
      fs::create_symlink(target, p);
      break;
    }
  }
}

// Runs `read` on a thread of its own: whether it ended within a bound far
// above what a read takes. A read stuck opening the FIFO at `p` is let go
// by a writer that comes and goes, so that the test ends either way.
bool ends_without_waiting(const std::function<void()>& read, const fs::path& p) {
  std::promise<void> done;
  auto ended = done.get_future();
  std::thread t([&] {
    read();
    done.set_value();
  });
  const bool in_time = ended.wait_for(10s) == std::future_status::ready;
  if (!in_time) {
    const int w = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) ::close(w);
  }
  t.join();
  return in_time;
}

// What stands at `p` now, and how many siblings were set aside from it.
bool something_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
size_t set_aside(const fs::path& p) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(p.parent_path()))
    n += e.path().filename().string().rfind(p.filename().string() + ".unreadable-", 0) == 0;
  return n;
}

TEST(OwnFiles, OnlyARegularFileIsReadAndAnythingElseIsSetAside) {
  struct Row {
    const char* what;
    Kind kind;
    bool read;  // the bytes come back; else it reads as missing
  };
  const Row rows[] = {
      {"a regular file reads", Kind::regular, true},
      {"a FIFO without a writer", Kind::fifo, false},
      {"a folder", Kind::folder, false},
      {"a link to a regular file", Kind::link, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    test::TempDir dir;
    const fs::path p = dir.path() / "record.json";
    make(r.kind, p);
    test::LogCapture log;
    Expected<std::string, IoError> got = unexpected(IoError::other("not read"));
    ASSERT_TRUE(ends_without_waiting([&] { got = platform::read_own_file(p); }, p));
    EXPECT_EQ(got.has_value(), r.read);
    if (r.read) {
      EXPECT_EQ(*got, "[]");
      EXPECT_EQ(set_aside(p), 0u);
      continue;
    }
    EXPECT_EQ(got.error().kind, IoError::Kind::NotFound) << got.error().message;
    EXPECT_FALSE(something_at(p));
    EXPECT_EQ(set_aside(p), 1u);
    EXPECT_EQ(log.count("record.json is not a regular file; set aside as "), 1u) << log.joined();
    // A link is set aside itself: what it points to stays as it was.
    if (r.kind == Kind::link) EXPECT_TRUE(fs::is_regular_file(dir.path() / "elsewhere.json"));
  }
  // Nothing there: missing, and nothing is set aside.
  test::TempDir dir;
  auto missing = platform::read_own_file(dir.path() / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoError::Kind::NotFound);
}

// Every owner reads through that open: a start (or a first read) never
// waits on a FIFO, and whatever is not a file is out of the way after it.
TEST(OwnFiles, EveryFileTheAppKeepsForItselfIsReadOnlyAsARegularFile) {
  const std::string account = "5d0c1f7e-9a1b-4c2d-8e3f-0a1b2c3d4e5f";
  struct Owner {
    const char* what;
    std::function<fs::path(test::TestApp&)> path;
    std::function<void(test::TestApp&, const fs::path&)> read;
  };
  auto config = [](test::TestApp& app, const char* name) { return *app.config_dir() / name; };
  auto cache = [](test::TestApp& app) { return *app.cache_dir() / "mailboxes"; };
  const Owner owners[] = {
      {"accounts.json", [&](test::TestApp& a) { return config(a, "accounts.json"); },
       [](test::TestApp&, const fs::path& p) { EXPECT_TRUE(load_accounts(p).empty()); }},
      {"signatures.json", [&](test::TestApp& a) { return config(a, "signatures.json"); },
       [](test::TestApp&, const fs::path& p) { EXPECT_FALSE(settings::read_settings_file(p)); }},
      {"zoom.json", [&](test::TestApp& a) { return config(a, "zoom.json"); },
       [](test::TestApp& a, const fs::path&) { EXPECT_TRUE(menu::load_zoom(a)); }},
      {"adds-in-progress.json", [&](test::TestApp& a) { return config(a, "adds-in-progress.json"); },
       [&](test::TestApp&, const fs::path& p) {
         AddsInProgress adds(p);
         EXPECT_TRUE(adds.left_by_earlier_runs().empty());
         // An add records itself there next: it must be able to.
         EXPECT_TRUE(adds.begin(account));
       }},
      {"cut-off-saves.json", [](test::TestApp& a) { return *send::cut_off_file(a); },
       [](test::TestApp&, const fs::path& p) {
         send::CutOffSaves saves;
         EXPECT_FALSE(send::read_cut_off_file(saves, p));
       }},
      {"the page cache", [&](test::TestApp& a) { return *mail::cache_file_path(cache(a), account, mail::kFoldersKey); },
       [&](test::TestApp& a, const fs::path&) { EXPECT_FALSE(mail::load_cached_folders(cache(a), account)); }},
      {"the recent addresses",
       [&](test::TestApp& a) { return *mail::cache_file_path(cache(a), account, mail::kRecentAddressesKey); },
       [&](test::TestApp& a, const fs::path&) {
         EXPECT_TRUE(recent::open_recent_addresses(cache(a), account).empty());
       }},
      {"the logo cache", [](test::TestApp& a) { return *a.cache_dir() / "logos" / "brand.test.url"; },
       [](test::TestApp&, const fs::path& p) {
         auto entry = logos::read_disk_entry(p.parent_path(), "brand.test", std::chrono::system_clock::now());
         EXPECT_EQ(entry.kind, logos::DiskEntry::Kind::None);
       }},
  };
  const std::pair<const char*, Kind> kinds[] = {
      {"a FIFO", Kind::fifo}, {"a folder", Kind::folder}, {"a link", Kind::link}};
  for (const auto& o : owners) {
    for (const auto& [kind_name, kind] : kinds) {
      SCOPED_TRACE(std::string(o.what) + ", " + kind_name);
      test::TestApp app;
      const fs::path p = o.path(app);
      make(kind, p);
      test::LogCapture log;
      if (!ends_without_waiting([&] { o.read(app, p); }, p)) {
        ADD_FAILURE() << "the read waited on the FIFO";
        continue;
      }
      EXPECT_EQ(set_aside(p), 1u);
      EXPECT_EQ(log.count(p.filename().string() + " is not a regular file; set aside as "), 1u) << log.joined();
      // Nothing but a file of the owner's own stands there after it.
      std::error_code ec;
      EXPECT_TRUE(!something_at(p) || fs::is_regular_file(fs::symlink_status(p, ec)));
    }
  }
}

// A disk that falters for a moment: while `name` is set, every read of a
// file of that name fails with EIO; the rest read as they do.
std::string g_faltering;
ssize_t faltering_read(int fd, void* buf, size_t n) {
  std::error_code ec;
  const auto file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!g_faltering.empty() && !ec && file.filename() == g_faltering) {
    errno = EIO;
    return -1;
  }
  return platform::system_read(fd, buf, n);
}
struct FalteringDisk {
  explicit FalteringDisk(std::string name) : before(platform::file_system_calls()) {
    g_faltering = std::move(name);
    auto calls = before;
    calls.read = faltering_read;
    platform::set_file_system_calls(calls);
  }
  void back() { g_faltering.clear(); }
  ~FalteringDisk() {
    back();
    platform::set_file_system_calls(before);
  }
  platform::FileSystemCalls before;
};

std::string bytes_of(const fs::path& p) { return platform::read_file(p).value(); }
std::string aside_bytes(const fs::path& p) {
  for (const auto& e : fs::directory_iterator(p.parent_path()))
    if (e.path().filename().string().rfind(p.filename().string() + ".unreadable-", 0) == 0) return bytes_of(e.path());
  return {};
}

// Whatever kept a file from reading at start (here the disk, for a moment),
// the first save after it never replaces it unseen, though it reads again
// by then: it is set aside and the log names where it went (or, for the
// record of cut-off draft saves, read again and carried on). A file that
// read at start is replaced as ever.
TEST(OwnFiles, AFileThatDidNotReadAtStartIsKeptBeforeTheFirstSaveReplacesIt) {
  const std::string account = "5d0c1f7e-9a1b-4c2d-8e3f-0a1b2c3d4e5f";
  auto config = [](test::TestApp& app, const char* name) { return *app.config_dir() / name; };
  auto cache = [](test::TestApp& app) { return *app.cache_dir() / "mailboxes"; };
  auto named = [](const char* id, const char* name) {
    AccountConfig a;
    a.id = id;
    a.name = name;
    a.email = std::string(name) + "@example.test";
    return a;
  };
  const send::CutOffSave pair{account, "Drafts", "<new@example.test>", "7", std::nullopt, 12u, 0};
  struct Owner {
    const char* what;
    std::function<fs::path(test::TestApp&)> path;
    std::function<void(test::TestApp&, const fs::path&)> write_old;  // what the person kept
    std::function<void(test::TestApp&, const fs::path&)> start;      // the read at start
    std::function<void(test::TestApp&, const fs::path&)> save;       // the first save after it
    bool merged = false;                                             // read again and carried on rather than set aside
  };
  const Owner owners[] = {
      {"accounts.json", [&](test::TestApp& a) { return config(a, "accounts.json"); },
       [&](test::TestApp&, const fs::path& p) {
         ASSERT_TRUE(save_accounts(p, {named("w", "Work"), named("c", "Club")}));
       },
       [](test::TestApp&, const fs::path& p) { (void)load_accounts(p); },
       [&](test::TestApp&, const fs::path& p) { ASSERT_TRUE(save_accounts(p, {named("n", "New")})); }},
      {"signatures.json", [&](test::TestApp& a) { return config(a, "signatures.json"); },
       [](test::TestApp& a, const fs::path&) {
         settings::SignatureSettings s;
         s.signatures.push_back({"s1", "Work", "<p>Regards</p>"});
         ASSERT_TRUE(settings::save_signatures(a, s));
       },
       [](test::TestApp& a, const fs::path&) { (void)settings::load_signatures(a); },
       [](test::TestApp& a, const fs::path&) {
         settings::SignatureSettings s;
         s.signatures.push_back({"s2", "New", "<p>Hi</p>"});
         ASSERT_TRUE(settings::save_signatures(a, s));
       }},
      {"ai.json", [&](test::TestApp& a) { return config(a, "ai.json"); },
       [](test::TestApp& a, const fs::path&) {
         settings::AiSettings s;
         s.model = "kept-model";
         ASSERT_TRUE(settings::save_ai_settings(a, s));
       },
       [](test::TestApp& a, const fs::path&) { (void)settings::load_ai_settings(a); },
       [](test::TestApp& a, const fs::path&) {
         settings::AiSettings s;
         s.model = "new-model";
         ASSERT_TRUE(settings::save_ai_settings(a, s));
       }},
      {"zoom.json", [&](test::TestApp& a) { return config(a, "zoom.json"); },
       [](test::TestApp&, const fs::path& p) { std::ofstream(p) << "1.5"; },
       [](test::TestApp& a, const fs::path&) { a.states().manage<menu::Zoom>(menu::load_zoom(a).value()); },
       [](test::TestApp& a, const fs::path&) { menu::step_zoom(a, 1); }},
      {"adds-in-progress.json", [&](test::TestApp& a) { return config(a, "adds-in-progress.json"); },
       [](test::TestApp&, const fs::path& p) { std::ofstream(p) << R"(["0a1b2c3d-0000-4000-8000-000000000001"])"; },
       [](test::TestApp& a, const fs::path& p) { a.states().manage(std::make_shared<AddsInProgress>(p)); },
       [&](test::TestApp& a, const fs::path&) { ASSERT_TRUE(a.state<AddsInProgress>()->begin(account)); }},
      {"cut-off-saves.json", [](test::TestApp& a) { return *send::cut_off_file(a); },
       [&](test::TestApp&, const fs::path& p) { std::ofstream(p) << send::write_cut_off({pair}); },
       [](test::TestApp& a, const fs::path& p) {
         auto saves = std::make_shared<send::CutOffSaves>(p);
         a.states().manage(saves);
         (void)send::read_cut_off_file(*saves, p);
       },
       // The plain quit: nothing of this run to keep.
       [](test::TestApp& a, const fs::path&) { a.state<send::CutOffSaves>()->store_at_end({}); }, true},
      {"the recent addresses",
       [&](test::TestApp& a) { return *mail::cache_file_path(cache(a), account, mail::kRecentAddressesKey); },
       [](test::TestApp&, const fs::path& p) {
         std::ofstream(p) << R"({"kept@example.test":{"name":"Kept","email":"kept@example.test","last":1}})";
       },
       [&](test::TestApp& a, const fs::path&) { (void)recent::open_recent_addresses(cache(a), account); },
       [&](test::TestApp& a, const fs::path&) { recent::save_recent_addresses(cache(a), account, {}); }},
  };
  for (const auto& o : owners) {
    for (const bool falters : {false, true}) {
      SCOPED_TRACE(std::string(o.what) + (falters ? ", the disk failing at start" : ", read at start"));
      test::TestApp app;
      const fs::path p = o.path(app);
      fs::create_directories(p.parent_path());
      o.write_old(app, p);
      const std::string old = bytes_of(p);
      test::LogCapture log;
      {
        FalteringDisk disk(falters ? p.filename().string() : "");
        o.start(app, p);
        disk.back();
        o.save(app, p);
      }
      if (!falters || o.merged) {
        EXPECT_EQ(set_aside(p), 0u) << log.joined();
        if (o.merged) {
          send::CutOffSaves again;
          EXPECT_TRUE(send::read_cut_off_file(again, p)) << "the record was dropped";
          EXPECT_EQ(again.left(), std::vector<send::CutOffSave>{pair});
        }
        continue;
      }
      EXPECT_EQ(set_aside(p), 1u) << log.joined();
      if (set_aside(p) != 1) continue;
      EXPECT_EQ(aside_bytes(p), old);
      EXPECT_NE(bytes_of(p), old);
      EXPECT_EQ(log.count(p.filename().string() + " did not read; kept aside as "), 1u) << log.joined();
    }
  }
}

}  // namespace
}  // namespace qv
