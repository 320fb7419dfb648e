// A live account set up for a compose window's commands: the private
// Dovecot with an SMTP server of the test's own, the send services trusting
// it, and a window system the commands can name windows in.
#pragma once

#include <atomic>

#include "recent/recent_addresses.hpp"
#include "send/delivery.hpp"
#include "support/fake_window_system.hpp"
#include "support/live_account.hpp"
#include "support/smtp_server.hpp"

namespace qv::test {

struct ComposeAccount : LiveAccount {
  SmtpTestServer smtp{SmtpServerOptions{.users = std::string(DovecotServer::kUser) + ":" + DovecotServer::kPassword}};
  std::shared_ptr<FakeWindowSystem> ws = std::make_shared<FakeWindowSystem>();

  void SetUp() override { begin(dc.imap_port()); }

  void begin(uint16_t imap_port) {
    start(imap_port, ServerConfig{"localhost", smtp.tls_port(), Security::Tls});
    auto services = std::make_shared<send::SendServices>();
    services->smtp.extra_ca_files = {smtp.ca_file()};
    app->states().manage(services);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    app->states().manage<windows::WindowSystem>(ws);
  }

  static std::string unique(const std::string& stem) {
    static std::atomic<int> n{0};
    return stem + "-" + std::to_string(++n);
  }

  // A command as the window `window` calls it.
  CallResult as(const std::string& window, const char* name, json::Value p) {
    auto f = start_call(app, window, name, std::move(p));
    return answer_of(f);
  }

  // The folder's UIDVALIDITY, as a listing of it gives the page.
  uint32_t listed_validity(const std::string& folder) {
    json::Value p = {{"accountId", id}, {"folderId", folder}, {"offset", 0}, {"limit", 50}};
    auto page = call(app, "list_messages", p);
    EXPECT_TRUE(page.ok) << page.value.dump();
    return page.ok ? page.value["sync"]["uidValidity"].get<uint32_t>() : 0;
  }
};

}  // namespace qv::test
