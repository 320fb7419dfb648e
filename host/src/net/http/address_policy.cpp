/*
 * Classifies socket addresses as public or not and renders them as text. is_public_address copies
 * the sockaddr into its family's struct and tests the address bytes against non-public ranges, and
 * endpoint_text prints the same address with its port, in the form lists of admitted endpoints are
 * compared in.
 */
#include "net/http/address_policy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

namespace qv::net::http {

namespace {

bool public_v4(uint32_t a) {  // host byte order
  auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return !(in(0x00000000, 8) ||   // 0/8 "this network"
           in(0x0A000000, 8) ||   // 10/8
           in(0x64400000, 10) ||  // 100.64/10 shared address space
           in(0x7F000000, 8) ||   // 127/8
           in(0xA9FE0000, 16) ||  // 169.254/16
           in(0xAC100000, 12) ||  // 172.16/12
           in(0xC0A80000, 16) ||  // 192.168/16
           in(0xE0000000, 4) ||   // multicast
           in(0xF0000000, 4));    // reserved and broadcast
}

uint32_t v4_at(const uint8_t* b) {
  // Reads four network-order bytes into a host-order IPv4 value.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

bool public_v6(const uint8_t* b) {
  static const uint8_t zero[16] = {};
  static const uint8_t mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const uint8_t nat64_prefix[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  // Only the last byte tells :: from ::1, so the first fifteen are compared with zero.
  if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  if (std::memcmp(b, mapped_prefix, 12) == 0 || std::memcmp(b, nat64_prefix, 12) == 0) return public_v4(v4_at(b + 12));
  // Must follow the :: and ::1 test, since both also begin with twelve zero bytes.
  if (std::memcmp(b, zero, 12) == 0) return public_v4(v4_at(b + 12));  // deprecated IPv4-compatible
  if ((b[0] & 0xfe) == 0xfc) return false;                             // fc00::/7 unique local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;             // fe80::/10 link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;             // fec0::/10 old site-local
  if (b[0] == 0xff) return false;                                      // multicast
  return true;
}

}  // namespace

bool is_public_address(const sockaddr* addr) {
  if (!addr) return false;
  if (addr->sa_family == AF_INET) {
    sockaddr_in in;
    // Copying avoids reading through the sockaddr pointer as another type; the caller's buffer
    // must hold a whole sockaddr_in, and a whole sockaddr_in6 below.
    std::memcpy(&in, addr, sizeof in);
    return public_v4(ntohl(in.sin_addr.s_addr));
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof in6);
    return public_v6(in6.sin6_addr.s6_addr);
  }
  return false;  // Unix sockets and anything else
}

std::string endpoint_text(const sockaddr* addr) {
  // INET6_ADDRSTRLEN fits either family's text; a failed inet_ntop gives empty text, as an unknown
  // family does.
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr && addr->sa_family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof in);
    if (!inet_ntop(AF_INET, &in.sin_addr, buf, sizeof buf)) return {};
    return std::string(buf) + ":" + std::to_string(ntohs(in.sin_port));
  }
  if (addr && addr->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof in6);
    if (!inet_ntop(AF_INET6, &in6.sin6_addr, buf, sizeof buf)) return {};
    return "[" + std::string(buf) + "]:" + std::to_string(ntohs(in6.sin6_port));
  }
  return {};
}

}  // namespace qv::net::http
