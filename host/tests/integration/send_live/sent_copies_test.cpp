// A message sent while its account's IMAP server does not answer (SMTP
// up): the copy for Sent that could not be filed is kept on disk and filed
// once the server answers again, in the same run or after a restart, once:
// a restart that finds the record of a copy already in Sent (the app ended
// before the record went) files nothing twice. Against the private Dovecot
// behind a proxy that refuses connections while the server is "down".
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/files.hpp"
#include "providers/outgoing.hpp"
#include "send/delivery.hpp"
#include "send/sent_copies.hpp"
#include "support/live_account.hpp"
#include "support/proxy.hpp"
#include "support/smtp_server.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::DovecotServer;
using test::FaultProxy;

struct SentCopiesLive : test::LiveAccount {
  test::SmtpTestServer smtp{
      test::SmtpServerOptions{.users = std::string(DovecotServer::kUser) + ":" + DovecotServer::kPassword}};
  FaultProxy proxy{dc.imap_port()};
  std::shared_ptr<send::SendServices> services = std::make_shared<send::SendServices>();

  void SetUp() override {
    start(proxy.port(), ServerConfig{"localhost", smtp.tls_port(), Security::Tls});
    services->smtp.extra_ca_files = {smtp.ca_file()};
    services->sent_copy_retry = std::chrono::milliseconds(200);
    app->states().manage(services);
  }

  void imap_down() {
    proxy.set_on_accept(FaultProxy::OnAccept::Close);
    proxy.drop_all();
  }
  void imap_up() { proxy.set_on_accept(FaultProxy::OnAccept::Forward); }

  fs::path waiting_dir() { return *app->cache_dir() / "sent-copies-waiting"; }
  std::vector<fs::path> records() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(waiting_dir(), ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    return out;
  }
  // How many copies wait, as the main window asks.
  uint32_t waiting() {
    auto r = test::call(app, "sent_copies_waiting", json::Value::object());
    EXPECT_TRUE(r.ok && r.value.is_array()) << r.value.dump();
    return r.ok && r.value.is_array() ? static_cast<uint32_t>(r.value.size()) : 0;
  }
  // How many the main window was told of last.
  std::optional<uint32_t> told() {
    std::optional<uint32_t> last;
    for (const auto& e : app->events())
      if (e.event == send::kSentCopiesWaitingEvent && e.target == "main")
        last = static_cast<uint32_t>(e.payload.size());
    return last;
  }
  // How many messages of `folder` carry `subject`.
  size_t with_subject(const std::string& folder, const std::string& subject) {
    size_t n = 0;
    for (const auto& m : folder_messages(folder)) n += m.bytes.find("Subject: " + subject) != std::string::npos;
    return n;
  }
  // Waits (at most 30 s) until nothing waits.
  bool none_waiting() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waiting() != 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Waits (at most 30 s) until `folder` holds `n` messages.
  bool holds(const std::string& folder, size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (folder_messages(folder).size() != n) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  test::CallResult send_to(const std::string& folder, const std::string& subject) {
    json::Value m = json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],"html":"","text":"Hi."})").value();
    m["subject"] = subject;
    return test::call(app, "send_message", json::Value{{"accountId", id}, {"message", m}, {"sentFolderId", folder}});
  }
  // A start of the app on the same cache folder: how many copies it found
  // left, and how many still wait after it tried to file them.
  std::pair<size_t, size_t> restart_and_file() {
    auto copies = std::make_shared<send::SentCopies>(waiting_dir());
    copies->load();
    const size_t found = copies->count();
    // Named: g++ 12 destroys an aggregate temporary passed to a coroutine twice.
    send::SendContext c{state, app->states().get<MailServices>(), services};
    test::run_task(app->runtime(), send::file_waiting_copies(c, *copies));
    return {found, copies->count()};
  }
};

TEST_F(SentCopiesLive, ACopyThatCouldNotBeFiledIsFiledOnceTheServerAnswersAgain) {
  // The same run: filed by the host's own retry once the server is back.
  const std::string sent = "Sent-waiting-1";
  dc.create_mailbox(DovecotServer::kUser, sent);
  imap_down();
  auto r = send_to(sent, "While the server was down");
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(smtp.received().size(), 1u);
  EXPECT_EQ(waiting(), 1u);
  EXPECT_EQ(told(), 1u);
  ASSERT_EQ(records().size(), 1u);
  imap_up();
  EXPECT_TRUE(holds(sent, 1));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waiting() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(told(), 0u);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(folder_messages(sent).size(), 1u);
}

TEST_F(SentCopiesLive, ACopyLeftAtTheAppsEndIsFiledAfterARestartOnce) {
  const std::string sent = "Sent-waiting-2";
  dc.create_mailbox(DovecotServer::kUser, sent);
  // This run's own retry waits past the test: only the starts file it.
  services->sent_copy_retry = std::chrono::minutes(10);
  imap_down();
  ASSERT_TRUE(send_to(sent, "Sent before a restart").ok);
  ASSERT_EQ(records().size(), 1u);
  const fs::path record = records().front();
  const std::string kept = platform::read_file(record).value();
  // The copy stays on disk while the server does not answer.
  EXPECT_EQ(restart_and_file(), std::make_pair(size_t{1}, size_t{1}));
  EXPECT_EQ(records().size(), 1u);

  imap_up();
  EXPECT_EQ(restart_and_file(), std::make_pair(size_t{1}, size_t{0}));
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(folder_messages(sent).size(), 1u);

  // The app ended after the copy was filed but before its record went:
  // the next start finds it in Sent and files nothing twice.
  std::ofstream(record, std::ios::binary) << kept;
  EXPECT_EQ(restart_and_file(), std::make_pair(size_t{1}, size_t{0}));
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(folder_messages(sent).size(), 1u);
}

// The account's Sent as it is when the copy is filed: the folder the window
// named is gone (another client renamed it while the server was away), and
// a window that never learned the account's folders named none (its
// account had just been added): both copies go to the folder whose role is
// Sent, once, and the window is told whose copies waited.
TEST_F(SentCopiesLive, ACopyGoesToTheAccountsSentAsItIsWhenFiled) {
  const std::string renamed = "Sent Messages";
  dc.create_mailbox(DovecotServer::kUser, renamed);
  imap_down();
  ASSERT_TRUE(send_to(renamed, "Its Sent was renamed").ok);
  ASSERT_TRUE(send_to(providers::kSentByRole, "From a late window").ok);
  EXPECT_EQ(smtp.received().size(), 2u);
  ASSERT_EQ(waiting(), 2u);
  auto r = test::call(app, "sent_copies_waiting", json::Value::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value[0]["accountId"], id);
  EXPECT_EQ(r.value[0]["subject"], "Its Sent was renamed");
  EXPECT_TRUE(r.value[0]["problem"].is_null());
  EXPECT_EQ(r.value[1]["subject"], "From a late window");

  ASSERT_EQ(dc.doveadm("mailbox rename -u " + std::string(DovecotServer::kUser) + " '" + renamed + "' 'Old sent'"), 0);
  imap_up();
  EXPECT_TRUE(none_waiting());
  EXPECT_EQ(told(), 0u);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(with_subject("Sent", "Its Sent was renamed"), 1u);
  EXPECT_EQ(with_subject("Sent", "From a late window"), 1u);
  EXPECT_EQ(with_subject("Old sent", "Its Sent was renamed"), 0u);
}

}  // namespace
}  // namespace qv
