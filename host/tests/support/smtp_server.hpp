// SMTP servers for tests on loopback:
// - SmtpTestServer: Debian's aiosmtpd (scripts/fixtures/smtp/smtp_server.py)
//   with a plain listener offering STARTTLS and a TLS listener, a test CA made
//   for the run, AUTH PLAIN/LOGIN and XOAUTH2; it keeps every message it
//   accepted with its envelope.
// - ScriptedSmtpServer: one connection played from a script, for malformed
//   replies, refusals and stalls that a real server does not make.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json.hpp"

namespace qv::test {

struct SmtpServerOptions {
  std::string users = "alice:alicepw,bob:bobpw";
  bool allow_auth_without_tls = true;
  bool wrong_host_certificate = false;  // a certificate for wrong.invalid only
  // Each message's DATA waits for `release` before it is answered.
  bool gate = false;
};

class SmtpTestServer {
 public:
  explicit SmtpTestServer(SmtpServerOptions options = {});
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;

  uint16_t port() const { return port_; }          // plain, offers STARTTLS
  uint16_t tls_port() const { return tls_port_; }  // TLS from the first byte
  std::string ca_file() const { return (dir_ / "ca.crt").string(); }
  // The server's certificate chain and key, for another listener the same
  // clients trust.
  std::string cert_chain_file() const { return (dir_ / "server-chain.crt").string(); }
  std::string key_file() const { return (dir_ / "server.key").string(); }

  struct Received {
    std::string bytes;  // the message as the server stored it
    json::Value meta;   // mail_from, rcpt_tos, auth_user, mechanism, tls, mail_options
  };
  // Messages accepted so far, in order.
  std::vector<Received> received() const;

  // With `gate`: waits (at most `limit`) until a message's DATA is held;
  // false when none came.
  bool wait_held(std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // Answers the held message: "ok" accepts it, any other text is the reply
  // sent instead ("451 4.3.0 Try again later").
  void release(const std::string& reply) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  uint16_t tls_port_ = 0;
};

class ScriptedSmtpServer {
 public:
  struct Step {
    enum class Kind { Send, Trickle, Expect, ReadData, Stall, Close };
    Kind kind;
    std::string text;
    std::chrono::milliseconds gap{0};
  };
  static Step send(std::string line) { return {Step::Kind::Send, std::move(line), {}}; }
  // Sends `text` one byte at a time, `gap` apart, while the client listens
  // (a server that keeps a reply open without ever breaking a read limit).
  static Step trickle(std::string text, std::chrono::milliseconds gap) {
    return {Step::Kind::Trickle, std::move(text), gap};
  }
  // Reads one command line; it must start with `prefix` (recorded otherwise).
  static Step expect(std::string prefix) { return {Step::Kind::Expect, std::move(prefix), {}}; }
  // Reads message data up to the "." line.
  static Step read_data() { return {Step::Kind::ReadData, {}, {}}; }
  // Reads and ignores everything until the client goes away.
  static Step stall() { return {Step::Kind::Stall, {}, {}}; }
  static Step close() { return {Step::Kind::Close, {}, {}}; }

  explicit ScriptedSmtpServer(std::vector<Step> script);
  ~ScriptedSmtpServer();
  ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;

  uint16_t port() const { return port_; }
  // Waits for the script to end, then answers what the client sent.
  std::vector<std::string> lines();
  std::string data();
  std::vector<std::string> mismatches();

 private:
  void play();
  std::vector<Step> script_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> lines_;
  std::string data_;
  std::vector<std::string> mismatches_;
};

}  // namespace qv::test
