// A file the person keeps that did not read is unknown, never empty: it is
// set aside by a copy and replaced only by a write that landed (a write
// that fails leaves every file as it was), and nothing is removed because a
// list that did not read does not name it. For every such file, whatever
// the disk did, every byte the person had is in a file afterwards, and no
// secret went.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "accounts/accounts_services.hpp"
#include "accounts/adds_in_progress.hpp"
#include "accounts/mail_states.hpp"
#include "accounts/manage_accounts.hpp"
#include "mail/page_cache.hpp"
#include "platform/files.hpp"
#include "recent/store_file.hpp"
#include "send/cut_off_saves.hpp"
#include "send/delivery.hpp"
#include "send/sent_copies.hpp"
#include "settings/ai_settings.hpp"
#include "settings/signatures.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"
#include "windows/zoom.hpp"

namespace qv {
namespace {
namespace fs = std::filesystem;

const std::string kWork = "5d0c1f7e-9a1b-4c2d-8e3f-0a1b2c3d4e5f";
const std::string kClub = "0a1b2c3d-0000-4000-8000-000000000002";

// A disk that fails: the first read of a file of the name `fails_once`
// answers EIO (the next one reads), and while `full`, every write answers
// ENOSPC.
struct FaultyDisk {
  static inline std::string fails_once;
  static inline bool full = false;
  static ssize_t read(int fd, void* buf, size_t n) {
    std::error_code ec;
    const auto file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (!fails_once.empty() && !ec && file.filename() == fails_once) {
      fails_once.clear();
      errno = EIO;
      return -1;
    }
    return platform::system_read(fd, buf, n);
  }
  static ssize_t write(int fd, const void* buf, size_t n) {
    if (full) {
      errno = ENOSPC;
      return -1;
    }
    return platform::system_write(fd, buf, n);
  }
  FaultyDisk() : before(platform::file_system_calls()) {
    auto calls = before;
    calls.read = read;
    calls.write = write;
    platform::set_file_system_calls(calls);
  }
  ~FaultyDisk() {
    fails_once.clear();
    full = false;
    platform::set_file_system_calls(before);
  }
  platform::FileSystemCalls before;
};

AccountConfig account(const std::string& id, const char* name) {
  AccountConfig a;
  a.id = id;
  a.name = name;
  a.email = std::string(name) + "@example.test";
  return a;
}

// The keyring: each entry and its secret.
struct Keyring {
  std::map<std::string, std::string, std::less<>> entries;
  oauth::CredentialAccess access() {
    return {[this](std::string_view e) -> Result<std::string> {
              auto it = entries.find(e);
              if (it == entries.end()) return fail(AppError::auth("no stored credentials"));
              return it->second;
            },
            [this](std::string_view e, std::string_view s) -> Result<void> {
              entries[std::string(e)] = std::string(s);
              return {};
            },
            [this](std::string_view e) -> Result<void> {
              if (auto it = entries.find(e); it != entries.end()) entries.erase(it);
              return {};
            }};
  }
};

// A file's bytes; "(none)" when it does not read.
std::string text_of(const fs::path& p) {
  auto bytes = platform::read_file(p);
  return bytes ? *bytes : "(none)";
}

// The text of every file under `dir`.
std::vector<std::string> texts_under(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.push_back(text_of(it->path()));
  return out;
}
bool in_a_file(const fs::path& dir, std::string_view part) {
  for (const auto& t : texts_under(dir))
    if (t.find(part) != std::string::npos) return true;
  return false;
}

struct Profile {
  std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
  Keyring keyring;
  fs::path config() { return *app->config_dir(); }
  fs::path cache() { return *app->cache_dir(); }
  fs::path accounts() { return config() / "accounts.json"; }
  std::shared_ptr<AppState> state;
  // What the owners read at start, as the app holds it.
  settings::SignatureSettings signatures;
  settings::AiSettings ai;
  recent::Collection recent;
  // The start: the account list as the app's start reads it, and the
  // keyring the account steps reach.
  void start() {
    state = started_state(accounts(), cache() / "mailboxes");
    app->states().manage(state);
    auto services = std::make_shared<AccountServices>();
    services->credentials = keyring.access();
    app->states().manage(services);
  }
  // The clean-ups a start runs of what earlier runs left: unfinished adds'
  // secrets, waiting Sent copies, cut-off draft saves.
  void clean_up() {
    test::run_task(app->runtime(), clear_abandoned_adds(app));
    send::SendContext c{state, std::make_shared<MailServices>(), std::make_shared<send::SendServices>()};
    send::SentCopies copies(send::sent_copies_dir(*app));
    copies.load();
    test::run_task(app->runtime(), send::file_waiting_copies(c, copies));
    auto saves = std::make_shared<send::CutOffSaves>(send::cut_off_file(*app));
    if (send::read_cut_off_file(*saves, *send::cut_off_file(*app)))
      test::run_task(app->runtime(), send::finish_cut_off(c, saves));
  }
};

TEST(KeptFiles, EveryByteThePersonHadIsInAFileWhateverTheDiskDid) {
  const std::string added_id = "0a1b2c3d-0000-4000-8000-000000000003";
  const send::CutOffSave earlier{kWork, "Drafts", "<earlier@example.test>", "1", std::nullopt, 7u, 0};
  const send::CutOffSave later{kWork, "Drafts", "<later@example.test>", "2", std::nullopt, 7u, 0};
  struct Owner {
    const char* what;
    std::function<fs::path(Profile&)> path;
    std::function<void(Profile&, const fs::path&)> keep;  // what the person has there, written as the app writes it
    std::string mark;                                     // a part of it
    std::string added;                                    // a part of what the save adds
    std::function<void(Profile&)> read;                   // the owner's read at start
    std::function<void(Profile&)> save;                   // what the person does next
    bool replaces = false;                                // the save replaces what was there (a level)
  };
  const Owner owners[] = {
      {"accounts.json", [](Profile& r) { return r.accounts(); },
       [](Profile&, const fs::path& p) {
         ASSERT_TRUE(save_accounts(p, {account(kWork, "Work"), account(kClub, "Club")}));
       },
       "Club@example.test", "New@example.test", [](Profile&) {},
       [&](Profile& r) { (void)test::run_task(r.app->runtime(), add_account(*r.state, account(added_id, "New"))); }},
      {"signatures.json", [](Profile& r) { return r.config() / "signatures.json"; },
       [](Profile& r, const fs::path&) {
         settings::SignatureSettings s;
         s.signatures.push_back({"s1", "Work", "<p>Kept regards</p>"});
         ASSERT_TRUE(settings::save_signatures(*r.app, s));
       },
       "Kept regards", "New regards", [](Profile& r) { r.signatures = settings::load_signatures(*r.app).value(); },
       [](Profile& r) {
         r.signatures.signatures.push_back({"s2", "New", "<p>New regards</p>"});
         (void)settings::save_signatures(*r.app, r.signatures);
       }},
      {"ai.json", [](Profile& r) { return r.config() / "ai.json"; },
       [](Profile& r, const fs::path&) {
         settings::AiSettings s;
         s.model = "kept-model";
         ASSERT_TRUE(settings::save_ai_settings(*r.app, s));
       },
       "kept-model", "new.example.test", [](Profile& r) { r.ai = settings::load_ai_settings(*r.app).value(); },
       [](Profile& r) {
         r.ai.base_url = "https://new.example.test";
         (void)settings::save_ai_settings(*r.app, r.ai);
       }},
      {"zoom.json", [](Profile& r) { return r.config() / "zoom.json"; },
       [](Profile&, const fs::path& p) { std::ofstream(p) << "1.5"; }, "1.5", "",
       [](Profile& r) { r.app->states().manage<menu::Zoom>(menu::load_zoom(*r.app).value()); },
       [](Profile& r) { menu::step_zoom(*r.app, 1); }, true},
      {"adds-in-progress.json", [](Profile& r) { return r.config() / "adds-in-progress.json"; },
       [](Profile&, const fs::path& p) { std::ofstream(p) << R"([")" + kWork + R"("])"; }, kWork, added_id,
       [](Profile& r) { (void)adds_in_progress(*r.app, *r.state); },
       [&](Profile& r) { (void)adds_in_progress(*r.app, *r.state).begin(added_id); }},
      {"cut-off-saves.json", [](Profile& r) { return *send::cut_off_file(*r.app); },
       [&](Profile&, const fs::path& p) { std::ofstream(p) << send::write_cut_off({earlier}); },
       "<earlier@example.test>", "<later@example.test>",
       [](Profile& r) { (void)send::read_cut_off_file(*send::cut_off_saves(*r.app), *send::cut_off_file(*r.app)); },
       [&](Profile& r) {
         // Draft saves of this run: two that ended, one under way.
         auto saves = send::cut_off_saves(*r.app);
         saves->end(saves->begin(later));
         saves->end(saves->begin(later));
         saves->begin(later);
       }},
      {"a waiting Sent copy", [](Profile& r) { return *send::sent_copies_dir(*r.app) / (kWork + ".json"); },
       [](Profile&, const fs::path& p) {
         std::ofstream(p) << R"({"accountId":")" + kWork +
                                 R"(","folderId":"Sent","messageId":"<went@example.test>","bytes":"S2VwdA=="})";
       },
       "<went@example.test>", "<new@example.test>", [](Profile& r) { (void)send::sent_copies(*r.app, "main"); },
       [](Profile& r) {
         send::sent_copies(*r.app, "main")->keep({kWork, "Sent", "<new@example.test>", "New", {}});
       }},
      {"an account's recent addresses",
       [](Profile& r) { return *mail::cache_file_path(r.cache() / "mailboxes", kWork, mail::kRecentAddressesKey); },
       [](Profile&, const fs::path& p) {
         std::ofstream(p) << R"({"kept@example.test":{"name":"Kept","email":"kept@example.test","last":1}})";
       },
       "kept@example.test", "new@example.test",
       [](Profile& r) { r.recent = recent::open_recent_addresses(r.cache() / "mailboxes", kWork); },
       [](Profile& r) {
         r.recent["new@example.test"] = recent::Entry{"New", "new@example.test", 2};
         recent::save_recent_addresses(r.cache() / "mailboxes", kWork, r.recent);
       }},
  };
  enum class Disk { Reads, FailsARead, FailsTheListsRead };
  struct Row {
    const char* what;
    Disk disk;
    bool full;  // the save finds the disk full
    bool save;  // else the start's clean-ups run
  };
  const Row rows[] = {
      {"an ordinary save", Disk::Reads, false, true},
      {"a save on a full disk", Disk::Reads, true, true},
      {"a read that failed once, then a save", Disk::FailsARead, false, true},
      {"a read that failed once, then a failed save", Disk::FailsARead, true, true},
      {"a start whose accounts.json did not read", Disk::FailsTheListsRead, false, false},
  };
  for (const auto& o : owners) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(o.what) + ": " + row.what);
      Profile r;
      r.keyring.entries = {{kWork, "work-password"}, {client_secret_entry(kWork), "work-client"}};
      const fs::path p = o.path(r);
      fs::create_directories(p.parent_path());
      fs::create_directories(r.config());
      if (p != r.accounts()) ASSERT_TRUE(save_accounts(r.accounts(), {account(kWork, "Work")}));
      o.keep(r, p);
      const std::string kept = platform::read_file(p).value();
      const auto keyring = r.keyring.entries;
      {
        FaultyDisk disk;
        if (row.disk == Disk::FailsARead) FaultyDisk::fails_once = p.filename().string();
        if (row.disk == Disk::FailsTheListsRead) FaultyDisk::fails_once = "accounts.json";
        r.start();
        o.read(r);
        FaultyDisk::fails_once.clear();
        FaultyDisk::full = row.full;
        if (row.save)
          o.save(r);
        else
          r.clean_up();
      }
      const bool landed = row.save && !row.full;
      // A write that did not land leaves the file as it was; one that did
      // leaves what the person now has, and what they had before is in it
      // or beside it (but a level the person changed).
      if (!landed) EXPECT_EQ(text_of(p), kept);
      if (landed && !o.added.empty()) EXPECT_TRUE(in_a_file(p.parent_path(), o.added));
      if (!(landed && o.replaces && row.disk == Disk::Reads)) EXPECT_TRUE(in_a_file(p.parent_path(), o.mark));
      EXPECT_EQ(r.keyring.entries, keyring) << "a secret was removed";
    }
  }
}

}  // namespace
}  // namespace qv
