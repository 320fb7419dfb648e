// The TCP stream's reads and writes that never wait, over a loopback
// connection whose other end the test drives with plain blocking calls.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <string>

#include "net/stream.hpp"

namespace qv::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Loopback {
  asio::io_context io;
  tcp::socket peer{io};
  std::unique_ptr<net::TcpStream> stream;

  Loopback() {
    tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(peer);
    stream = std::make_unique<net::TcpStream>(std::move(client));
  }

  // Reads until `want` bytes came, through the stream's non-waiting read
  // only (the peer's bytes are on their way over loopback).
  std::string take(size_t want) {
    std::string out;
    char buf[4096];
    while (out.size() < want) {
      auto r = stream->try_read_some(buf, sizeof buf);
      if (!r) continue;
      EXPECT_FALSE(r->first) << r->first.message();
      if (r->first) break;
      out.append(buf, r->second);
    }
    return out;
  }
};

TEST(TcpStreamReady, NothingReceivedIsNoAnswer) {
  Loopback l;
  char buf[16];
  EXPECT_FALSE(l.stream->try_read_some(buf, sizeof buf).has_value());
}

TEST(TcpStreamReady, ReceivedBytesAreTakenAsTheyCame) {
  Loopback l;
  const std::string sent = "* OK ready\r\n" + std::string(100'000, 'x');
  asio::write(l.peer, asio::buffer(sent));
  EXPECT_EQ(l.take(sent.size()), sent);
  char buf[16];
  EXPECT_FALSE(l.stream->try_read_some(buf, sizeof buf).has_value());  // and nothing more
}

TEST(TcpStreamReady, ClosedByThePeerIsTheEndOfTheStream) {
  Loopback l;
  asio::write(l.peer, asio::buffer(std::string("BYE\r\n")));
  l.peer.close();
  EXPECT_EQ(l.take(5), "BYE\r\n");
  char buf[16];
  std::optional<std::pair<net::error_code, size_t>> r;
  while (!(r = l.stream->try_read_some(buf, sizeof buf))) {}
  EXPECT_EQ(r->first, asio::error::eof);
  EXPECT_EQ(r->second, 0u);
}

TEST(TcpStreamReady, WriteGoesOutAtOnceAndTheRestIsLeft) {
  Loopback l;
  auto [ec, n] = l.stream->try_write_some("A1 NOOP\r\n");
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(n, 9u);
  std::string got(9, '\0');
  asio::read(l.peer, asio::buffer(got));
  EXPECT_EQ(got, "A1 NOOP\r\n");
  // With nobody reading, the socket's buffers fill: the write takes what
  // fits and answers how much, never an error and never a wait.
  const std::string big(16 << 20, 'y');
  auto [ec2, n2] = l.stream->try_write_some(big);
  EXPECT_FALSE(ec2) << ec2.message();
  EXPECT_LT(n2, big.size());
}

TEST(TcpStreamReady, AClosedStreamAnswersNothing) {
  Loopback l;
  l.stream->close();
  char buf[16];
  EXPECT_FALSE(l.stream->try_read_some(buf, sizeof buf).has_value());
  EXPECT_EQ(l.stream->try_write_some("x").second, 0u);
}

}  // namespace
}  // namespace qv::test
