// The mail commands of one IMAP account on the private Dovecot, for the
// benchmarks: the protocol's real time limits (not the tests' short ones),
// its state under a fresh folder named for the benchmark and the process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/mail_states.hpp"
#include "mailbox/mail_service.hpp"
#include "providers/provider.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/dovecot_server.hpp"
#include "support/imap_test_env.hpp"

namespace qv::test {

struct BenchMail {
  std::filesystem::path root;
  std::shared_ptr<AppState> state;
  std::shared_ptr<recent::RecentAddresses> recent;
  mailbox::MailContext ctx;
};

inline BenchMail bench_mail(const DovecotServer& dc, const std::string& id, const std::string& name) {
  auto env = std::make_shared<providers::ImapEnvironment>();
  env->tls = std::make_shared<net::TlsClientContext>(net::TlsSettings{dc.ca_file()});
  auto creds = std::make_shared<MemoryCredentials>();
  creds->passwords[id] = DovecotServer::kPassword;
  env->credentials = creds;
  AccountConfig a;
  a.id = id;
  a.email = DovecotServer::kUser;
  a.imap = ServerConfig{"127.0.0.1", dc.imap_port(), Security::None};
  auto root = std::filesystem::temp_directory_path() / ("qv-bench-" + name + "-" + std::to_string(::getpid()));
  auto state = std::make_shared<AppState>(root / "accounts.json", root / "mailboxes", std::vector<AccountConfig>{a});
  auto services = std::make_shared<MailServices>(MailServices{env});
  return BenchMail{root, state, std::make_shared<recent::RecentAddresses>(), mailbox::MailContext{state, services}};
}

}  // namespace qv::test
