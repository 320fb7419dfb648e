// A private Dovecot for a test process: plain/STARTTLS and implicit-TLS
// listeners on free loopback ports, a test CA made on the spot, SPECIAL-USE
// mailboxes, users with passwords (LOGIN) and with XOAUTH2 tokens. It runs
// in the foreground as a child of the test process and dies with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qv::test {

class DovecotServer {
 public:
  // The users every instance has: password for LOGIN, token for XOAUTH2.
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "alice-pw";
  static constexpr const char* kToken = "alice-token-1";
  static constexpr const char* kUser2 = "bob";
  static constexpr const char* kPassword2 = "bob-pw";

  DovecotServer();
  // A server whose mailbox namespace is this Dovecot configuration block
  // instead of the fixture's (another delimiter, a prefix, other special-use
  // mailboxes). It replaces the template's "namespace inbox { ... }" block.
  explicit DovecotServer(std::string namespace_block);
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  // One per test process, started on first use.
  static DovecotServer& shared();

  uint16_t imap_port() const { return imap_port_; }    // plain and STARTTLS
  uint16_t imaps_port() const { return imaps_port_; }  // TLS from the first byte
  std::filesystem::path ca_file() const { return certs_ / "ca.crt"; }
  std::filesystem::path other_ca_file() const { return certs_ / "other-ca.crt"; }

  // Stores a message into a user's mailbox (doveadm save).
  void deliver(const std::string& user, const std::string& mailbox, const std::string& message);
  // Creates a mailbox.
  void create_mailbox(const std::string& user, const std::string& mailbox);
  // Drops every connection of a user (doveadm kick).
  void kick(const std::string& user);
  // Runs doveadm with these arguments; answers its exit status.
  int doveadm(const std::string& args, const std::string& stdin_text = "");
  std::string log() const;

 private:
  DovecotServer(int, std::string namespace_block);
  void start();
  void stop();

  std::filesystem::path root_;
  std::filesystem::path certs_;
  std::filesystem::path run_;
  std::filesystem::path config_;
  uint16_t imap_port_ = 0;
  uint16_t imaps_port_ = 0;
  int pid_ = -1;
  std::string namespace_block_;
};

// A free TCP port on 127.0.0.1 (bound and released).
uint16_t free_loopback_port();

}  // namespace qv::test
