/*
 * Resolves DNS TXT records through a c-ares channel that Asio drives. TxtResolver::create
 * initialises the library once, builds an Impl whose strand, timer and socket watch serve the
 * channel, then applies the options. Each txt call dispatches an ares_query onto the strand with a
 * heap Pending that holds the caller's executor and handler. Socket readiness and timer expiry
 * both feed ares_process_fd and then ask c-ares again for its next timeout. on_answer turns the
 * raw answer into TxtRecords or a DnsError and posts it to the caller's executor, so the awaiting
 * task resumes there rather than on the resolver's strand.
 */
#include "net/dns/txt_resolver.hpp"

#include <ares.h>
#include <arpa/nameser.h>

#include <mutex>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "net/socket_watch.hpp"

namespace qv::net::dns {

using Outcome = Expected<std::vector<TxtRecord>, DnsError>;

namespace {

// detail always carries c-ares's text for the exact status, so even the catch-all Other keeps the
// specific reason.
DnsError error_of(int status) {
  DnsError e;
  e.detail = ares_strerror(status);
  switch (status) {
    case ARES_EBADNAME:
      e.kind = DnsError::Kind::BadName;
      break;
    case ARES_ENOTFOUND:
      e.kind = DnsError::Kind::NotFound;
      break;
    case ARES_ENODATA:
      e.kind = DnsError::Kind::NoData;
      break;
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
    case ARES_EFORMERR:
    case ARES_EBADRESP:
    // What c-ares answers when every server said SERVFAIL or REFUSED.
    case ARES_ECONNREFUSED:
      e.kind = DnsError::Kind::ServerFailure;
      break;
    case ARES_ETIMEOUT:
      e.kind = DnsError::Kind::Timeout;
      break;
    default:
      e.kind = DnsError::Kind::Other;
  }
  return e;
}

// ares_library_init must run before any channel is built; call_once runs it a single time even
// when several creates race.
void library_init() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

}  // namespace

// The kind picks a fixed phrase and a non-empty detail follows a colon, e.g. NotFound with detail
// D gives "name does not exist: D".
std::string DnsError::text() const {
  std::string s;
  switch (kind) {
    case Kind::Init:
      s = "resolver could not be set up";
      break;
    case Kind::BadName:
      s = "name refused";
      break;
    case Kind::NotFound:
      s = "name does not exist";
      break;
    case Kind::NoData:
      s = "no records";
      break;
    case Kind::ServerFailure:
      s = "server failure";
      break;
    case Kind::Timeout:
      s = "lookup timed out";
      break;
    case Kind::Other:
      s = "lookup failed";
      break;
  }
  if (!detail.empty()) s += ": " + detail;
  return s;
}

struct TxtResolver::Impl : std::enable_shared_from_this<TxtResolver::Impl> {
  // The timer and socket watch are bound to the strand, so their callbacks into the channel run
  // there, like the queries txt dispatches.
  explicit Impl(asio::any_io_executor ex) : strand(asio::make_strand(ex)), timer(strand), sockets(strand) {}

  static std::shared_ptr<Impl> create(asio::any_io_executor ex) {
    auto impl = std::make_shared<Impl>(std::move(ex));
    impl->sockets.notify(impl, [raw = impl.get()](int fd, SocketWatch::Ready ready) {
      bool read = ready == SocketWatch::Ready::read;
      // A readable socket goes in as the read fd with ARES_SOCKET_BAD for write, and the reverse
      // for a writable one; the timer is then recomputed because processing can change c-ares's
      // schedule.
      ares_process_fd(raw->channel, read ? fd : ARES_SOCKET_BAD, read ? ARES_SOCKET_BAD : fd);
      raw->reset_timer();
    });
    return impl;
  }

  ~Impl() {
    // closing makes sock_state ignore the socket reports c-ares makes while ares_destroy closes
    // its sockets.
    closing = true;
    timer.cancel();
    // c-ares closes its sockets when the channel goes; Asio lets go of them first.
    sockets.forget_all();
    // channel is null when ares_init_options failed in create.
    if (channel) ares_destroy(channel);
  }

  // c-ares reports each socket with the readiness it wants; data is the Impl pointer set in
  // create.
  static void sock_state(void* data, ares_socket_t fd, int readable, int writable) {
    auto* self = static_cast<Impl*>(data);
    if (self->closing) return;
    self->sockets.want(fd, readable, writable);
  }

  // c-ares keeps its own retransmission and time-out schedule; it is asked
  // after every step when it next needs to run.
  void reset_timer() {
    timeval tv{};
    // ares_timeout returns null when no query is pending, and the timer then stops; otherwise tv
    // is the wait until c-ares's next retry or give-up.
    if (!ares_timeout(channel, nullptr, &tv)) {
      timer.cancel();
      return;
    }
    auto wait = std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
    timer.expires_after(wait);
    // The wait holds only a weak reference, so a pending timer does not keep a dropped resolver
    // alive; re-arming or the destructor cancels it, which sets ec.
    std::weak_ptr<Impl> weak = shared_from_this();
    timer.async_wait([weak](boost::system::error_code ec) {
      auto self = weak.lock();
      if (!self || ec) return;
      // With both sockets bad, c-ares only handles its expired timeouts and retries.
      ares_process_fd(self->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      self->reset_timer();
    });
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  SocketWatch sockets;
  ares_channel channel = nullptr;
  bool closing = false;
};

namespace {

// One lookup in flight: c-ares's callback argument.
struct Pending {
  std::shared_ptr<TxtResolver::Impl> impl;  // the channel outlives its queries
  // Called once, from on_answer, which posts the outcome to caller.
  std::function<void(Outcome)> handler;
  asio::any_io_executor caller;
};

Outcome read_answer(int status, unsigned char* abuf, int alen) {
  if (status != ARES_SUCCESS) return unexpected(error_of(status));
  ares_txt_ext* list = nullptr;
  int rc = ares_parse_txt_reply_ext(abuf, alen, &list);
  if (rc != ARES_SUCCESS) return unexpected(error_of(rc));
  // c-ares hands one entry per character-string; `record_start` marks the
  // first string of each record.
  std::vector<TxtRecord> out;
  // Entries A (start), B, C (start) become records [A, B] and [C].
  for (ares_txt_ext* p = list; p; p = p->next) {
    // out.empty() also opens a record for a first entry that is not marked as a start.
    if (p->record_start || out.empty()) out.emplace_back();
    out.back().strings.emplace_back(reinterpret_cast<const char*>(p->txt), p->length);
  }
  ares_free_data(list);
  // A reply with no TXT strings at all is reported as NoData.
  if (out.empty()) return unexpected(error_of(ARES_ENODATA));
  return out;
}

void on_answer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
  // Takes back ownership of the Pending that txt released to c-ares, freeing it when the answer
  // has been handed on.
  std::unique_ptr<Pending> p(static_cast<Pending*>(arg));
  Outcome out = read_answer(status, abuf, alen);
  // Posting keeps the handler out of c-ares's callback and off the resolver's strand.
  asio::post(p->caller, [h = std::move(p->handler), out = std::move(out)]() mutable { h(std::move(out)); });
}

}  // namespace

Expected<std::shared_ptr<TxtResolver>, DnsError> TxtResolver::create(asio::any_io_executor ex,
                                                                     ResolverOptions options) {
  library_init();
  auto impl = Impl::create(std::move(ex));
  ares_options o{};
  o.sock_state_cb = &Impl::sock_state;
  o.sock_state_cb_data = impl.get();
  // With ARES_OPT_TIMEOUTMS the value is in milliseconds, the unit of options.timeout.
  o.timeout = static_cast<int>(options.timeout.count());
  o.tries = options.tries;
  int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  if (int rc = ares_init_options(&impl->channel, &o, mask); rc != ARES_SUCCESS) {
    // Reset so ~Impl does not destroy a channel that was never made.
    impl->channel = nullptr;
    return unexpected(DnsError{DnsError::Kind::Init, ares_strerror(rc)});
  }
  if (!options.servers.empty()) {
    std::string csv;
    // Servers {"a:53", "b:5353"} join into "a:53,b:5353".
    for (auto& s : options.servers) csv += (csv.empty() ? "" : ",") + s;
    if (int rc = ares_set_servers_ports_csv(impl->channel, csv.c_str()); rc != ARES_SUCCESS)
      return unexpected(DnsError{DnsError::Kind::Init, ares_strerror(rc)});
  }
  // The constructor is private, so make_shared cannot build it.
  return std::shared_ptr<TxtResolver>(new TxtResolver(std::move(impl)));
}

TxtResolver::~TxtResolver() = default;

Task<Outcome> TxtResolver::txt(std::string name) {
  auto caller = co_await asio::this_coro::executor;
  auto initiation = [impl = impl_, caller, name = std::move(name)](auto handler) mutable {
    // The awaitable's handler is move-only; the shared_ptr lets a copyable std::function hold it.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto p = std::make_unique<Pending>();
    p->impl = impl;
    p->caller = caller;
    p->handler = [shared](Outcome o) { std::move (*shared)(std::move(o)); };
    // release hands the Pending to c-ares until on_answer; the query and the timer update run on
    // the strand with the channel's other calls.
    asio::dispatch(impl->strand, [impl, p = std::move(p), name = std::move(name)]() mutable {
      // ares_query never applies the search list: the name is asked as given.
      ares_query(impl->channel, name.c_str(), ns_c_in, ns_t_txt, &on_answer, p.release());
      // A new query changes when c-ares next needs to run.
      impl->reset_timer();
    });
  };
  Outcome out = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(std::move(initiation),
                                                                                             asio::use_awaitable);
  co_return out;
}

}  // namespace qv::net::dns
