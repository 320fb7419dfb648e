/*
 * Relays TCP connections from a loopback listener to an upstream port on one io thread, splitting
 * each direction into lines so that rules can act on them. accept_loop takes each connection and
 * applies the OnAccept mode; for Forward it starts run, which connects upstream and then drives
 * pump_client and pump_server side by side on one Conn. Either pump ending calls finish, which
 * closes both sockets and drops the Conn from conns. The rule lists, the transcript and the accept
 * counter sit behind the mutex, because public methods use them from the test's thread while the
 * pumps use them on the io thread. Public calls that touch connections or the gate are posted to
 * the io thread instead.
 */
#include "support/proxy.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include "base/runtime/co_spawn.hpp"

#include "base/util/text.hpp"

namespace qv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Awaiting with this returns the error code in a tuple instead of throwing, so every I/O step
// below checks ec or wec and breaks out to finish.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

namespace {

// Both sides are lowered to ASCII lowercase first, so "starttls" matches the client line "a1
// STARTTLS".
bool contains_ci(std::string_view hay, std::string_view needle) {
  return text::to_lower_ascii(hay).find(text::to_lower_ascii(needle)) != std::string::npos;
}
// Drops every trailing CR and LF, so "a1 OK\r\n" is recorded as "a1 OK".
std::string strip_eol(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

struct FaultProxy::Impl : std::enable_shared_from_this<FaultProxy::Impl> {
  // times counts the matches left. Each match lowers a positive count, 0 turns the rule off, and a
  // negative count never runs out.
  struct ClientRule {
    std::string match;
    Action action;
    std::string reply;
    int times;
  };
  // A rule is one of three kinds: with inject set, text is appended after the line; with a
  // non-empty from, the line is edited in place; otherwise text replaces the whole line.
  struct ServerRule {
    std::string match;
    std::string text;
    bool inject;
    int times;
    std::string from;  // an edit: the first `from` becomes `text`
  };
  // Both sockets of one relayed connection. The pumps and the conns map share it through
  // shared_ptr, so it lives while any of them still holds it.
  struct Conn {
    int id;
    tcp::socket client;
    tcp::socket server;
    // stalled makes pump_server drop what the server sends. raw makes both pumps relay bytes
    // without splitting lines. starttls_pending waits for the tagged answer to a STARTTLS line.
    bool stalled = false;
    bool raw = false;
    bool starttls_pending = false;
    bool closed = false;
    Conn(int i, tcp::socket c, tcp::socket s) : id(i), client(std::move(c)), server(std::move(s)) {}
    // Repeated calls return at once because of the closed flag, and errors from shutdown and close
    // are ignored through ec.
    void close() {
      if (closed) return;
      closed = true;
      boost::system::error_code ec;
      client.shutdown(tcp::socket::shutdown_both, ec);
      client.close(ec);
      server.shutdown(tcp::socket::shutdown_both, ec);
      server.close(ec);
    }
  };

  asio::io_context io;
  tcp::acceptor acceptor{io};
  uint16_t upstream;
  bool raw_mode;
  std::thread thread;

  mutable std::mutex m;
  OnAccept on_accept = OnAccept::Forward;
  std::vector<ClientRule> client_rules;
  std::vector<ServerRule> server_rules;
  std::vector<std::string> transcript;
  int accepted = 0;
  std::map<int, std::shared_ptr<Conn>> conns;  // io thread only
  // Held client lines wait on this timer, which never expires, until
  // `let_go` cancels their waits.
  asio::steady_timer gate{io, asio::steady_timer::time_point::max()};

  void record(std::string line) {
    std::lock_guard g(m);
    transcript.push_back(std::move(line));
  }

  asio::awaitable<void> accept_loop() {
    // self keeps Impl alive while the loop runs. The loop ends only when accepting fails, as it
    // does once the destructor closes the acceptor.
    auto self = shared_from_this();
    while (true) {
      auto [ec, sock] = co_await acceptor.async_accept(tuple_awaitable);
      if (ec) co_return;
      OnAccept mode;
      int id;
      {
        // The mode is read and the id assigned under the lock, so a set_on_accept from the test
        // thread applies from the next connection on. Ids count from 1.
        std::lock_guard g(m);
        mode = on_accept;
        id = ++accepted;
        transcript.push_back("-- open " + std::to_string(id));
      }
      if (mode == OnAccept::Close) {
        boost::system::error_code ig;
        sock.shutdown(tcp::socket::shutdown_both, ig);
        sock.close(ig);
        record("-- close " + std::to_string(id));
        continue;
      }
      // The server socket is created unconnected here, and run connects it. A Silent connection
      // sits in conns with no coroutine, so only drop_all or the destructor closes it.
      auto conn = std::make_shared<Conn>(id, std::move(sock), tcp::socket(io));
      conn->raw = raw_mode;
      conns[id] = conn;
      if (mode == OnAccept::Silent) continue;  // held open, never answered
      asio::co_spawn(io, run(conn), asio::detached);
    }
  }

  // A failed upstream connect closes the client as well. Otherwise pump_server runs detached while
  // this coroutine continues as pump_client.
  asio::awaitable<void> run(std::shared_ptr<Conn> c) {
    auto [ec] =
        co_await c->server.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), upstream), tuple_awaitable);
    if (ec) {
      finish(c);
      co_return;
    }
    asio::co_spawn(io, pump_server(c), asio::detached);
    co_await pump_client(c);
  }

  // Called from both pumps and from drop_all. The close line is recorded only on the first call,
  // since close sets closed.
  void finish(const std::shared_ptr<Conn>& c) {
    if (!c->closed) record("-- close " + std::to_string(c->id));
    c->close();
    conns.erase(c->id);
  }

  // Returns the text up to the first space, e.g. "a7" for "a7 NOOP\r\n"; a line with no space
  // yields all of it.
  static std::string tag_of(std::string_view line) {
    auto sp = line.find(' ');
    return std::string(line.substr(0, sp == std::string_view::npos ? line.size() : sp));
  }

  asio::awaitable<void> pump_client(std::shared_ptr<Conn> c) {
    std::string pending;
    char buf[16384];
    while (!c->closed) {
      auto [ec, n] = co_await c->client.async_read_some(asio::buffer(buf), tuple_awaitable);
      if (ec || n == 0) break;
      if (c->raw) {
        auto [wec, wn] = co_await asio::async_write(c->server, asio::buffer(buf, n), tuple_awaitable);
        if (wec) break;
        continue;
      }
      // Bytes are collected until a line end. Each complete line, CRLF included, is recorded,
      // matched and then forwarded, while a partial line waits for the next read.
      pending.append(buf, n);
      size_t pos;
      while ((pos = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, pos + 1);
        pending.erase(0, pos + 1);
        record("C: " + strip_eol(line));
        std::optional<ClientRule> hit;
        {
          std::lock_guard g(m);
          // Only the first rule that still has matches left applies. It is copied out so the lock
          // is not held across the awaits below.
          for (auto& r : client_rules) {
            if (r.times != 0 && contains_ci(line, r.match)) {
              if (r.times > 0) --r.times;
              hit = r;
              break;
            }
          }
        }
        if (hit && hit->action == Action::Close) {
          finish(c);
          co_return;
        }
        if (hit && hit->action == Action::Reply) {
          std::string reply = hit->reply;
          // Only the first "{tag}" is replaced. For the rule reply "{tag} NO busy" and the line
          // "a4 LIST ...", the client gets "a4 NO busy\r\n" and the server never sees the line.
          auto at = reply.find("{tag}");
          if (at != std::string::npos) reply.replace(at, 5, tag_of(line));
          record("S: " + reply);
          reply += "\r\n";
          auto [wec, wn] = co_await asio::async_write(c->client, asio::buffer(reply), tuple_awaitable);
          if (wec) break;
          continue;
        }
        if (hit && hit->action == Action::Hold) {
          (void)co_await gate.async_wait(tuple_awaitable);
          if (c->closed) break;
        }
        // The flag is set before the line goes out, so even the server's reply to this very line
        // is swallowed.
        if (hit && hit->action == Action::Stall) c->stalled = true;
        // Any client line containing STARTTLS arms the switch; pump_server decides on raw mode
        // from the server's answer.
        if (contains_ci(line, "STARTTLS")) c->starttls_pending = true;
        auto [wec, wn] = co_await asio::async_write(c->server, asio::buffer(line), tuple_awaitable);
        if (wec) break;
      }
      // Once pump_server has switched to raw mode, bytes left after the last line end are TLS data
      // and go out unsplit.
      if (c->raw && !pending.empty()) {
        auto [wec, wn] = co_await asio::async_write(c->server, asio::buffer(pending), tuple_awaitable);
        pending.clear();
        if (wec) break;
      }
    }
    finish(c);
  }

  asio::awaitable<void> pump_server(std::shared_ptr<Conn> c) {
    std::string pending;
    char buf[16384];
    while (!c->closed) {
      auto [ec, n] = co_await c->server.async_read_some(asio::buffer(buf), tuple_awaitable);
      if (ec || n == 0) break;
      // Reads continue while stalled, so the server's output is drained but nothing reaches the
      // client.
      if (c->stalled) continue;  // swallowed: the client waits in silence
      if (c->raw) {
        auto [wec, wn] = co_await asio::async_write(c->client, asio::buffer(buf, n), tuple_awaitable);
        if (wec) break;
        continue;
      }
      pending.append(buf, n);
      size_t pos;
      std::string out;
      // Each complete line passes through every matching server rule in turn, each working on the
      // line as the earlier ones left it. All lines of one read go to the client in a single
      // write.
      while ((pos = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, pos + 1);
        pending.erase(0, pos + 1);
        std::string inject;
        {
          std::lock_guard g(m);
          for (auto& r : server_rules) {
            if (r.times == 0 || !contains_ci(line, r.match)) continue;
            if (r.times > 0) --r.times;
            if (r.inject) {
              inject += r.text;
            } else if (!r.from.empty()) {
              // Only the first occurrence of from is replaced; when from does not occur, the line
              // passes unchanged.
              if (auto at = line.find(r.from); at != std::string::npos) line.replace(at, r.from.size(), r.text);
            } else {
              // Each placeholder is replaced once: "{line}" by the original line without its line
              // end, and "{tag}" by the text before the line's first space. The result gets a
              // CRLF.
              std::string rep = r.text;
              auto at = rep.find("{line}");
              if (at != std::string::npos) rep.replace(at, 6, strip_eol(line));
              at = rep.find("{tag}");
              if (at != std::string::npos) rep.replace(at, 5, line.substr(0, line.find(' ')));
              line = rep + "\r\n";
            }
          }
        }
        transcript_server(line);
        out += line;
        if (!inject.empty()) {
          transcript_server(inject);
          out += inject;
        }
        // A line longer than two bytes that does not start with '*' is taken as the tagged answer.
        // On OK, the rest of this read is already TLS, so it is sent on unsplit and later reads
        // are relayed raw. Any other answer only disarms the switch.
        if (c->starttls_pending && line.size() > 2 && line[0] != '*') {
          // The tagged reply to STARTTLS: from here on the bytes are TLS.
          c->starttls_pending = false;
          if (contains_ci(line, " OK")) {
            c->raw = true;
            out += pending;
            pending.clear();
          }
        }
      }
      if (!out.empty()) {
        auto [wec, wn] = co_await asio::async_write(c->client, asio::buffer(out), tuple_awaitable);
        if (wec) break;
      }
      // Above 4096 bytes without a line end, the buffer is flushed as it is, so rules only ever
      // see line-ended text.
      if (!pending.empty() && pending.size() > 4096) {
        // Literal data without line ends: pass it on as it comes.
        auto [wec, wn] = co_await asio::async_write(c->client, asio::buffer(pending), tuple_awaitable);
        pending.clear();
        if (wec) break;
      }
    }
    finish(c);
  }

  // Records each line of text as its own S: entry. The injected text "* 1 EXISTS\r\n* 2
  // EXISTS\r\n" gives two entries, and a final piece without a line end gives one more.
  void transcript_server(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      size_t end = nl == std::string::npos ? text.size() : nl + 1;
      record("S: " + strip_eol(std::string_view(text).substr(start, end - start)));
      start = end;
    }
  }
};

// Binding port 0 lets the system pick a free port, which is read back after listen. The io thread
// holds its own reference to Impl through the lambda.
FaultProxy::FaultProxy(uint16_t upstream_port, std::string listen_address, bool raw) : impl_(std::make_shared<Impl>()) {
  impl_->upstream = upstream_port;
  impl_->raw_mode = raw;
  tcp::endpoint ep(asio::ip::make_address(listen_address), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

FaultProxy::~FaultProxy() {
  // Closing everything ends every coroutine, so the loop runs out of work
  // and the frames (which hold the proxy's state) are freed.
  asio::post(impl_->io, [impl = impl_] {
    // This runs on the io thread, the only thread that touches conns.
    boost::system::error_code ec;
    impl->acceptor.close(ec);
    impl->gate.cancel();
    for (auto& [id, c] : impl->conns) c->close();
    impl->conns.clear();
  });
  // The join runs in an async task so it can be given five seconds. If the loop has not run out of
  // work by then, stop forces io.run to return.
  auto done = std::async(std::launch::async, [impl = impl_] { impl->thread.join(); });
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    impl_->io.stop();
    done.wait();
  }
}

// Applies to connections accepted from now on; open connections keep the mode they were accepted
// with.
void FaultProxy::set_on_accept(OnAccept a) {
  std::lock_guard g(impl_->m);
  impl_->on_accept = a;
}

// Rules are appended, so for a line that several client rules match, the earliest one with matches
// left wins.
void FaultProxy::on_client_line(std::string match, Action action, std::string reply, int times) {
  std::lock_guard g(impl_->m);
  impl_->client_rules.push_back({std::move(match), action, std::move(reply), times});
}

// A replacement rule has inject false and an empty from.
void FaultProxy::rewrite_server_line(std::string match, std::string replacement, int times) {
  std::lock_guard g(impl_->m);
  impl_->server_rules.push_back({std::move(match), std::move(replacement), false, times, ""});
}

// An empty from makes this the same as rewrite_server_line, since an edit is told apart only by a
// non-empty from.
void FaultProxy::edit_server_line(std::string match, std::string from, std::string to, int times) {
  std::lock_guard g(impl_->m);
  impl_->server_rules.push_back({std::move(match), std::move(to), false, times, std::move(from)});
}

void FaultProxy::inject_after_server_line(std::string match, std::string lines, int times) {
  std::lock_guard g(impl_->m);
  impl_->server_rules.push_back({std::move(match), std::move(lines), true, times, ""});
}

// A rule already copied out by pump_client still takes effect, and a line already held stays held.
void FaultProxy::clear_rules() {
  std::lock_guard g(impl_->m);
  impl_->client_rules.clear();
  impl_->server_rules.clear();
}

// Cancel ends only the waits pending now. A later Hold waits again, because the gate's expiry is
// still the maximum time point.
void FaultProxy::let_go() {
  asio::post(impl_->io, [impl = impl_] { impl->gate.cancel(); });
}

void FaultProxy::drop_all() {
  std::promise<void> done;
  auto f = done.get_future();
  // The map is copied first because finish erases from it. The caller blocks until every
  // connection is closed, which also keeps done alive for the lambda.
  asio::post(impl_->io, [impl = impl_, &done] {
    auto conns = impl->conns;
    for (auto& [id, c] : conns) impl->finish(c);
    done.set_value();
  });
  f.wait();
}

// Returns a copy, so the test can read it while the pumps keep recording.
std::vector<std::string> FaultProxy::transcript() const {
  std::lock_guard g(impl_->m);
  return impl_->transcript;
}

void FaultProxy::clear_transcript() {
  std::lock_guard g(impl_->m);
  impl_->transcript.clear();
}

// rfind at position 0 tests for the "C: " prefix, so only client entries count.
size_t FaultProxy::client_lines_with(std::string_view needle) const {
  std::lock_guard g(impl_->m);
  return static_cast<size_t>(
      std::count_if(impl_->transcript.begin(), impl_->transcript.end(),
                    [&](const std::string& l) { return l.rfind("C: ", 0) == 0 && contains_ci(l, needle); }));
}

// Counts every accepted connection, including Close and Silent ones.
int FaultProxy::connections_accepted() const {
  std::lock_guard g(impl_->m);
  return impl_->accepted;
}

}  // namespace qv::test
