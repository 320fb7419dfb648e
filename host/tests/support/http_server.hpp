// A tiny HTTP/1.1 server on loopback for tests: scripted answers by method
// and path (or one handler for everything), every request recorded. One
// request per connection, each answer closing it, unless the server keeps
// connections alive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace qv::test {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any case), or "".
  std::string header(std::string_view name) const;
  // The decoded form fields of an x-www-form-urlencoded body, in order.
  std::vector<std::pair<std::string, std::string>> form() const;
  std::map<std::string, std::string> form_map() const;
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the answer is written
  bool hang = false;                   // never answer; hold the connection open
  bool drop = false;                   // close without any answer
  bool reset = false;                  // abort the connection (RST) without any answer
  std::string raw;                     // when set, written as is instead
  // A slow link: the head at once, then the body in pieces of `chunk`
  // bytes, `gap` apart (0: the body in one piece).
  size_t chunk = 0;
  std::chrono::milliseconds gap{0};
  // A head that trickles: before its own header fields, this many filler
  // fields ("X-Wait: n"), one every `gap` (a gateway that keeps the head
  // open without ever falling silent).
  size_t head_trickle = 0;
  // After this many body bytes the server goes silent for good, holding
  // the connection open (npos: never).
  size_t stall_at = std::string::npos;
  // Called once the answer has been written, dropped or given up on.
  std::function<void()> done;

  static HttpReply json(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
  }
  static HttpReply text(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain"}};
    r.body = std::move(body);
    return r;
  }
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Answers requests whose method and path match; later routes win.
  void route(std::string method, std::string path, Handler h);
  void route(std::string method, std::string path, HttpReply fixed);
  // Answers everything that no route matches (default: 404).
  void fallback(Handler h);
  // Answers without "Connection: close" and reads the next request on the
  // same connection, as servers with kept-alive connections do.
  void keep_alive(bool on);
  // Reads request bodies `chunk` bytes every `gap`, through a small
  // receive window, so that a client's upload of a large body takes time
  // (a slow uplink) while bytes keep moving.
  void read_slowly(size_t chunk, std::chrono::milliseconds gap);
  // Connections accepted so far.
  size_t connections() const;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string base_url() const;

  std::vector<HttpRequest> requests() const;
  size_t count(std::string_view path) const;

 private:
  void accept_loop();
  HttpReply answer(const HttpRequest& req);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  mutable std::mutex m_;
  std::vector<std::tuple<std::string, std::string, Handler>> routes_;
  Handler fallback_;
  std::vector<HttpRequest> requests_;
  bool keep_alive_ = false;
  size_t read_chunk_ = 0;
  std::chrono::milliseconds read_gap_{0};
  size_t connections_ = 0;
  std::thread thread_;
};

}  // namespace qv::test
