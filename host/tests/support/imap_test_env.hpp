// Shared pieces of the IMAP tests: an environment pointed at the private
// Dovecot, an in-memory credential source, and account settings.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "providers/account.hpp"
#include "providers/imap/environment.hpp"
#include "support/dovecot_server.hpp"
#include "support/fixed_tokens.hpp"

namespace qv::test {

// The read and NOOP limits of tests whose server swallows an answer on
// purpose: each such answer costs this long, so it is much shorter than the
// app's own (a minute, ten seconds), yet every answer the server does give
// must come within it, also on a machine too busy to answer in a second
// and a half (which Dovecot then failed to do).
inline constexpr std::chrono::milliseconds kSwallowedAnswer{5000};

// Passwords by account id; tokens by account id (the "Google" holder).
class MemoryCredentials : public providers::CredentialSource {
 public:
  std::map<std::string, std::string> passwords;
  std::map<std::string, std::string> tokens;

  Task<Result<std::string>> stored_password(const std::string& id) override {
    auto it = passwords.find(id);
    if (it == passwords.end())
      co_return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
    co_return it->second;
  }
  std::shared_ptr<providers::AccessTokenSource> google_tokens(const std::string& id, const std::string&,
                                                              const std::optional<std::string>&) override {
    return std::make_shared<FixedTokens>(tokens.count(id) ? tokens[id] : std::string("no-token"));
  }
  std::shared_ptr<providers::AccessTokenSource> microsoft_tokens(const std::string& id, const std::string&,
                                                                 const std::string&) override {
    return std::make_shared<FixedTokens>("ms-token");
  }
};

// A stepping clock for the pool's reuse window.
struct TestClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> t =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  void advance(std::chrono::milliseconds d) { *t += d; }
};

inline std::shared_ptr<providers::ImapEnvironment> make_env(const DovecotServer& dc,
                                                            std::shared_ptr<MemoryCredentials> creds,
                                                            std::optional<std::filesystem::path> ca = std::nullopt) {
  auto env = std::make_shared<providers::ImapEnvironment>();
  env->tls = std::make_shared<net::TlsClientContext>(net::TlsSettings{ca ? *ca : dc.ca_file()});
  env->credentials = std::move(creds);
  // Short limits: no test waits for the real ones.
  env->timing.connect_deadline = std::chrono::milliseconds(10000);
  env->timing.read_timeout = std::chrono::milliseconds(5000);
  env->timing.noop_deadline = std::chrono::milliseconds(2000);
  return env;
}

inline providers::AccountSettings account(std::string id, std::string host, uint16_t port, providers::Security sec,
                                          providers::AccountKind kind = providers::AccountKind::Imap) {
  providers::AccountSettings a;
  a.id = std::move(id);
  a.kind = kind;
  a.email = DovecotServer::kUser;
  a.imap = providers::ServerConfig{std::move(host), port, sec};
  return a;
}

}  // namespace qv::test
