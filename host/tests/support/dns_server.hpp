// A tiny DNS responder on 127.0.0.1 (UDP) for resolver tests: answers from a
// table by query name, TXT records and records of other types, chosen
// response codes, or silence. Every query is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace qv::test {

struct DnsRecord {
  uint16_t type = 16;  // TXT
  std::string rdata;   // as it goes on the wire

  // A TXT record of these character-strings (each at most 255 bytes).
  static DnsRecord txt(std::vector<std::string> strings);
  // An A record ("192.0.2.1").
  static DnsRecord a(const std::string& address);
};

struct DnsAnswer {
  int rcode = 0;  // 0 NOERROR, 2 SERVFAIL, 3 NXDOMAIN, 5 REFUSED
  std::vector<DnsRecord> records;
  bool silent = false;  // never answer (a time-out)
};

class DnsServer {
 public:
  DnsServer();
  ~DnsServer();
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  // `name` without the final dot, any case. Names not in the table: NXDOMAIN.
  void set(const std::string& name, DnsAnswer answer);
  // Shorthand: one answer of TXT records, each a list of character-strings.
  void set_txt(const std::string& name, std::vector<std::vector<std::string>> records);

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Query names as asked (lower-cased, without the final dot), in order.
  std::vector<std::string> queries() const;
  size_t count(const std::string& name) const;
  void clear_queries();

 private:
  void receive();
  std::string respond(const std::string& query);

  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint peer_;
  char buf_[1500];
  uint16_t port_ = 0;
  mutable std::mutex m_;
  std::map<std::string, DnsAnswer> table_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

}  // namespace qv::test
