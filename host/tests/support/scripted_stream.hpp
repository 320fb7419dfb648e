// A byte stream that plays the server's side of a conversation from a
// script, so a protocol engine can be driven through its edge cases without
// a server: each step is bytes the server sends (delivered by one read, or
// by several when the reader's buffer is smaller), bytes the client must
// write, the end of the stream, or a server that stays silent until the
// read is cancelled.
//
// Script lines, in order:
//   "S: text"   the server sends text followed by CRLF
//   "S| text"   the server sends exactly text (to split a response across reads)
//   "C: text"   the client must write text followed by CRLF
//   "EOF"       the server closes the connection
//   "STALL"     the server stays silent: the next read waits until it is
//               cancelled (a deadline), and the script goes on after it
// A deviation (a write that differs, a read while the script waits for the
// client, anything past the end) is recorded in `failures` and ends the
// stream, so the engine sees a closed connection and the test sees why.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include "base/runtime/co_spawn.hpp"

#include "net/imap/session.hpp"
#include "net/stream.hpp"

namespace qv::test {

struct Script {
  struct Step {
    enum class Kind { Server, Client, Eof, Stall } kind;
    std::string bytes;
  };
  explicit Script(const std::vector<std::string>& lines);

  std::deque<Step> steps;
  std::vector<std::string> failures;
  std::string written;  // client bytes not yet matched against a step
  bool closed = false;  // the client closed the stream

  // Every step was played and nothing deviated.
  bool finished() const { return steps.empty() && failures.empty() && written.empty(); }
  // The steps left and the failures, for a test's failure message.
  std::string describe() const;
};

class ScriptedStream final : public net::ByteStream {
 public:
  ScriptedStream(boost::asio::any_io_executor ex, std::shared_ptr<Script> script);
  Task<std::pair<net::error_code, size_t>> read_some(char* data, size_t size) override;
  Task<net::error_code> write_all(std::string_view bytes) override;
  boost::asio::any_io_executor executor() override { return strand_; }
  bool is_tls() const override { return false; }
  void close() override { script_->closed = true; }

 private:
  void fail(std::string why);

  boost::asio::any_io_executor strand_;
  std::shared_ptr<Script> script_;
  bool ended_ = false;
  // A read waits out a STALL step: the reader may give up and write its
  // next command before that wait has come back.
  bool stalling_ = false;
};

// An IMAP session over a scripted stream, run on a private single-threaded
// loop; what the session logs is kept in `logged`.
struct ScriptedSession {
  explicit ScriptedSession(const std::vector<std::string>& lines, net::imap::SessionOptions options = {})
      : script(std::make_shared<Script>(lines)) {
    options.log = [this](std::string_view line) { logged.emplace_back(line); };
    session = std::make_unique<net::imap::Session>(std::make_unique<ScriptedStream>(io.get_executor(), script),
                                                   std::move(options), broken);
  }

  // Runs one task of the session to its end.
  template <class T>
  T run(Task<T> task) {
    std::optional<T> out;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
      failure = e;
      if (!e) out.emplace(std::move(v));
    });
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
  }

  boost::asio::io_context io;
  std::shared_ptr<Script> script;
  net::imap::BrokenFlag broken = net::imap::new_broken_flag();
  std::vector<std::string> logged;
  std::unique_ptr<net::imap::Session> session;
};

}  // namespace qv::test
