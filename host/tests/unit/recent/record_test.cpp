/*
 * Tests the recent-addresses store: parsing of message times, the rules for automated senders and
 * display names, and record_recent, which merges the senders and recipients of message summaries
 * into a per-account collection held in RecentAddresses and saves it as JSON in the account's
 * cache folder. The Store fixture gives each test a fresh temporary directory, an empty
 * RecentAddresses and an account whose own address and alias are in mixed case. mem() reads the
 * in-memory copy under entries_m, and disk() parses the file on its own, so comparing them checks
 * what was saved. Tests pass their own "now" to record_recent to move the time window, and check
 * the change notes, forget_account, the file's format and how a bad or unreadable starting file is
 * handled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mail/page_cache.hpp"
#include "platform/files.hpp"
#include "recent/collection_json.hpp"
#include "recent/message_time.hpp"
#include "recent/record.hpp"
#include "recent/store_file.hpp"
#include "support/child_process.hpp"
#include "support/test_app.hpp"

namespace qv::recent {
namespace {

namespace fs = std::filesystem;

// Used as the account id, as the key into recent.entries and to locate the cache file.
const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
// 2026-01-01T00:00:00Z
constexpr int64_t kNow = 1767225600;

// Formats Unix seconds as an RFC 3339 UTC instant ending in Z, for example iso(0) gives
// "1970-01-01T00:00:00Z". The 32-byte buffer fits the 20 characters plus the terminator.
std::string iso(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The display name comes first in EmailAddress's aggregate, so the arguments are swapped back into
// that order.
mail::EmailAddress addr(std::string email, std::optional<std::string> name = std::nullopt) {
  return {std::move(name), std::move(email)};
}

// The default date is one minute before kNow, well inside the window, so that tests only give a
// date when age matters. mail_kind is left unset.
mail::MessageSummary msg(std::optional<mail::EmailAddress> from, std::vector<mail::EmailAddress> to,
                         std::optional<std::string> date = iso(kNow - 60)) {
  mail::MessageSummary m;
  m.id = "1";
  m.from = std::move(from);
  m.to = std::move(to);
  m.date = std::move(date);
  return m;
}

struct Store : ::testing::Test {
  test::TempDir dir;
  RecentAddresses recent;
  AccountConfig account;
  Store() {
    account.id = kId;
    account.email = "Me@Example.org";
    account.aliases = {addr("ALIAS@example.org")};
  }
  // Dereferences the optional path, so it relies on cache_file_path giving a path for kId.
  fs::path file() const { return *mail::cache_file_path(dir.path(), kId, "recent-addresses-v1"); }
  void record(const std::vector<mail::MessageSummary>& messages, int64_t now = kNow) {
    record_recent(recent, dir.path(), account, messages, now);
  }
  // operator[] inserts an empty collection when the account is absent, so tests that expect no
  // entry check recent.entries.count directly rather than calling mem().
  Collection mem() {
    std::lock_guard g(recent.entries_m);
    return recent.entries[kId];
  }
  // Parses the file separately from memory, so EXPECT_EQ(disk(), mem()) shows that the last change
  // was saved.
  std::optional<Collection> disk() const { return load_recent_addresses(dir.path(), kId); }
};

// The offset cases show normalisation to UTC: 01:30 at +01:30 and 23:00 the day before at -01:00
// both equal kNow. Lowercase t and z are accepted and fractional seconds are dropped. An invalid
// leap day, a space separator, a missing offset, hour 24, month 13, an empty fraction, trailing
// space and RFC 2822 text all give nullopt.
TEST(MessageTime, Rfc3339Instants) {
  struct Case {
    const char* text;
    std::optional<int64_t> t;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-01-01T00:00:00Z", kNow},
      {"2026-01-01T01:30:00+01:30", kNow},
      {"2025-12-31T23:00:00-01:00", kNow},
      {"2026-01-01t00:00:00.999z", kNow},
      {"2024-02-29T12:00:00Z", 1709208000},
      {"2023-02-29T12:00:00Z", std::nullopt},
      {"2026-01-01 00:00:00Z", std::nullopt},
      {"2026-01-01T00:00:00", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-01-01T00:00:00.Z", std::nullopt},
      {"2026-01-01T00:00:00Z ", std::nullopt},
      {"Mon, 1 Jul 2024 10:00:00 +0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_unix_seconds(c.text), c.t) << c.text;
}

TEST(AddressRules, AutomatedSenders) {
  struct Case {
    const char* key;
    bool automated;
  } cases[] = {
      {"no-reply@x.org", true},     {"no_reply@x.org", true},         {"noreply+list@x.org", true},
      {"do-not-reply@x.org", true}, {"mailer-daemon@x.org", true},    {"postmaster@x.org", true},
      {"bounces@x.org", true},      {"notifications-42@x.org", true}, {"notification@x.org", false},
      {"replies@x.org", false},     {"anna@noreply.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_automated_sender(address_key(c.key)), c.automated) << c.key;
}

// Surrounding quotes of either kind and whitespace are stripped repeatedly. A name equal to the
// address, ignoring case, is stored as empty, and an inner apostrophe stays.
TEST(AddressRules, Names) {
  struct Case {
    const char* name;
    const char* email;
    const char* stored;
  } cases[] = {
      {"'Anna'", "anna@x.org", "Anna"},
      {"\" Anna Berg \"", "anna@x.org", "Anna Berg"},
      {" \"'Anna'\" ", "anna@x.org", "Anna"},
      {"ANNA@X.ORG", "anna@x.org", ""},
      {"\"\"", "anna@x.org", ""},
      {"O'Brien", "ob@x.org", "O'Brien"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_name(c.name, c.email), c.stored) << c.name;
}

TEST_F(Store, OwnAutomatedAndMalformedAddressesAreSkipped) {
  record({msg(addr("ME@example.org"), {addr("alias@EXAMPLE.org"), addr(" Anna@X.org ", "Anna"), addr("no-reply@x.org"),
                                       addr("not-an-address"), addr("PostMaster@x.org")})});
  auto c = mem();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c["anna@x.org"], (Entry{"Anna", "Anna@X.org", kNow - 60}));
}

TEST_F(Store, MergeRules) {
  const int64_t t = kNow - 1000;
  // The same address in from and to: one entry; the second only fills the name.
  record({msg(addr("b@x.org"), {addr("b@x.org", "Bea")}, iso(t))});
  EXPECT_EQ(mem()["b@x.org"], (Entry{"Bea", "b@x.org", t}));
  // An older message with another name changes nothing.
  record({msg(addr("b@x.org", "Other"), {}, iso(t - 10))});
  EXPECT_EQ(mem()["b@x.org"], (Entry{"Bea", "b@x.org", t}));
  // A newer message without a name keeps the name.
  record({msg(addr("B@X.ORG"), {}, iso(t + 10))});
  EXPECT_EQ(mem()["b@x.org"], (Entry{"Bea", "b@x.org", t + 10}));
  // A newer message with another name replaces it.
  record({msg(addr("b@x.org", "Beatrice"), {}, iso(t + 20))});
  EXPECT_EQ(mem()["b@x.org"], (Entry{"Beatrice", "b@x.org", t + 20}));
  // An older message with a name fills an empty name without changing last.
  record({msg(addr("c@x.org"), {}, iso(t))});
  record({msg(addr("c@x.org", "Cid"), {}, iso(t - 100))});
  EXPECT_EQ(mem()["c@x.org"], (Entry{"Cid", "c@x.org", t}));
  // After this series of merges the file matches memory, so each change was saved.
  EXPECT_EQ(disk(), mem());
}

// The boundary is inclusive: exactly kWindowSeconds old is kept and one second more is dropped. A
// missing or unparsable date is dropped, and setting mail_kind, even to a default MailKind,
// excludes the newsletter.
TEST_F(Store, WindowAndClassification) {
  auto newsletter = msg(addr("news@x.org"), {});
  newsletter.mail_kind = mail::MailKind{};
  record({msg(addr("edge@x.org"), {}, iso(kNow - kWindowSeconds)),
          msg(addr("old@x.org"), {}, iso(kNow - kWindowSeconds - 1)), msg(addr("nodate@x.org"), {}, std::nullopt),
          msg(addr("bad@x.org"), {}, "yesterday"), newsletter});
  auto c = mem();
  EXPECT_EQ(c.size(), 1u);
  EXPECT_TRUE(c.count("edge@x.org"));
}

TEST_F(Store, NoChangeWritesNothingAndPrunesNothing) {
  record({msg(addr("a@x.org", "A"), {}, iso(kNow - 100))});
  // A year later the entry is out of the window; a recording that changes nothing keeps it.
  fs::remove(file());
  // With now moved on by a window, the message at kNow-200 is itself too old and is ignored.
  // Nothing changes, so the stale entry is neither pruned nor saved.
  record({msg(addr("a@x.org"), {}, iso(kNow - 200))}, kNow + kWindowSeconds);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(mem().size(), 1u);
  // A change prunes it and writes the file.
  record({msg(addr("z@x.org"), {}, iso(kNow + kWindowSeconds - 5))}, kNow + kWindowSeconds);
  auto d = disk();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size(), 1u);
  EXPECT_TRUE(d->count("z@x.org"));
}

TEST_F(Store, FileIsCompactJsonReplacedWithoutTemporariesLeft) {
  record({msg(addr("a@x.org", "A"), {})});
  auto text = platform::read_file(file());
  ASSERT_TRUE(text);
  // Compact output with no whitespace, fields in the order name, email, last.
  EXPECT_EQ(*text, R"({"a@x.org":{"name":"A","email":"a@x.org","last":)" + std::to_string(kNow - 60) + "}}");
  size_t files = 0;
  // The comma expression counts the entries and marks e as used.
  for (auto& e : fs::directory_iterator(file().parent_path())) ++files, (void)e;
  EXPECT_EQ(files, 1u) << "the temporary sibling was renamed over the file";
}

TEST_F(Store, CollectionLoadsOnceFromItsFileAndAChangePrunes) {
  ASSERT_TRUE(platform::create_dirs(file().parent_path()));
  std::ofstream(file()) << R"( {"k@x.org":{"name":"K","email":"K@x.org","last":)" << kNow - 100
                        << R"(,"extra":[1]},"old@x.org":{"name":"","email":"old@x.org","last":5}} )";
  record({msg(addr("a@x.org"), {})});
  auto c = mem();
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c["k@x.org"], (Entry{"K", "K@x.org", kNow - 100}));
  EXPECT_FALSE(c.count("old@x.org")) << "pruned with the change";
  EXPECT_EQ(disk(), c);
  // The file is not read again during the run.
  std::ofstream(file()) << "{}";
  record({msg(addr("b@x.org"), {})});
  EXPECT_EQ(mem().size(), 3u);
}

TEST_F(Store, EachChangeLeavesANoteOfItsKeys) {
  auto notes = [&] {
    std::lock_guard g(recent.entries_m);
    std::vector<std::pair<uint64_t, std::vector<std::string>>> out;
    for (const auto& n : recent.notes) {
      EXPECT_EQ(n.account_id, kId);
      out.push_back({n.change, n.keys});
    }
    return out;
  };
  // Four hundred days is outside the window, so nothing changes and no note is made.
  record({msg(addr("A@x.test"), {addr("b@x.test")}, iso(kNow - 400 * 86'400))});  // older than the window
  EXPECT_TRUE(notes().empty());
  record({msg(addr("A@x.test", "Ann"), {addr("b@x.test")}, iso(kNow - 300 * 86'400))});
  // changes now counts the recording just made. The notes that follow are numbered first, first+1
  // and first+2.
  uint64_t first = recent.changes;
  // A newer message, a name for a nameless entry, a repeat of what is known.
  record({msg(addr("a@X.test"), {}, iso(kNow - 60)), msg(addr("b@x.test", "Bo"), {}, iso(kNow - 300 * 86'400)),
          msg(addr("a@x.test"), {}, iso(kNow - 60))});
  // Nothing new: no change, no note.
  record({msg(addr("a@x.test"), {})});
  // Sixty-six days later the second entry is out of the window: a change prunes it.
  record({msg(addr("c@x.test"), {})}, kNow + 66 * 86'400);
  EXPECT_EQ(notes(),
            (std::vector<std::pair<uint64_t, std::vector<std::string>>>{{first, {"a@x.test", "b@x.test"}},
                                                                        {first + 1, {"a@x.test", "b@x.test"}},
                                                                        {first + 2, {"c@x.test", "b@x.test"}}}));
  // Each address is new, so each recording is a change with its own note. Only the newest
  // kNotesKept notes remain, ending with n69.
  for (int i = 0; i < 70; ++i) record({msg(addr("n" + std::to_string(i) + "@x.test"), {})}, kNow + 66 * 86'400);
  auto kept = notes();
  ASSERT_EQ(kept.size(), kNotesKept);
  EXPECT_EQ(kept.back().first, recent.changes);
  EXPECT_EQ(kept.back().second, (std::vector<std::string>{"n69@x.test"}));
}

// Rejected: a missing or repeated last, a repeated key, a null name, a fractional, string or
// out-of-range last, a non-object entry or top level, trailing text, and empty input.
TEST(StoreFile, MalformedFilesReadAsNothing) {
  const char* bad[] = {
      R"({"a@x.org":{"name":"A","email":"a@x.org"}})",
      R"({"a@x.org":{"name":"A","email":"a@x.org","last":1,"last":2}})",
      R"({"a@x.org":{"name":"A","email":"a@x.org","last":1},"a@x.org":{"name":"A","email":"a@x.org","last":1}})",
      R"({"a@x.org":{"name":null,"email":"a@x.org","last":1}})",
      R"({"a@x.org":{"name":"A","email":"a@x.org","last":1.5}})",
      R"({"a@x.org":{"name":"A","email":"a@x.org","last":"1"}})",
      R"({"a@x.org":{"name":"A","email":"a@x.org","last":9223372036854775808}})",
      R"({"a@x.org":[]})",
      R"([])",
      R"({"a@x.org":{"name":"A","email":"a@x.org","last":1}} x)",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_collection(text)) << text;
  // Fields may come in any order, the email need not be an address, and INT64_MIN is in range.
  auto good = parse_collection(R"({"MiXed@x.org":{"email":"e","last":-9223372036854775808,"name":""}})");
  // parse_collection's error text is printed if the good input is rejected.
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->at("MiXed@x.org").last, INT64_MIN) << "keys are taken as written";
}

TEST_F(Store, MalformedFileGivesAnEmptyCollectionThatTheNextChangeReplaces) {
  ASSERT_TRUE(platform::create_dirs(file().parent_path()));
  std::ofstream(file()) << R"({"k@x.org":{"name":"K","email":"k@x.org"}})";
  record({msg(addr("a@x.org"), {})});
  auto d = disk();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size(), 1u);
  EXPECT_TRUE(d->count("a@x.org"));
}

TEST_F(Store, ForgettingAnAccountDropsBothFields) {
  record({msg(addr("a@x.org"), {})});
  {
    // seeded has its own mutex, separate from entries_m.
    std::lock_guard g(recent.seeded_m);
    recent.seeded.insert(kId);
  }
  forget_account(recent, kId);
  EXPECT_FALSE(recent.entries.count(kId));
  EXPECT_FALSE(recent.seeded.count(kId));
}

// A recording that copied its account before the removal and reaches the
// store after it (the removal deleted the account's cache folder meanwhile)
// keeps nothing and brings back no folder.
TEST_F(Store, ARecordingAfterTheAccountWasForgottenLeavesNothing) {
  record({msg(addr("a@x.org"), {})});
  forget_account(recent, kId);
  // Deletes the account's cache folder, as the account's removal would.
  fs::remove_all(file().parent_path());
  record({msg(addr("b@x.org"), {})});
  EXPECT_FALSE(fs::exists(file().parent_path()));
  std::lock_guard g(recent.entries_m);
  EXPECT_FALSE(recent.entries.count(kId));
}

}  // namespace
}  // namespace qv::recent

namespace qv::recent {
namespace {

// Whatever the account's file held, the next recorded message keeps its
// bytes: as the file, or set aside beside the new one.
TEST_F(Store, ARecordingKeepsTheBytesOfAnyStartingFile) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: no file
    // Files default to owner read and write. The unreadable case uses no permissions at all.
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
  };
  // A valid one-entry collection, used whole or cut short.
  const std::string one = R"({"ann@x.org":{"name":"Ann","email":"ann@x.org","last":1767225000}})";
  const Case cases[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"truncated", one.substr(0, 30)},
      {"unreadable", one, fs::perms::none},
  };
  for (const auto& c : cases) {
    test::TempDir root;
    // Lets the unprivileged child create the cache folder under this root.
    test::open_to_anyone(root.path());
    const fs::path path = *mail::cache_file_path(root.path(), kId, "recent-addresses-v1");
    // As another user, so that a file without read permission is unreadable.
    int code = test::in_child(
        [&] {
          if (c.bytes) {
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << *c.bytes;
            fs::permissions(path, c.mode);
          }
          // A fresh RecentAddresses has nothing in memory, so recording must start from whatever
          // the file holds.
          RecentAddresses fresh;
          record_recent(fresh, root.path(), account, {msg(addr("bob@x.org", "Bob"), {})}, kNow);
          return 0;
        },
        {.unprivileged = true});
    ASSERT_EQ(code, 0) << c.what;
    // Owner read and write are restored, so the check below can load the file whatever mode the
    // child left it in.
    if (fs::exists(path)) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    auto now = load_recent_addresses(root.path(), kId);
    ASSERT_TRUE(now) << c.what;
    EXPECT_EQ(now->count("bob@x.org"), 1u) << c.what;
    // The missing case has no starting bytes to look for.
    if (!c.bytes) continue;
    bool kept = false;
    // rfind at position 0 is a prefix test: the file itself or any sibling named with the file's
    // name plus a suffix counts as keeping the bytes.
    for (auto& e : fs::directory_iterator(path.parent_path()))
      if (e.path().filename().string().rfind(path.filename().string(), 0) == 0)
        if (auto b = platform::read_file(e.path()); b && *b == *c.bytes) kept = true;
    EXPECT_TRUE(kept) << c.what;
  }
}

}  // namespace
}  // namespace qv::recent
