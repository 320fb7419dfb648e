/*
 * Plays a scripted server conversation as a byte stream. The script's lines are parsed into a
 * deque of steps. read_some hands out server bytes, end of stream or an endless wait from the
 * front step. write_all matches client bytes against client steps, buffering partial lines in the
 * shared Script. Any deviation is recorded and ends the stream, after which reads answer eof and
 * writes answer broken_pipe.
 */
#include "support/scripted_stream.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace qv::test {

namespace asio = boost::asio;

// Only the four prefixes and the two bare words are accepted; anything else throws before the
// stream exists. "S: " and "C: " append CRLF, "S| " keeps the text byte for byte.
Script::Script(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    using K = Step::Kind;
    if (line == "EOF")
      steps.push_back({K::Eof, {}});
    else if (line == "STALL")
      steps.push_back({K::Stall, {}});
    else if (line.rfind("S: ", 0) == 0)
      steps.push_back({K::Server, line.substr(3) + "\r\n"});
    else if (line.rfind("S| ", 0) == 0)
      steps.push_back({K::Server, line.substr(3)});
    else if (line.rfind("C: ", 0) == 0)
      steps.push_back({K::Client, line.substr(3) + "\r\n"});
    else
      throw std::invalid_argument("script line without a known prefix: " + line);
  }
}

std::string Script::describe() const {
  std::string out;
  // Failures come first, then client bytes no step has matched, then each step still queued, so an
  // empty result matches finished().
  for (const auto& f : failures) out += "failure: " + f + "\n";
  if (!written.empty()) out += "unmatched client bytes: " + written + "\n";
  for (const auto& s : steps) {
    switch (s.kind) {
      case Step::Kind::Server:
        out += "left: S " + s.bytes;
        break;
      case Step::Kind::Client:
        out += "left: C " + s.bytes;
        break;
      case Step::Kind::Eof:
        out += "left: EOF\n";
        break;
      case Step::Kind::Stall:
        out += "left: STALL\n";
        break;
    }
  }
  return out;
}

ScriptedStream::ScriptedStream(asio::any_io_executor ex, std::shared_ptr<Script> script)
    : strand_(asio::make_strand(ex)), script_(std::move(script)) {}

void ScriptedStream::fail(std::string why) {
  script_->failures.push_back(std::move(why));
  ended_ = true;
}

Task<std::pair<net::error_code, size_t>> ScriptedStream::read_some(char* data, size_t size) {
  using K = Script::Step::Kind;
  auto& steps = script_->steps;
  if (!ended_ && !script_->written.empty()) fail("read while the client's write is incomplete: " + script_->written);
  if (!ended_ && steps.empty()) fail("read past the end of the script");
  if (!ended_ && steps.front().kind == K::Client)
    fail("read while the script waits for the client to write " + steps.front().bytes);
  // After any failure, and after a played EOF, every further read answers eof with zero bytes.
  if (ended_) co_return std::pair{net::error_code(asio::error::eof), size_t{0}};
  auto& step = steps.front();
  if (step.kind == K::Eof) {
    steps.pop_front();
    ended_ = true;
    co_return std::pair{net::error_code(asio::error::eof), size_t{0}};
  }
  if (step.kind == K::Stall) {
    // Silent until the reader gives up (its deadline cancels this wait).
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    stalling_ = true;
    // No step is popped before waiting, so a STALL stays at the front while the read is suspended.
    auto [ec] = co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
    // The silence lasts for this one read; the script goes on after it
    // (unless a write already moved past it).
    if (stalling_ && !steps.empty() && steps.front().kind == K::Stall) steps.pop_front();
    stalling_ = false;
    co_return std::pair{ec ? ec : net::error_code(asio::error::operation_aborted), size_t{0}};
  }
  // A reader's buffer smaller than the step splits it: with size 4 and "* OK\r\n", the first read
  // gets "* OK" and leaves "\r\n", and the second read gets 2 bytes and pops the step.
  size_t n = std::min(size, step.bytes.size());
  std::memcpy(data, step.bytes.data(), n);
  step.bytes.erase(0, n);
  if (step.bytes.empty()) steps.pop_front();
  co_return std::pair{net::error_code{}, n};
}

Task<net::error_code> ScriptedStream::write_all(std::string_view bytes) {
  using K = Script::Step::Kind;
  // Once the stream has ended, writes are refused without being recorded.
  if (ended_) co_return net::error_code(asio::error::broken_pipe);
  auto& w = script_->written;
  w.append(bytes);
  auto& steps = script_->steps;
  // A client that writes has given up on the stalled read, whether or not
  // the cancelled wait has come back yet.
  if (stalling_ && !steps.empty() && steps.front().kind == K::Stall) {
    steps.pop_front();
    stalling_ = false;
  }
  // One write may complete several client steps in turn; the loop consumes each full match and
  // moves on to the next.
  while (!w.empty()) {
    if (steps.empty() || steps.front().kind != K::Client) {
      fail("client wrote " + w + " where the script has " +
           (steps.empty() ? std::string("nothing") : "server step " + steps.front().bytes));
      co_return net::error_code(asio::error::broken_pipe);
    }
    const std::string& want = steps.front().bytes;
    size_t n = std::min(want.size(), w.size());
    // Only the overlapping prefix is compared. "A1 LOG" against "A1 LOGIN x\r\n" matches on 6
    // bytes and waits for the rest, while "A1 LIST" fails at once.
    if (w.compare(0, n, want, 0, n) != 0) {
      fail("client wrote " + w + " where the script expects " + want);
      co_return net::error_code(asio::error::broken_pipe);
    }
    if (n < want.size()) break;  // the rest of the line comes in a later write
    w.erase(0, n);
    steps.pop_front();
  }
  co_return net::error_code{};
}

}  // namespace qv::test
