// A DNS TXT resolver on c-ares, driven on Asio: every call into the c-ares
// channel runs on the resolver's own strand, sockets are watched by Asio and
// c-ares's retransmission timer is an Asio timer. Short time-outs: a lookup
// that gets no answer gives up after `timeout` x `tries` per server.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "base/util/expected.hpp"

namespace qv::net::dns {

struct DnsError {
  enum class Kind {
    Init,           // the channel could not be built (settings unreadable, bad server list)
    BadName,        // a name the resolver refuses
    NotFound,       // NXDOMAIN
    NoData,         // the name exists but has no record of the type
    ServerFailure,  // SERVFAIL, REFUSED, a malformed or truncated answer
    Timeout,
    Other,
  };
  Kind kind = Kind::Other;
  std::string detail;  // c-ares's own description

  // "DNS lookup timed out" and the like, with the detail when there is one.
  std::string text() const;
};

// One TXT record: its character-strings, raw bytes, in record order.
struct TxtRecord {
  std::vector<std::string> strings;
};

struct ResolverOptions {
  // Per attempt, and the attempts per server.
  std::chrono::milliseconds timeout{1500};
  int tries = 2;
  // "127.0.0.1:5353"-style servers to ask instead of the system's
  // (/etc/resolv.conf). Only tests construct a resolver with servers of
  // their own.
  std::vector<std::string> servers;
};

class TxtResolver : public std::enable_shared_from_this<TxtResolver> {
 public:
  // Reads the system's DNS settings (unless servers are given) and builds the channel.
  static Expected<std::shared_ptr<TxtResolver>, DnsError> create(asio::any_io_executor ex,
                                                                 ResolverOptions options = {});
  ~TxtResolver();

  // The TXT records of `name`, in answer order; records of other types are
  // left out. The name is taken as absolute: no search-list domain is ever
  // appended (a final "." is allowed). No records is an error (NoData).
  // Any number of lookups may run at once.
  Task<Expected<std::vector<TxtRecord>, DnsError>> txt(std::string name);

  struct Impl;

 private:
  explicit TxtResolver(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::net::dns
