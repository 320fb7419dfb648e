// Listing and searching a folder teach the recent addresses the senders and
// To recipients of the answered messages: only those of the page answered,
// only mail of the past year, and on disk by the time the answer arrives.
#include <gtest/gtest.h>

#include <ctime>

#include "accounts/accounts_services.hpp"
#include "accounts/manage_accounts.hpp"
#include "recent/record.hpp"
#include "recent/store_file.hpp"
#include "support/mailops_env.hpp"

namespace qv::test {
namespace {

using json::Value;

// An RFC 5322 date `days` before now.
std::string days_ago(int days) {
  std::time_t t = std::time(nullptr) - std::time_t(days) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

std::string message(const std::string& from, const std::string& to, const std::string& subject, int age_days) {
  return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nDate: " + days_ago(age_days) +
         "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) +
         "@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n";
}

}  // namespace

struct RecentFromListings : MailOpsFixture {
  // The account's recent addresses as kept in memory: key -> name.
  std::map<std::string, std::string> known() {
    auto recent = app->state<recent::RecentAddresses>();
    std::lock_guard g(recent->entries_m);
    std::map<std::string, std::string> out;
    for (const auto& [k, e] : recent->entries[id]) out[k] = e.name;
    return out;
  }
};

TEST_F(RecentFromListings, ListingRecordsThePageAnsweredOnly) {
  put("Listed", {message("\"Old Friend\" <old@example.test>", "team@example.test", "Two years back", 730),
                 message("Ann Example <Ann@Example.test>", "Bob <bob@example.test>, cy@example.test", "Older", 3),
                 message("Dee <dee@example.test>", "ann@example.test", "Newest", 1)});
  // Offset 1, limit 1: the middle message only, though the first page is newer.
  Value page = ok("list_messages", {{"folderId", "Listed"}, {"offset", 1}, {"limit", 1}});
  ASSERT_EQ(subjects(page), std::vector<std::string>{"Older"});
  EXPECT_EQ(known(), (std::map<std::string, std::string>{
                         {"ann@example.test", "Ann Example"}, {"bob@example.test", "Bob"}, {"cy@example.test", ""}}));
  // Already saved when the command answered.
  auto stored = recent::load_recent_addresses(state->mailboxes_root, id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 3u);
  EXPECT_EQ(stored->at("ann@example.test").email, "Ann@Example.test");

  // The whole folder: the new sender joins; mail older than a year teaches nothing.
  ok("list_messages", {{"folderId", "Listed"}, {"offset", 0}, {"limit", 50}});
  auto all = known();
  EXPECT_EQ(all.count("dee@example.test"), 1u);
  EXPECT_EQ(all.count("old@example.test"), 0u);
  EXPECT_EQ(all.count("team@example.test"), 0u);
  EXPECT_EQ(all.size(), 4u);
}

TEST_F(RecentFromListings, SearchRecordsItsHitsOnly) {
  put("Searched", {message("Erin <erin@example.test>", "fay@example.test", "Quarterly numbers", 2),
                   message("Gus <gus@example.test>", "hal@example.test", "Lunch", 2)});
  Value hits = ok("search_messages", {{"folderId", "Searched"}, {"query", "Quarterly"}});
  ASSERT_EQ(subjects(hits), std::vector<std::string>{"Quarterly numbers"});
  EXPECT_EQ(known(), (std::map<std::string, std::string>{{"erin@example.test", "Erin"}, {"fay@example.test", ""}}));
}

TEST_F(RecentFromListings, AFailedListingRecordsNothing) {
  EXPECT_EQ(err("list_messages", {{"folderId", "No such"}, {"offset", 0}, {"limit", 50}}).rfind("IMAP error: ", 0), 0u);
  EXPECT_TRUE(known().empty());
}

// A listing's recording looks its account up, lets the account list go and
// only then waits for the store's lock: a removal can run in between. The
// recording that then gets the lock, holding the account as it looked it up,
// writes nothing, so the removed account's cache folder stays gone.
TEST_F(RecentFromListings, ARecordingThatOutlivesItsAccountWritesNothing) {
  put("Gone", {message("Ivy <ivy@example.test>", "jon@example.test", "Before removal", 1)});
  Value page = ok("list_messages", {{"folderId", "Gone"}, {"offset", 0}, {"limit", 50}});
  const std::filesystem::path folder = state->mailboxes_root / id;
  ASSERT_TRUE(recent::load_recent_addresses(state->mailboxes_root, id));

  // What the recording holds once its look-up has released the list.
  const AccountConfig looked_up = state->account_list.value().at(0);
  // The listed message, with a sender that is news to the store.
  mail::MessageSummary listed;
  listed.from = mail::EmailAddress{"Kim", "kim@example.test"};
  listed.date = page["messages"].at(0)["date"].get<std::string>();
  const std::vector<mail::MessageSummary> messages{listed};

  auto services = std::make_shared<AccountServices>();
  services->credentials = {[](std::string_view) -> Result<std::string> { return fail_plain("none"); },
                           [](std::string_view, std::string_view) -> Result<void> { return {}; },
                           [](std::string_view) -> Result<void> { return {}; }};
  app->states().manage(services);
  auto recent = app->state<recent::RecentAddresses>();
  auto removed = run_task(app->runtime(), remove_account(app, state, recent, id));
  ASSERT_TRUE(removed);
  ASSERT_FALSE(std::filesystem::exists(folder));

  recent::record_recent(*recent, state->mailboxes_root, looked_up, messages);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(known().empty());
}

}  // namespace qv::test
