// The contacts commands through the dispatcher, with every source that needs
// no server: arguments, the system address book, the accounts' contacts
// state, cached address books and recent correspondents.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "contacts/rank.hpp"
#include "mail/page_cache.hpp"
#include "recent/record.hpp"
#include "support/contacts_env.hpp"

namespace qv {
namespace {
using namespace std::chrono_literals;
using test::ContactsApp;

// Parses a literal that must be valid JSON. The optional result is dereferenced directly, so each
// test passes only well-formed text.
json::Value j(const char* text) { return *json::parse(text); }

// These are fixed account ids. Store entries are keyed as the id followed by ":contacts", and
// cached books and recent collections are keyed by the bare id.
const std::string kGmail = "6f1d6c2e-3c1a-4b7e-9a57-0d3c1b2a4e01";
const std::string kOutlook = "6f1d6c2e-3c1a-4b7e-9a57-0d3c1b2a4e02";
const std::string kImap = "6f1d6c2e-3c1a-4b7e-9a57-0d3c1b2a4e03";
const std::string kAppPassword = "6f1d6c2e-3c1a-4b7e-9a57-0d3c1b2a4e04";
const std::string kICloud = "6f1d6c2e-3c1a-4b7e-9a57-0d3c1b2a4e05";

// Builds five accounts in a fixed order: iCloud, Gmail, Microsoft, a second Gmail, then IMAP. So
// index 0 of the account list is iCloud and index 4 is IMAP, which the recording calls below rely
// on.
std::vector<AccountConfig> all_kinds() {
  auto gmail = test::contacts_account(AccountKind::Gmail, kGmail, "me@gmail.test");
  // Only this Gmail account gets a Google client id. The other Gmail, built without one, is the
  // account that account_contacts reports as using an app password.
  gmail.google_client_id = "gid";
  auto app_password = test::contacts_account(AccountKind::Gmail, kAppPassword, "pw@gmail.test");
  return {test::contacts_account(AccountKind::ICloud, kICloud, "me@icloud.test"), gmail,
          test::contacts_account(AccountKind::Microsoft, kOutlook, "me@outlook.test"), app_password,
          test::contacts_account(AccountKind::Imap, kImap, "me@imap.test")};
}

// Formats now minus 24-hour days as UTC text ending in Z. For example, days = 1 gives the instant
// one day ago. A negative count gives a future date, as the year-ahead case uses.
std::string rfc3339_days_ago(int days) {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(24 * days));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return buf;
}

// The message id is set to the sender's address, so each sender gives a distinct message. The
// folder is INBOX and the date is days_ago before now.
mail::MessageSummary message_from(std::string name, std::string email, int days_ago) {
  mail::MessageSummary m;
  m.id = email;
  m.folder_id = "INBOX";
  m.from = mail::EmailAddress{std::move(name), std::move(email)};
  m.date = rfc3339_days_ago(days_ago);
  return m;
}

// Each payload goes through the dispatcher. A refused one must answer exactly its error text. An
// accepted one must answer an empty array, since no source here holds a contact.
TEST(ContactsCommands, SearchArguments) {
  ContactsApp t;
  const std::string prefix = "invalid args `";
  struct Case {
    const char* payload;
    const char* error;  // empty: accepted
  };
  // sources takes either an object of booleans or an array of booleans read by position, and five
  // elements is one too many. An unknown key inside the object is ignored, and null for an
  // optional key is accepted like leaving it out.
  const Case cases[] = {
      {R"({})",
       "invalid args `query` for command `search_contacts`: command search_contacts missing required key query"},
      {R"({"query":5})",
       "invalid args `query` for command `search_contacts`: invalid type: integer `5`, expected a string"},
      {R"({"query":"a","limit":-1})",
       "invalid args `limit` for command `search_contacts`: invalid value: integer `-1`, expected u64"},
      {R"({"query":"a","limit":1.5})",
       "invalid args `limit` for command `search_contacts`: invalid type: floating point `1.5`, expected u64"},
      {R"({"query":"a","sources":"all"})",
       "invalid args `sources` for command `search_contacts`: invalid type: string \"all\", expected struct Sources"},
      {R"({"query":"a","sources":[true,true,true,true,true]})",
       "invalid args `sources` for command `search_contacts`: invalid length 5, expected fewer elements in array"},
      {R"({"query":"a","sources":[1]})",
       "invalid args `sources` for command `search_contacts`: invalid type: integer `1`, expected a boolean"},
      {R"({"query":"a","sources":{"mail":null}})",
       "invalid args `sources` for command `search_contacts`: invalid type: null, expected a boolean"},
      {R"({"query":"a","sources":{"other":5}})", ""},
      {R"({"query":"a","sources":null,"limit":null})", ""},
      {R"({"query":"a","sources":[]})", ""},
      {R"({"query":"a","sources":{"mail":false}})", ""},
  };
  for (const auto& c : cases) {
    auto r = t.call("search_contacts", j(c.payload));
    // An empty error string marks an accepted payload. *c.error tests only its first character.
    if (*c.error) {
      EXPECT_FALSE(r.ok) << c.payload;
      EXPECT_EQ(r.value, json::Value(c.error)) << c.payload;
    } else {
      EXPECT_TRUE(r.ok) << c.payload << " " << r.value.dump();
      EXPECT_EQ(r.value, json::Value::array()) << c.payload;
    }
  }
}

// With no system address book, the status reads "unsupported" before and after four concurrent
// access requests. Each request succeeds with false and none changes the status.
TEST(ContactsCommands, NoSystemAddressBookHere) {
  ContactsApp t;
  EXPECT_EQ(t.call("contacts_status", json::Value::object()).value, json::Value("unsupported"));
  std::vector<std::future<test::CallResult>> calls;
  // std::launch::async puts each request on its own thread, so the four calls can overlap inside
  // the app.
  for (int i = 0; i < 4; ++i)
    calls.push_back(
        std::async(std::launch::async, [&] { return t.call("request_contacts_access", json::Value::object()); }));
  for (auto& c : calls) {
    auto r = c.get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, json::Value(false));
  }
  EXPECT_EQ(t.call("contacts_status", json::Value::object()).value, json::Value("unsupported"));
  // Even a system list in the slot would only serve with `contacts` on; none is ever put there.
  EXPECT_TRUE(t.search(j(R"({"query":"a","sources":{"contacts":true,"google":false,"microsoft":false,"mail":false}})"))
                  .empty());
}

TEST(ContactsCommands, AccountContactsListsOnlyAccountsThatCanLend) {
  // iCloud and IMAP accounts lend no contacts, so a list holding only those answers an empty
  // array.
  ContactsApp none({test::contacts_account(AccountKind::ICloud, kICloud, "a@icloud.test"),
                    test::contacts_account(AccountKind::Imap, kImap, "a@imap.test")});
  EXPECT_EQ(none.call("account_contacts", json::Value::object()).value, json::Value::array());

  // With every kind present, Gmail, Microsoft and the app-password Gmail appear in account-list
  // order. connected is true where any entry exists under the id's ":contacts" key.
  ContactsApp t(all_kinds());
  t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
  // This entry is plain text, not stored tokens, yet it still makes the account show as connected;
  // it is unavailable only because of the app password.
  t.store.put(kAppPassword + ":contacts", "left from an earlier run");
  auto r = t.call("account_contacts", json::Value::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(json::to_compact(r.value), "[{\"accountId\":\"" + kGmail +
                                           "\",\"connected\":true,\"unavailable\":null},"
                                           "{\"accountId\":\"" +
                                           kOutlook +
                                           "\",\"connected\":false,\"unavailable\":null},"
                                           "{\"accountId\":\"" +
                                           kAppPassword +
                                           "\",\"connected\":true,\"unavailable\":\"Uses an app password; add it "
                                           "again with Sign in with Google to use its contacts\"}]");
  // The store was read, but never from the thread the helper counts as the main one.
  EXPECT_GT(t.store.calls(), 0);
  EXPECT_EQ(t.store.main_thread_calls(), 0);
}

// The credential-store reads run after the account list's lock is given
// back: an account command waiting for the list is not held up by a slow
// or locked keyring.
TEST(ContactsCommands, AccountContactsReadsTheStoreWithoutHoldingTheList) {
  ContactsApp t(all_kinds());
  t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
  std::promise<void> entered, release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> first{true};
  // The first store read signals entered and then blocks until release is set. Every later read
  // passes straight through because first is already false.
  t.store.on_get = [&](std::string_view) {
    if (!first.exchange(false)) return;
    entered.set_value();
    gate.wait();
  };
  auto listing = std::async(std::launch::async, [&] { return t.call("account_contacts", json::Value::object()); });
  // Waits until the listing is blocked inside its store read, so the writer below contends while
  // that read is pending.
  entered.get_future().wait();
  // A writer of the account list (adding, editing, removing an account).
  auto writer = std::async(std::launch::async, [&] {
    // A coroutine on the app runtime that takes the account list's write lock and returns. It
    // finishes only if the listing has let go of the list while its read is blocked.
    return test::run_task(t.app->runtime(), [](std::shared_ptr<AppState> s) -> Task<bool> {
      auto g = co_await s->account_list.lock().write();
      co_return true;
    }(t.state));
  });
  // If the lock were still held, this wait times out after 30 seconds. Release below is then still
  // set, so the blocked read ends and the test finishes.
  EXPECT_EQ(writer.wait_for(30s), std::future_status::ready) << "the list stayed locked across the read";
  release.set_value();
  EXPECT_TRUE(writer.get());
  auto r = listing.get();
  ASSERT_TRUE(r.ok);
  // There are three lendable accounts. Gmail has tokens so it is connected; Microsoft has no entry
  // so it is not.
  ASSERT_EQ(r.value.size(), 3u);
  EXPECT_EQ(r.value[0]["accountId"], kGmail);
  EXPECT_EQ(r.value[0]["connected"], true);
  EXPECT_EQ(r.value[1]["connected"], false);
}

TEST(ContactsCommands, DisconnectForgetsGrantAndCachedBook) {
  ContactsApp t(all_kinds());
  t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
  // The last argument is the age of the cached book. Zero seconds is well inside freshness, so the
  // search is answered from the cache.
  t.cache_book(kGmail, {{"Ann", "ann@book.test"}}, 0s);
  EXPECT_EQ(t.search(j(R"({"query":"ann"})")), (std::vector<std::string>{"ann@book.test"}));

  // An id that matches no account, and an account with nothing stored, both disconnect as success
  // with null. Neither touches Gmail's grant.
  for (const std::string& id : {std::string("no-such-account"), kOutlook}) {
    auto r = t.call("disconnect_account_contacts", json::Value{{"accountId", id}});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
  }
  EXPECT_TRUE(t.store.get(kGmail + ":contacts"));

  auto r = t.call("disconnect_account_contacts", json::Value{{"accountId", kGmail}});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  // Disconnecting Gmail removes its store entry and its cached book. The next search finds
  // nothing, and the account now lists as not connected.
  EXPECT_FALSE(t.store.get(kGmail + ":contacts"));
  EXPECT_TRUE(t.search(j(R"({"query":"ann"})")).empty());
  EXPECT_EQ(t.call("account_contacts", json::Value::object()).value[0]["connected"], json::Value(false));
  EXPECT_EQ(t.store.main_thread_calls(), 0);
}

TEST(ContactsCommands, CachedBookServesWhileFresh) {
  ContactsApp t(all_kinds());
  // Nothing listens here: a fetch fails, and the stale list is not used.
  t.contact_services->people_base = "http://127.0.0.1:1";
  t.store.put(kGmail + ":contacts", test::stored_tokens("g"));
  // A book 299 seconds old is still fresh. It serves the search without any fetch, so nothing is
  // logged.
  t.cache_book(kGmail, {{"Ann", "ann@book.test"}}, 299s);
  testing::internal::CaptureStderr();
  EXPECT_EQ(t.search(j(R"({"query":"ann"})")), (std::vector<std::string>{"ann@book.test"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // At 300 seconds the book is stale. The fetch to the unreachable address fails, one line naming
  // the account is logged, and the stale list contributes nothing.
  t.cache_book(kGmail, {{"Ann", "ann@book.test"}}, 300s);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(t.search(j(R"({"query":"ann"})")).empty());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[contacts] account " + kGmail + ": HTTP failure\n");
  // Exactly one newline, so the failed fetch is reported once for the search.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(ContactsCommands, SourcesChooseTheAccounts) {
  ContactsApp t(all_kinds());
  t.cache_book(kGmail, {{"Ann Google", "ann@google.test"}}, 0s);
  t.cache_book(kOutlook, {{"Ann Outlook", "ann@outlook.test"}}, 0s);
  // An app-password account lends nothing, even with a grant entry, and says nothing.
  t.store.put(kAppPassword + ":contacts", test::stored_tokens("pw"));
  // The list of an account that is no longer listed is never used.
  t.cache_book("6f1d6c2e-3c1a-4b7e-9a57-0d3c1b2a4eff", {{"Ann Gone", "ann@gone.test"}}, 0s);
  // Records one message from the IMAP account, index 4 of all_kinds, into its recent
  // correspondents.
  recent::record_recent(*t.recent, t.state->mailboxes_root, t.state->account_list.value()[4],
                        {message_from("Ann Mail", "ann@mail.test", 1)});

  using V = std::vector<std::string>;
  testing::internal::CaptureStderr();
  // All three default sources answer. Every match starts its name with "ann", so the ranks tie and
  // the order is by lower-cased name: google, mail, outlook.
  EXPECT_EQ(t.search(j(R"({"query":"ann"})")), (V{"ann@google.test", "ann@mail.test", "ann@outlook.test"}));
  // In the array form the second flag is false, which turns Google off while the remaining sources
  // stay on.
  EXPECT_EQ(t.search(j(R"({"query":"ann","sources":[true,false]})")), (V{"ann@mail.test", "ann@outlook.test"}));
  EXPECT_EQ(t.search(j(R"({"query":"ann","sources":{"mail":false}})")), (V{"ann@google.test", "ann@outlook.test"}));
  // A limit of 1 keeps only the first entry of the full order above.
  EXPECT_EQ(t.search(j(R"({"query":"ann","limit":1})")), (V{"ann@google.test"}));
  // Nothing is logged: neither the app-password grant nor the book of an unlisted account produces
  // output.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ContactsCommands, AddressBookWritingWinsOverRecentMail) {
  ContactsApp t(all_kinds());
  // The Microsoft book holds this address with no name; recent mail holds the same address,
  // differing only in case, named Ann Smith.
  t.cache_book(kOutlook, {{"", "Ann@Example.test"}}, 0s);
  recent::record_recent(*t.recent, t.state->mailboxes_root, t.state->account_list.value()[4],
                        {message_from("Ann Smith", "ann@example.test", 1)});
  // The book's copy is gathered first and wins whole. Its empty name cannot match "smith", and the
  // recent copy's name is dropped, so nothing is returned.
  auto r = t.call("search_contacts", j(R"({"query":"smith"})"));
  EXPECT_EQ(r.value, json::Value::array());
  r = t.call("search_contacts", j(R"({"query":"ann"})"));
  // Matching "ann" on the address returns the book's copy, with its own capitalization and empty
  // name.
  EXPECT_EQ(json::to_compact(r.value), R"([{"name":"","email":"Ann@Example.test"}])");
}

TEST(ContactsCommands, RecentMailIsSeededOnceFromThePageCacheAndWindowed) {
  ContactsApp t(all_kinds());
  const auto& root = t.state->mailboxes_root;
  mail::Folder inbox;
  inbox.id = "INBOX";
  mail::Folder archive;
  archive.id = "Archive";
  // IMAP gets two cached folders. Their saved pages hold senders 2, 400 and 10 days old, spread
  // across INBOX and Archive.
  mail::save_folders_cache(root, kImap, {inbox, archive});
  mail::MessagePage page;
  page.messages = {message_from("Zoe New", "zoe.new@x.test", 2), message_from("Zoe Old", "zoe.old@x.test", 400)};
  mail::save_message_page_cache(root, kImap, mail::messages_cache_key("INBOX"), page);
  page.messages = {message_from("Zoe Mid", "zoe.mid@x.test", 10)};
  mail::save_message_page_cache(root, kImap, mail::messages_cache_key("Archive"), page);

  // A white-space query answers nothing, yet the sources were read.
  EXPECT_TRUE(t.search(j(R"({"query":"  "})")).empty());
  {
    std::lock_guard g(t.recent->seeded_m);
    // Five seeded entries, one for each account in all_kinds, even though the blank query answered
    // nothing.
    EXPECT_EQ(t.recent->seeded.size(), 5u);
  }
  // Newest first at equal rank and name order: names differ, so by name.
  EXPECT_EQ(t.search(j(R"({"query":"zoe"})")), (std::vector<std::string>{"zoe.mid@x.test", "zoe.new@x.test"}));

  // Seeding happened once: a page cached later is not read again in this run.
  page.messages = {message_from("Zoe Later", "zoe.later@x.test", 1)};
  mail::save_message_page_cache(root, kImap, mail::messages_cache_key("INBOX"), page);
  // Still two results: the later page with zoe.later was not read.
  EXPECT_EQ(t.search(j(R"({"query":"zoe"})")).size(), 2u);

  // An entry that aged out of the window while nothing changed is not offered.
  {
    // Under the entries lock, moves zoe.mid's last time to five seconds past the window's edge and
    // bumps the change counter.
    std::lock_guard g(t.recent->entries_m);
    auto& c = t.recent->entries[kImap];
    c["zoe.mid@x.test"].last =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
        recent::kWindowSeconds - 5;
    ++t.recent->changes;
  }
  EXPECT_EQ(t.search(j(R"({"query":"zoe"})")), (std::vector<std::string>{"zoe.new@x.test"}));

  // Mail listed between two keystrokes is offered at the next one; an account taken off the list is not.
  recent::record_recent(*t.recent, root, t.state->account_list.value()[0],
                        {message_from("Zoe Fresh", "zoe.fresh@x.test", 0)});
  // zoe.fresh now shows and sorts before zoe.new by name.
  EXPECT_EQ(t.search(j(R"({"query":"zoe"})")), (std::vector<std::string>{"zoe.fresh@x.test", "zoe.new@x.test"}));
  // Taking iCloud off the account list drops its recent entry from the next answer.
  t.state->account_list.value().erase(t.state->account_list.value().begin());
  EXPECT_EQ(t.search(j(R"({"query":"zoe"})")), (std::vector<std::string>{"zoe.new@x.test"}));
}

// Between two searches the store may change in any way; only what changed
// is made anew, and the answer is as if everything had been.
TEST(ContactsCommands, RecentMailChangedBetweenSearches) {
  // Only the IMAP and iCloud accounts exist, so the cases below see just these two collections.
  ContactsApp t({test::contacts_account(AccountKind::Imap, kImap, "me@imap.test"),
                 test::contacts_account(AccountKind::ICloud, kICloud, "me@icloud.test")});
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Edits one account's collection under the entries lock and increments changes. These are the
  // same steps the earlier test uses to alter the store.
  auto change = [&](const std::string& account, auto edit) {
    std::lock_guard g(t.recent->entries_m);
    edit(t.recent->entries[account]);
    ++t.recent->changes;
  };
  auto answer = [&](const char* query) {
    auto r = t.call("search_contacts", json::Value{{"query", query}});
    EXPECT_TRUE(r.ok);
    return json::to_compact(r.value);
  };
  {
    // Marks both accounts as already seeded, so their collections hold only what this test writes.
    std::lock_guard g(t.recent->seeded_m);
    t.recent->seeded = {kImap, kICloud};
  }
  change(kImap, [&](recent::Collection& c) {
    // An entry is a name, the address as written, and a last time in seconds. "Ann" matches at the
    // start of its name, rank 0; "Bob Ann" matches at a word start, rank 1, and so comes second.
    c["ann@x.test"] = {"Ann", "Ann@X.test", now - 30};
    c["bob@x.test"] = {"Bob Ann", "bob@x.test", now - 20};
  });
  EXPECT_EQ(answer("ann"), R"([{"name":"Ann","email":"Ann@X.test"},{"name":"Bob Ann","email":"bob@x.test"}])");

  struct Case {
    const char* what;
    std::string account;
    std::function<void(recent::Collection&)> edit;
    const char* expected;
  };
  // The cases run in order, and each one edits the state the previous case left.
  const Case cases[] = {
      {"a name and a writing changed in place", kImap,
       [&](recent::Collection& c) {
         c["ann@x.test"] = {"Anne", "ann@x.test", now - 30};
       },
       R"([{"name":"Anne","email":"ann@x.test"},{"name":"Bob Ann","email":"bob@x.test"}])"},
      {"a time moved out of the window", kImap,
       [&](recent::Collection& c) { c["bob@x.test"].last = now - recent::kWindowSeconds - 5; },
       R"([{"name":"Anne","email":"ann@x.test"}])"},
      {"and back into it", kImap, [&](recent::Collection& c) { c["bob@x.test"].last = now - 40; },
       R"([{"name":"Anne","email":"ann@x.test"},{"name":"Bob Ann","email":"bob@x.test"}])"},
      {"the same address in a later account: the newer one wins", kICloud,
       [&](recent::Collection& c) {
         // The iCloud copy is 5 seconds old against IMAP's 30. The newer entry supplies both the
         // name and the writing of the address.
         c["ann@x.test"] = {"Ann Cloud", "ANN@x.test", now - 5};
       },
       R"([{"name":"Ann Cloud","email":"ANN@x.test"},{"name":"Bob Ann","email":"bob@x.test"}])"},
      {"an address stored under another key still counts once; the newest, without a name, wins whole", kICloud,
       [&](recent::Collection& c) {
         c.clear();
         c["zz"] = {"", "Bob@X.test", now - 1};
       },
       R"([{"name":"Anne","email":"ann@x.test"}])"},
      {"that entry pruned", kICloud, [&](recent::Collection& c) { c.erase("zz"); },
       R"([{"name":"Anne","email":"ann@x.test"},{"name":"Bob Ann","email":"bob@x.test"}])"},
  };
  for (const auto& c : cases) {
    change(c.account, c.edit);
    EXPECT_EQ(answer("ann"), c.expected) << c.what;
  }

  // The same through recording, as listed mail changes the store.
  const auto& root = t.state->mailboxes_root;
  const AccountConfig imap = t.state->account_list.value()[0];
  recent::record_recent(*t.recent, root, imap, {message_from("Bobby Ann", "bob@x.test", 0)});
  EXPECT_EQ(answer("ann"), R"([{"name":"Anne","email":"ann@x.test"},{"name":"Bobby Ann","email":"bob@x.test"}])");
  std::vector<mail::MessageSummary> many;
  for (int i = 0; i < 70; ++i) many.push_back(message_from("Ann Many", "ann" + std::to_string(i) + "@many.test", 0));
  recent::record_recent(*t.recent, root, imap, many);
  // Limit 100 leaves room for all 72 matches: 70 new addresses plus Anne and Bobby Ann.
  auto r = t.call("search_contacts", json::Value{{"query", "ann"}, {"limit", 100}});
  EXPECT_EQ(r.value.size(), 72u);
  // A year on, recording prunes everything older than the window.
  recent::record_recent(*t.recent, root, imap, {message_from("Ann Future", "future@x.test", -366)},
                        now + (366 * 86'400 + 10));
  EXPECT_EQ(answer("ann"), R"([{"name":"Ann Future","email":"future@x.test"}])");
}

// Equal times keep the store's order, however the entries arrived.
TEST(ContactsCommands, RecentMailOfTheSameTimeInTheStoresOrder) {
  ContactsApp t({test::contacts_account(AccountKind::Imap, kImap, "me@imap.test")});
  const AccountConfig imap = t.state->account_list.value()[0];
  auto first = message_from("Ann", "ann.b@x.test", 1);
  auto second = first;
  second.from->email = "ann.c@x.test";
  auto third = first;
  third.from->email = "ann.a@x.test";
  // A search runs before anything is recorded and answers nothing.
  EXPECT_TRUE(t.search(j(R"({"query":"ann"})")).empty());
  // The three messages share a name and time and arrive in the order b, c, a, one recording each.
  // The answer is a, b, c, not their arrival order.
  for (const auto& m : {first, second, third}) recent::record_recent(*t.recent, t.state->mailboxes_root, imap, {m});
  EXPECT_EQ(t.search(j(R"({"query":"ann"})")),
            (std::vector<std::string>{"ann.a@x.test", "ann.b@x.test", "ann.c@x.test"}));
}

}  // namespace
}  // namespace qv
