// A fault-injecting TCP proxy for protocol tests: it sits between a client
// and a real server on loopback, records a transcript of the lines each side
// sends, and on request stays silent, closes connections, stalls replies,
// answers commands itself, rewrites server lines or injects extra ones.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::test {

class FaultProxy {
 public:
  enum class OnAccept {
    Forward,  // connect upstream and relay
    Silent,   // accept and never send anything
    Close,    // accept and close at once
  };
  enum class Action {
    Close,  // close both sides instead of forwarding the line
    Stall,  // forward the line, then stop relaying the server's replies
    Reply,  // answer the client with `reply` ("{tag}" becomes the line's tag); nothing is forwarded
    Hold,   // keep the line, and what the client sends after it, until `let_go()`
  };

  // `upstream_port` on 127.0.0.1. `raw`: relay bytes without looking at
  // lines (for TLS from the first byte).
  explicit FaultProxy(uint16_t upstream_port, std::string listen_address = "127.0.0.1", bool raw = false);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  uint16_t port() const { return port_; }

  void set_on_accept(OnAccept a);
  // When a client line contains `match` (ASCII case-insensitive): `action`,
  // `times` times (-1: always).
  void on_client_line(std::string match, Action action, std::string reply = "", int times = 1);
  // A server line containing `match` is replaced by `replacement` (whole
  // lines, CRLF added; "{line}" stands for the original line, "{tag}" for
  // its first word), `times` times.
  void rewrite_server_line(std::string match, std::string replacement, int times = 1);
  // In a server line containing `match`, the first `from` becomes `to`
  // (the rest of the line, and any literal after it, pass unchanged).
  void edit_server_line(std::string match, std::string from, std::string to, int times = 1);
  // After a server line containing `match`, these lines (each CRLF-ended)
  // are sent to the client too.
  void inject_after_server_line(std::string match, std::string lines, int times = 1);
  void clear_rules();
  // Forwards the lines `Action::Hold` holds now; a later match is held again.
  void let_go();

  // Closes every open connection (a server that dropped its clients).
  void drop_all();

  // "C: ..." / "S: ..." lines without line ends, and "-- open N" / "-- close N".
  std::vector<std::string> transcript() const;
  void clear_transcript();
  // Client lines containing `needle` (case-insensitive).
  size_t client_lines_with(std::string_view needle) const;
  int connections_accepted() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

}  // namespace qv::test
