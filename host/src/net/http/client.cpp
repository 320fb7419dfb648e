#include "net/http/client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "base/runtime/deadline.hpp"

#include "base/util/text.hpp"
#include "net/http/address_policy.hpp"
#include "net/http/route.hpp"
#include "net/socket_watch.hpp"

namespace qv::net::http {

using Outcome = Expected<Response, HttpError>;

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a connection's kernel buffer holds of a request not yet sent.
constexpr int kUnsentBytes = 64 * 1024;

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::iequals_ascii(s.substr(0, prefix.size()), prefix);
}

std::string_view strip_crlf(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A proxy written as "http://…", "https://…" or without a scheme (curl's
// default); not a SOCKS proxy, which opens no CONNECT tunnel.
bool is_http_proxy(std::string_view proxy) {
  const auto end = proxy.find("://");
  return end == std::string_view::npos || text::iequals_ascii(proxy.substr(0, end), "http") ||
         text::iequals_ascii(proxy.substr(0, end), "https");
}

bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:  // the SOCKS handshake failed
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Transfer;

// What every connection of one client is checked against.
struct ConnectPolicy {
  bool public_only = false;
  std::vector<std::string> admitted;  // endpoints let through all the same
};

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  explicit Impl(asio::any_io_executor ex) : strand(asio::make_strand(ex)), timer(strand), sockets(strand) {
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::socket_cb);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::timer_cb);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }

  static std::shared_ptr<Impl> create(asio::any_io_executor ex) {
    auto impl = std::make_shared<Impl>(std::move(ex));
    impl->sockets.notify(impl, [raw = impl.get()](int fd, SocketWatch::Ready ready) {
      raw->on_socket(fd, ready == SocketWatch::Ready::read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
    });
    return impl;
  }

  ~Impl() {
    closing = true;
    timer.cancel();
    // curl closes its sockets in the cleanup; Asio must have let go of them first.
    sockets.forget_all();
    curl_multi_cleanup(multi);
  }

  static int socket_cb(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Impl*>(userp);
    if (self->closing) return 0;
    if (what == CURL_POLL_REMOVE) {
      self->sockets.forget(fd);
      return 0;
    }
    return self->sockets.want(fd, what & CURL_POLL_IN, what & CURL_POLL_OUT) ? 0 : -1;
  }

  static int timer_cb(CURLM*, long ms, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    if (self->closing) return 0;
    self->timer.cancel();
    if (ms < 0) return 0;
    std::weak_ptr<Impl> weak = self->shared_from_this();
    self->timer.expires_after(std::chrono::milliseconds(ms));
    self->timer.async_wait([weak](boost::system::error_code ec) {
      auto self = weak.lock();
      if (!self || ec) return;
      self->on_socket(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  void on_socket(curl_socket_t fd, int ev) {
    int running = 0;
    curl_multi_socket_action(multi, fd, ev, &running);
    check_done();
  }

  void check_done();
  void start(std::shared_ptr<Transfer> t);
  // The silence watch of a transfer: wakes when its limit could have run
  // out, and ends the transfer when nothing moved for that long.
  void watch_silence(const std::shared_ptr<Transfer>& t, std::chrono::steady_clock::duration wait);
  void check_silence(const std::shared_ptr<Transfer>& t);
  // Starts the head limit of a transfer: once its body has gone out.
  void arm_head(const std::shared_ptr<Transfer>& t);
  // Ends a transfer whose head has not arrived within its head limit.
  void check_head(const std::shared_ptr<Transfer>& t);
  // Takes a transfer out of the multi handle and the active set (on its end).
  void retire(const std::shared_ptr<Transfer>& t);
  // Ends a running transfer early; nothing happens when it has ended.
  void cancel(const std::shared_ptr<Transfer>& t);

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  SocketWatch sockets;
  CURLM* multi = nullptr;
  bool closing = false;
  std::map<CURL*, std::shared_ptr<Transfer>> active;
  AddressCache addresses;
};

struct Transfer {
  std::shared_ptr<Client::Impl> impl;  // keeps the multi handle alive while running
  std::shared_ptr<const ConnectPolicy> policy;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* connect_to = nullptr;
  curl_slist* resolve = nullptr;
  Request req;
  std::string url;  // normalised request URL, for error texts
  Response resp;
  int head_status = 0;
  Headers head_fields;
  bool head_seen = false;
  bool follow = true;
  bool stopped = false;  // reading ended at `read_until`
  // The silence limit (zero: none), when a byte last moved, the byte counts
  // curl reported last, and the timer that checks.
  std::chrono::milliseconds silence{0};
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t seen_down = 0, seen_up = 0;
  std::unique_ptr<asio::steady_timer> silence_timer;
  std::unique_ptr<asio::steady_timer> head_timer;  // while the head is awaited
  // The bytes of body to send; the head limit starts once they have gone.
  curl_off_t upload_size = 0;
  bool head_armed = false;
  // A proxy carries the connection: its own addresses pass the address
  // check, which the target's passed before the transfer started.
  bool via_proxy = false;
  // The proxy is an HTTP proxy and the target speaks HTTPS: curl asks the
  // proxy for a tunnel (CONNECT) before anything goes to the target.
  bool tunnel = false;
  std::vector<std::string> proxy_endpoints;
  std::function<void(Outcome)> handler;
  asio::any_io_executor caller;  // where the awaiting task resumes

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
    if (connect_to) curl_slist_free_all(connect_to);
    if (resolve) curl_slist_free_all(resolve);
  }

  // Every connection curl opens comes through here, the first and those of
  // redirects alike, with the address it is about to connect to.
  static curl_socket_t open_socket(void* ud, curlsocktype, curl_sockaddr* a) {
    auto* t = static_cast<Transfer*>(ud);
    if (t->policy && t->policy->public_only && !is_public_address(&a->addr)) {
      std::string ep = endpoint_text(&a->addr);
      auto& ok = t->policy->admitted;
      auto& proxy = t->proxy_endpoints;
      const bool to_proxy = t->via_proxy && std::find(proxy.begin(), proxy.end(), ep) != proxy.end();
      if (!to_proxy && (ep.empty() || std::find(ok.begin(), ok.end(), ep) == ok.end())) return CURL_SOCKET_BAD;
    }
    curl_socket_t fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
    // curl counts a body as sent once the kernel has taken it, and the
    // kernel would take megabytes ahead of a slow uplink; keeping little
    // unsent in its buffer makes the end of an upload (where the head
    // limit starts) the time the bytes really left.
    if (fd != CURL_SOCKET_BAD && a->socktype == SOCK_STREAM)
      ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentBytes, sizeof kUnsentBytes);
    return fd;
  }

  void moved() { last_activity = std::chrono::steady_clock::now(); }

  // curl's progress report: any byte sent or received since the last one
  // counts as activity (an upload of a large body is no silence either).
  static int on_progress(void* ud, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(ud);
    if (dlnow != t->seen_down || ulnow != t->seen_up) {
      t->seen_down = dlnow;
      t->seen_up = ulnow;
      t->moved();
    }
    if (!t->head_armed && ulnow >= t->upload_size) {
      auto it = t->impl->active.find(t->easy);
      if (it != t->impl->active.end()) t->impl->arm_head(it->second);
    }
    return 0;
  }

  static size_t on_body(char* p, size_t n, size_t m, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    t->moved();
    t->finish_head();
    // Returning less than was given makes curl end the transfer.
    if (t->req.max_body && t->resp.body.size() + n * m > t->req.max_body) return 0;
    t->resp.body.append(p, n * m);
    if (t->req.read_until && t->resp.body.size() >= t->req.read_until) {
      t->stopped = true;
      return 0;
    }
    return n * m;
  }

  static size_t on_header(char* p, size_t n, size_t m, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    t->moved();
    std::string_view line = strip_crlf(std::string_view(p, n * m));
    if (starts_with_ci(line, "HTTP/")) {
      // A new status line: an interim or redirect response came before.
      auto sp = line.find(' ');
      t->head_status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      t->head_fields.clear();
    } else if (line.empty()) {
      bool interim = t->head_status >= 100 && t->head_status < 200;
      bool redirect = t->follow && t->head_status >= 300 && t->head_status < 400 &&
                      std::any_of(t->head_fields.begin(), t->head_fields.end(),
                                  [](auto& h) { return text::iequals_ascii(h.first, "location"); });
      if (!interim && !redirect) {
        t->finish_head();
        // A declared length over the cap ends the transfer before the body.
        if (t->req.max_body && t->declared_length() > t->req.max_body) return 0;
      }
    } else {
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        t->head_fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
    }
    return n * m;
  }

  // Hands the outcome to the awaiting task, on its own executor.
  void complete(Outcome out) {
    asio::post(caller, [h = std::move(handler), out = std::move(out)]() mutable { std::move(h)(std::move(out)); });
  }

  // The final head's Content-Length; 0 when absent or unreadable.
  uint64_t declared_length() const {
    auto v = resp.header("content-length");
    if (!v || v->empty() || v->size() > 19) return 0;
    uint64_t n = 0;
    for (char c : *v) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
  }

  void finish_head() {
    if (head_seen) return;
    head_seen = true;
    resp.status = head_status;
    resp.headers = head_fields;
    if (req.on_head) req.on_head(resp.status);
  }
};

namespace {
// What a finished (or ended) transfer answers: its response, the part of it
// that a `read_until` request read up to its mark, or the error for curl's
// result code.
Outcome outcome_of(Transfer& t, CURLcode code) {
  char* eff = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &eff);
  std::string where = eff ? normalise_url(eff) : t.url;
  long redirects = 0;
  curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);

  // Reading stopped at its mark on purpose. A body that ended short of its
  // declared end (its length, its last chunk), stalled or ran out of time
  // broke off: a failure, read limit or not.
  bool partial = code != CURLE_OK && t.stopped;
  Outcome out;
  if (code == CURLE_OK || partial) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (partial && status == 0) status = t.resp.status;
    t.head_status = static_cast<int>(status);
    t.finish_head();
    t.resp.status = static_cast<int>(status);
    t.resp.url = where;
    out = std::move(t.resp);
  } else {
    HttpError::Kind kind = HttpError::Kind::Request;
    switch (code) {
      case CURLE_URL_MALFORMAT:
        kind = HttpError::Kind::Builder;
        break;
      case CURLE_UNSUPPORTED_PROTOCOL:
        kind = redirects > 0 ? HttpError::Kind::Redirect : HttpError::Kind::Builder;
        break;
      case CURLE_TOO_MANY_REDIRECTS:
        kind = HttpError::Kind::Redirect;
        break;
      case CURLE_BAD_CONTENT_ENCODING:
        kind = HttpError::Kind::Decode;
        break;
      default:
        // Once the head is in, whatever breaks concerns the body.
        kind = t.head_seen ? HttpError::Kind::Body : HttpError::Kind::Request;
    }
    HttpError err{kind, kind == HttpError::Kind::Builder ? t.url : where, 0};
    // A tunnel the proxy refused (403, 407, 502…) or broke off before its
    // "2xx" led to no server: curl ends with a receive error, but nothing of
    // the request went beyond the proxy. A transfer on a connection kept
    // from before (no new connection) had its tunnel already.
    long connect_status = 0, connections = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connections);
    const bool no_tunnel = t.tunnel && connections > 0 && connect_status / 100 != 2;
    err.connect = is_connect_failure(code) || no_tunnel;
    err.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    // curl counts the bytes of a request's head as it sends them, the
    // CONNECT's own among them.
    long request_bytes = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &request_bytes);
    err.sent = !no_tunnel && (request_bytes > 0 || t.seen_up > 0 || t.head_seen);
    out = Outcome(unexpected(std::move(err)));
  }
  return out;
}
}  // namespace

namespace {

bool repeatable(const Request& r) {
  if (r.repeatable) return *r.repeatable;
  for (const char* m : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"})
    if (r.method == m) return true;
  return false;
}

bool admitted(const ConnectPolicy& policy, const asio::ip::tcp::endpoint& ep) {
  if (is_public_address(ep.data())) return true;
  return std::find(policy.admitted.begin(), policy.admitted.end(), endpoint_text(ep)) != policy.admitted.end();
}

HttpError lookup_failure(const Transfer& t, const boost::system::error_code& ec) {
  HttpError err{HttpError::Kind::Request, t.url, 0};
  err.connect = true;
  err.timed_out = ec == asio::error::timed_out;
  return err;
}

// Looks up the host the transfer connects to first (the proxy, or the
// target as the connect-to entries send it) and hands curl its addresses.
// Behind a proxy a client that takes public addresses only looks the target
// up as well: the proxy would reach whatever the name stands for.
Task<std::optional<HttpError>> route(std::shared_ptr<Transfer> t, const ClientOptions& options, AddressCache& cache,
                                     std::chrono::milliseconds limit) {
  auto target = url_host_port(t->req.url);
  if (!target) co_return std::nullopt;  // curl names the fault
  const auto scheme_end = t->req.url.find("://");
  const std::string scheme = scheme_end == std::string::npos ? "http" : t->req.url.substr(0, scheme_end);
  const std::string proxy = proxy_for(scheme, target->host);
  t->via_proxy = !proxy.empty();
  t->tunnel = t->via_proxy && text::iequals_ascii(scheme, "https") && is_http_proxy(proxy);
  std::optional<HostPort> first =
      t->via_proxy ? url_host_port(proxy, true) : connect_target(*target, options.connect_to);
  if (!first) co_return std::nullopt;

  const auto started = std::chrono::steady_clock::now();
  auto budget = [&]() -> std::chrono::steady_clock::duration {
    std::chrono::steady_clock::duration b = std::chrono::hours(24);
    if (limit.count() > 0) b = limit - (std::chrono::steady_clock::now() - started);
    if (t->silence.count() > 0) b = std::min<std::chrono::steady_clock::duration>(b, t->silence);
    return b;
  };
  auto found = co_await cache.lookup(*first, budget(), options.lookups);
  if (!found) co_return lookup_failure(*t, found.error());
  boost::system::error_code a_name;
  asio::ip::make_address(first->host, a_name);
  if (a_name) t->resolve = curl_slist_append(t->resolve, resolve_entry(*first, *found).c_str());
  if (!t->via_proxy) co_return std::nullopt;
  for (auto& ep : *found) t->proxy_endpoints.push_back(endpoint_text(ep));

  if (!t->policy || !t->policy->public_only) co_return std::nullopt;
  auto reached = co_await cache.lookup(connect_target(*target, options.connect_to), budget(), options.lookups);
  if (!reached) co_return lookup_failure(*t, reached.error());
  for (auto& ep : *reached) {
    if (admitted(*t->policy, ep)) continue;
    HttpError err{HttpError::Kind::Request, t->url, 0};
    err.connect = true;
    co_return err;
  }
  co_return std::nullopt;
}

}  // namespace

void Client::Impl::start(std::shared_ptr<Transfer> t) {
  active.emplace(t->easy, t);
  if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
    active.erase(t->easy);
    t->complete(unexpected(HttpError{HttpError::Kind::Builder, t->url, 0}));
    return;
  }
  if (t->silence.count() > 0) {
    t->silence_timer = std::make_unique<asio::steady_timer>(strand);
    t->moved();
    watch_silence(t, t->silence);
  }
  // A body's upload is bounded by the silence and whole-request limits; the
  // head limit is the server's time to answer, so it starts when the body
  // has gone (curl's progress report says when).
  if (t->upload_size == 0) arm_head(t);
}

void Client::Impl::arm_head(const std::shared_ptr<Transfer>& t) {
  if (t->head_armed) return;
  t->head_armed = true;
  if (t->req.head_timeout.count() <= 0 || t->head_seen) return;
  t->head_timer = std::make_unique<asio::steady_timer>(strand);
  t->head_timer->expires_after(t->req.head_timeout);
  std::weak_ptr<Transfer> weak = t;
  std::weak_ptr<Impl> self = shared_from_this();
  t->head_timer->async_wait([weak, self](boost::system::error_code ec) {
    if (ec) return;
    auto t = weak.lock();
    auto impl = self.lock();
    if (t && impl) impl->check_head(t);
  });
}

void Client::Impl::check_head(const std::shared_ptr<Transfer>& t) {
  auto it = active.find(t->easy);
  if (it == active.end() || it->second != t || t->head_seen) return;
  Outcome out = outcome_of(*t, CURLE_OPERATION_TIMEDOUT);
  retire(t);
  t->complete(std::move(out));
}

void Client::Impl::retire(const std::shared_ptr<Transfer>& t) {
  curl_multi_remove_handle(multi, t->easy);
  active.erase(t->easy);
  if (t->silence_timer) t->silence_timer->cancel();
  if (t->head_timer) t->head_timer->cancel();
}

void Client::Impl::cancel(const std::shared_ptr<Transfer>& t) {
  auto it = active.find(t->easy);
  if (it == active.end() || it->second != t) return;
  retire(t);
  t->complete(unexpected(HttpError{HttpError::Kind::Request, t->url, 0}));
}

void Client::Impl::watch_silence(const std::shared_ptr<Transfer>& t, std::chrono::steady_clock::duration wait) {
  std::weak_ptr<Transfer> weak = t;
  std::weak_ptr<Impl> self = shared_from_this();
  t->silence_timer->expires_after(wait);
  t->silence_timer->async_wait([weak, self](boost::system::error_code ec) {
    if (ec) return;
    auto t = weak.lock();
    auto impl = self.lock();
    if (t && impl) impl->check_silence(t);
  });
}

void Client::Impl::check_silence(const std::shared_ptr<Transfer>& t) {
  auto it = active.find(t->easy);
  if (it == active.end() || it->second != t) return;
  const auto quiet = std::chrono::steady_clock::now() - t->last_activity;
  if (quiet < t->silence) {
    watch_silence(t, t->silence - quiet);
    return;
  }
  // Answers as curl's own time-out would.
  Outcome out = outcome_of(*t, CURLE_OPERATION_TIMEDOUT);
  retire(t);
  t->complete(std::move(out));
}

void Client::Impl::check_done() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode code = msg->data.result;
    auto it = active.find(easy);
    if (it == active.end()) {
      curl_multi_remove_handle(multi, easy);
      continue;
    }
    auto t = it->second;
    retire(t);
    t->complete(outcome_of(*t, code));
  }
}

Client::Client(asio::any_io_executor ex, ClientOptions options)
    : options_(std::move(options)), impl_(Impl::create(std::move(ex))) {
  auto p = std::make_shared<ConnectPolicy>();
  p->public_only = options_.public_addresses_only;
  p->admitted = options_.admitted_endpoints;
  policy_ = std::move(p);
}

Client::~Client() = default;

std::shared_ptr<Client> Client::create(asio::any_io_executor ex, ClientOptions options) {
  global_init();
  return std::shared_ptr<Client>(new Client(std::move(ex), std::move(options)));
}

Task<Outcome> Client::send(Request request) {
  // The name lookup below suspends the send before it reads the options.
  auto self = shared_from_this();
  auto t = std::make_shared<Transfer>();
  t->impl = impl_;
  t->policy = std::static_pointer_cast<const ConnectPolicy>(policy_);
  t->caller = co_await asio::this_coro::executor;
  t->url = normalise_url(request.url);
  t->req = std::move(request);
  t->follow = options_.max_redirects != 0;
  const auto limit = t->req.timeout.count() > 0 ? t->req.timeout : options_.timeout;
  t->silence = t->req.silence.count() > 0 ? t->req.silence : options_.silence;

  // The addresses go to curl written out, so that it starts no lookup of
  // its own; the time they took counts against the request's limits.
  const auto started = std::chrono::steady_clock::now();
  auto routed = co_await route(t, options_, impl_->addresses, limit);
  if (routed) {
    Outcome out = unexpected(std::move(*routed));
    co_return out;
  }
  auto left = limit;
  if (limit.count() > 0) {
    left -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (left.count() <= 0) {
      HttpError err{HttpError::Kind::Request, t->url, 0};
      err.timed_out = true;
      Outcome out = unexpected(std::move(err));
      co_return out;
    }
  }

  CURL* e = curl_easy_init();
  t->easy = e;
  const char* schemes = options_.allow_http ? "http,https" : "https";
  curl_easy_setopt(e, CURLOPT_URL, t->req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, schemes);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, no_proxy_list().c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->follow ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // Should curl still look a name up itself (a redirect to another host),
  // taking the transfer out does not wait for its resolver thread.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  if (t->resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, t->resolve);
  // Behind a proxy the answer to CONNECT is no answer of the server's: the
  // head, its status and Retry-After are the origin's alone.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // curl sends a request again by itself when a kept-alive connection it
  // reused closes before any answer, although the server may have read and
  // carried it out; a request that must not go twice gets a new connection.
  if (!repeatable(t->req)) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  // The time limit is not curl's: the transfer races it below. The silence
  // and head limits are watched on the client's strand (Impl::start).
  if (t->silence.count() > 0 || t->req.head_timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  }
  if (!options_.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Transfer::open_socket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.get());
  for (auto& c : options_.connect_to) t->connect_to = curl_slist_append(t->connect_to, c.c_str());
  if (t->connect_to) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t->connect_to);
  if (options_.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file->c_str());

  const std::string& m = t->req.method;
  if (m == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    if (m == "POST" || !t->req.body.empty()) {
      t->upload_size = static_cast<curl_off_t>(t->req.body.size());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->req.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->req.body.data());
    }
  }
  for (auto& [k, v] : t->req.headers) t->header_list = curl_slist_append(t->header_list, (k + ": " + v).c_str());
  // No "Expect: 100-continue" round trip before bodies.
  t->header_list = curl_slist_append(t->header_list, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

  // The initiation is a named object and the result a named local: GCC 12
  // destroys temporaries of a `co_return co_await` expression twice.
  auto initiation = [impl = impl_, t](auto handler) mutable {
    // A cancelled wait (for example the losing side of `a || b`) ends the
    // transfer instead of leaving it to run to its time limit.
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      std::weak_ptr<Transfer> weak = t;
      slot.assign([impl, weak](asio::cancellation_type) {
        asio::dispatch(impl->strand, [impl, weak] {
          if (auto t = weak.lock()) impl->cancel(t);
        });
      });
    }
    // The awaiting task's handler is move-only; std::function wants a copy.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    t->handler = [shared](Outcome o) { std::move (*shared)(std::move(o)); };
    asio::dispatch(impl->strand, [impl, t]() mutable { impl->start(std::move(t)); });
  };
  if (left.count() <= 0) {
    t.reset();
    Outcome out = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(std::move(initiation),
                                                                                               asio::use_awaitable);
    co_return out;
  }
  // The one timeout mechanism: the transfer races its limit, and when the
  // limit wins the transfer is cancelled (the slot above) and answers as
  // curl's own time-out would.
  auto raced = co_await with_deadline(
      asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(std::move(initiation), asio::use_awaitable),
      left);
  if (raced) {
    Outcome out = std::move(*raced);
    co_return out;
  }
  Outcome out = outcome_of(*t, CURLE_OPERATION_TIMEDOUT);
  co_return out;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (auto& [k, v] : headers)
    if (text::iequals_ascii(k, name)) return v;
  return std::nullopt;
}

std::string normalise_url(const std::string& url) {
  global_init();
  CURLU* h = curl_url();
  std::string out = url;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(h, CURLUPART_URL, &s, 0) == CURLUE_OK && s) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(h);
  return out;
}

}  // namespace qv::net::http
