/*
 * Answers DNS queries over UDP on a loopback port from a table keyed by lower-cased name, with the
 * io_context running on a background thread. The constructor binds the socket, queues the first
 * receive and then starts the thread. Each completed receive goes through respond(), which parses
 * the query, logs its name, builds the reply and leads to the next receive being queued. The table
 * and the query log are shared between the test thread and the io thread, so every access to them
 * takes the mutex.
 */
#include "support/dns_server.hpp"

#include <arpa/inet.h>

#include "base/util/text.hpp"

namespace qv::test {
namespace asio = boost::asio;
using asio::ip::udp;

namespace {
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xff);
}
uint16_t get16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}
}  // namespace

DnsRecord DnsRecord::txt(std::vector<std::string> strings) {
  DnsRecord r;
  r.type = 16;
  // Each character-string goes on the wire as a length byte followed by its bytes, so {"a","bc"}
  // becomes 1 'a' 2 'b' 'c'.
  for (auto& s : strings) {
    r.rdata += static_cast<char>(s.size());
    r.rdata += s.substr(0, 255);
  }
  return r;
}

DnsRecord DnsRecord::a(const std::string& address) {
  DnsRecord r;
  r.type = 1;
  in_addr in{};
  inet_pton(AF_INET, address.c_str(), &in);
  r.rdata.assign(reinterpret_cast<const char*>(&in), 4);
  return r;
}

DnsServer::DnsServer() : socket_(io_, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
  port_ = socket_.local_endpoint().port();
  // The first receive is queued before the thread starts, so io_.run() has work and does not
  // return at once.
  receive();
  thread_ = std::thread([this] { io_.run(); });
}

DnsServer::~DnsServer() {
  // Stopping io_ makes run() return on the io thread, which lets the join complete.
  io_.stop();
  thread_.join();
}

void DnsServer::set(const std::string& name, DnsAnswer answer) {
  std::lock_guard g(m_);
  // Keys are lower-cased, and respond() lower-cases the query name, so lookups match whatever case
  // either side used.
  table_[text::to_lower_ascii(name)] = std::move(answer);
}

void DnsServer::set_txt(const std::string& name, std::vector<std::vector<std::string>> records) {
  DnsAnswer a;
  for (auto& r : records) a.records.push_back(DnsRecord::txt(std::move(r)));
  set(name, std::move(a));
}

std::vector<std::string> DnsServer::queries() const {
  std::lock_guard g(m_);
  return queries_;
}

size_t DnsServer::count(const std::string& name) const {
  std::lock_guard g(m_);
  size_t n = 0;
  for (auto& q : queries_) n += q == text::to_lower_ascii(name);
  return n;
}

void DnsServer::clear_queries() {
  std::lock_guard g(m_);
  queries_.clear();
}

void DnsServer::receive() {
  socket_.async_receive_from(asio::buffer(buf_), peer_, [this](boost::system::error_code ec, size_t n) {
    // On an error, such as the cancellation when io_ stops, no further receive is queued and the
    // loop ends.
    if (ec) return;
    std::string reply = respond(std::string(buf_, n));
    if (!reply.empty()) {
      boost::system::error_code ignored;
      socket_.send_to(asio::buffer(reply), peer_, 0, ignored);
    }
    receive();
  });
}

// RFC 1035 4.1: header, one question (QNAME labels, QTYPE, QCLASS), answers
// whose NAME points back at the question (0xC00C).
std::string DnsServer::respond(const std::string& q) {
  // A message shorter than the 12-byte header, or whose question count is not 1, gets no reply at
  // all.
  if (q.size() < 12 || get16(q, 4) != 1) return {};
  size_t at = 12;
  std::string name;
  while (at < q.size() && q[at] != 0) {
    size_t len = static_cast<uint8_t>(q[at]);
    if (len > 63 || at + 1 + len > q.size()) return {};
    if (!name.empty()) name += '.';
    name += q.substr(at + 1, len);
    at += 1 + len;
  }
  // The root label plus QTYPE and QCLASS take 5 bytes from at, and question_end is the byte after
  // them.
  if (at + 5 > q.size()) return {};
  size_t question_end = at + 5;
  name = text::to_lower_ascii(name);
  DnsAnswer answer;
  {
    std::lock_guard g(m_);
    queries_.push_back(name);
    auto it = table_.find(name);
    if (it == table_.end())
      answer.rcode = 3;
    else
      answer = it->second;
  }
  // A silent answer sends nothing, so the client times out; the query is still logged above.
  if (answer.silent) return {};
  std::string r;
  put16(r, get16(q, 0));                                                            // id
  put16(r, static_cast<uint16_t>(0x8080 | (get16(q, 2) & 0x0100) | answer.rcode));  // QR, RD echoed, RA
  put16(r, 1);
  put16(r, static_cast<uint16_t>(answer.records.size()));
  put16(r, 0);
  put16(r, 0);
  // The question is copied from the query unchanged, which keeps it at offset 12, where the 0xC00C
  // name pointers below aim.
  r += q.substr(12, question_end - 12);
  for (auto& rec : answer.records) {
    put16(r, 0xC00C);
    put16(r, rec.type);
    put16(r, 1);  // IN
    // The 32-bit TTL is written as two halves, 0 and 60, so 60 seconds.
    put16(r, 0);
    put16(r, 60);  // TTL
    put16(r, static_cast<uint16_t>(rec.rdata.size()));
    r += rec.rdata;
  }
  return r;
}

}  // namespace qv::test
