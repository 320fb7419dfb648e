// Against Dovecot: the Inbox's counts stay current when a message arrives
// while a pooled session has the Inbox selected (prefetching leaves it so),
// a search for text outside ASCII finds its messages, and a message whose
// structure is nested deeper than the parser reads does not stop its folder
// from listing.
#include <gtest/gtest.h>

#include <algorithm>

#include "providers/imap/imap_backend.hpp"
#include "providers/imap/pool.hpp"
#include "support/imap_test_env.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::providers;
using qv::test::DovecotServer;

namespace {

std::string message(const std::string& subject, const std::string& body) {
  return "From: Ann <ann@example.org>\r\nTo: Alice <alice@example.test>\r\nSubject: " + subject +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
         body + "\r\n";
}

class AgainstDovecot : public ::testing::Test {
 protected:
  DovecotServer& dc = DovecotServer::shared();
  Runtime rt{2};
  std::shared_ptr<test::MemoryCredentials> creds = std::make_shared<test::MemoryCredentials>();
  std::shared_ptr<ImapProvider> provider;
  std::shared_ptr<MailBackend> backend;

  void SetUp() override {
    creds->passwords["acct-1"] = DovecotServer::kPassword;
    provider = new_imap_provider(test::account("acct-1", "localhost", dc.imaps_port(), Security::Tls),
                                 test::make_env(dc, creds));
    backend = make_imap_backend(provider);
  }

  // The change notifier's count request: STATUS on the background session.
  std::pair<uint64_t, uint64_t> status_counts(const std::string& folder) {
    auto r = test::run_task(
        rt, with_imap_session<net::imap::StatusData>(*provider, provider->background,
                                                     [folder](ImapSession& s) -> Task<Result<net::imap::StatusData>> {
                                                       auto st = co_await s.status(folder, "(MESSAGES UNSEEN)");
                                                       if (!st) co_return fail(st.error().to_app_error());
                                                       co_return std::move(*st);
                                                     }));
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    if (!r) return {0, 0};
    return {r->get("MESSAGES").value_or(0), r->get("UNSEEN").value_or(0)};
  }

  // Prefetching examines the folder on the background session and leaves
  // it selected there.
  void prefetch(const std::string& folder) {
    auto r = test::run_task(rt, backend->prefetch(folder, {"1"}, std::nullopt));
    ASSERT_TRUE(r) << r.error().display();
  }

  mail::Folder listed(const std::string& id) {
    auto folders = test::run_task(rt, backend->list_folders());
    EXPECT_TRUE(folders) << (folders ? "" : folders.error().display());
    if (folders)
      for (const auto& f : *folders)
        if (f.id == id) return f;
    ADD_FAILURE() << id << " not listed";
    return {};
  }
};

}  // namespace

// A delivery between two refreshes: the second one counts it, both by
// STATUS (the change notifier) and in the folder list.
TEST_F(AgainstDovecot, CountsIncludeAMessageDeliveredWhileTheInboxIsSelected) {
  dc.create_mailbox(DovecotServer::kUser, "Counted");
  for (int i = 0; i < 2; ++i) dc.deliver(DovecotServer::kUser, "Counted", message("first", "x"));
  prefetch("Counted");
  EXPECT_EQ(status_counts("Counted"), (std::pair<uint64_t, uint64_t>{2, 2}));

  prefetch("Counted");
  dc.deliver(DovecotServer::kUser, "Counted", message("second", "x"));
  EXPECT_EQ(status_counts("Counted"), (std::pair<uint64_t, uint64_t>{3, 3}));

  prefetch("Counted");
  dc.deliver(DovecotServer::kUser, "Counted", message("third", "x"));
  auto f = listed("Counted");
  EXPECT_EQ(f.total, 4u);
  EXPECT_EQ(f.unread, 4u);
}

// Words outside ASCII go out named UTF-8; Dovecot finds them in bodies and
// in encoded subjects, and not in the look-alike plain words.
TEST_F(AgainstDovecot, SearchFindsAccentedAndJapaneseWords) {
  dc.create_mailbox(DovecotServer::kUser, "Searched");
  dc.deliver(DovecotServer::kUser, "Searched",
             message("Protokoll",
                     "Die Zahlung wurde gepr\xC3\xBC"
                     "ft."));
  dc.deliver(DovecotServer::kUser, "Searched",
             message("=?UTF-8?B?5piO5pel44Gu5Lya6K2w?=", "Please see the agenda."));  // subject: 明日の会議
  dc.deliver(DovecotServer::kUser, "Searched", message("Plain", "Nothing to see here: gepruft, kaigi."));
  struct Case {
    const char* query;
    std::vector<std::string> subjects;
  };
  const Case cases[] = {
      {"gepr\xC3\xBC"
       "ft",
       {"Protokoll"}},
      {"\xE4\xBC\x9A\xE8\xAD\xB0", {"\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xAE\xE4\xBC\x9A\xE8\xAD\xB0"}},
  };
  for (const auto& c : cases) {
    auto page = test::run_task(rt, backend->search("Searched", c.query));
    ASSERT_TRUE(page) << c.query << ": " << page.error().display();
    std::vector<std::string> subjects;
    for (const auto& m : page->messages) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, c.subjects) << c.query;
    EXPECT_EQ(page->total, c.subjects.size()) << c.query;
  }
}

TEST_F(AgainstDovecot, MessageNestedTooDeepIsListedWithTheRest) {
  dc.create_mailbox(DovecotServer::kUser, "Nested");
  dc.deliver(DovecotServer::kUser, "Nested", message("Before", "x"));
  std::string nested = "From: Deep <deep@example.org>\r\nSubject: Deep\r\nMIME-Version: 1.0\r\n";
  for (int i = 0; i < 80; ++i)
    nested += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) +
              "\r\n";
  nested += "Content-Type: text/plain\r\n\r\ndeep inside\r\n";
  for (int i = 79; i >= 0; --i) nested += "--b" + std::to_string(i) + "--\r\n";
  dc.deliver(DovecotServer::kUser, "Nested", nested);
  dc.deliver(DovecotServer::kUser, "Nested", message("After", "x"));

  auto page = test::run_task(rt, backend->list_messages("Nested", 0, 50, std::nullopt));
  ASSERT_TRUE(page) << page.error().display();
  std::vector<std::string> subjects;
  for (const auto& m : page->messages) subjects.push_back(m.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"After", "Deep", "Before"}));
  EXPECT_EQ(page->total, 3u);
}
