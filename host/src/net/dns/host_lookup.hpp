// The name lookup before an IMAP or SMTP connection: the system's own
// getaddrinfo (hosts file, DNS, whatever the system is set to use), run on
// a thread of its own that the caller can abandon. getaddrinfo cannot be
// interrupted, and Asio's resolver waits for it even when cancelled, so a
// resolver that never answers would hold the connect for its own retries
// (glibc: 5 s per try, two tries per name server) whatever the connect
// deadline said. Here a lookup that outlives its limit is left to finish
// alone and its late answer is dropped. Such threads are few at a time,
// and each share (lookup_share.hpp) has threads of its own: past
// `kMaxLookupThreads` of the person's own still running, one of theirs fails
// at once with `lookup_threads_exhausted` instead of starting another; past
// `kMaxStrangerLookupThreads` of strangers', one of theirs waits in line for
// a thread to come free (within its limit), so that a sender's domain that
// looks up fine is not refused for those that never answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "base/runtime/runtime.hpp"
#include "base/util/expected.hpp"
#include "net/dns/lookup_share.hpp"

namespace qv::net::dns {

inline constexpr int kMaxLookupThreads = 16;
inline constexpr int kMaxStrangerLookupThreads = 4;

// "too many name lookups are waiting for an answer"
boost::system::error_code lookup_threads_exhausted();

// The addresses of `host` for `port`, in the order getaddrinfo gives them.
// Failures carry Asio's resolver error codes (host_not_found and the like);
// a lookup still running (or still waiting in line) after `limit`, or
// cancelled, fails with timed_out.
Task<Expected<std::vector<boost::asio::ip::tcp::endpoint>, boost::system::error_code>> lookup_host(
    std::string host, uint16_t port, std::chrono::steady_clock::duration limit, LookupShare share = LookupShare::Own);

}  // namespace qv::net::dns
