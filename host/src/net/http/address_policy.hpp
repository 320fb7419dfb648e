// Which peer addresses a client that fetches from outside-chosen URLs may
// connect to. A logo or icon URL comes from a sender's DNS records and web
// pages; without this check it could point the client at the user's own
// machine or local network (RFC 1918 routers, link-local metadata services).
#pragma once

#include <string>
#include <string_view>

struct sockaddr;

namespace qv::net::http {

// True for addresses reachable on the public Internet as far as a connect
// can tell: not unspecified (0.0.0.0 and :: reach the local host on Linux),
// loopback (127/8, ::1), private (10/8, 172.16/12, 192.168/16, fc00::/7),
// link-local (169.254/16, fe80::/10) or shared (100.64/10); IPv4-mapped and
// NAT64 (64:ff9b::/96) IPv6 forms are judged by the IPv4 address they carry.
bool is_public_address(const sockaddr* addr);

// "127.0.0.1:4431" or "[::1]:4431" for an IPv4 or IPv6 socket address; "" otherwise.
std::string endpoint_text(const sockaddr* addr);

}  // namespace qv::net::http
