#include "net/dns/host_lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

#include "base/runtime/deadline.hpp"

namespace qv::net::dns {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using Answer = std::pair<error_code, std::vector<tcp::endpoint>>;

// getaddrinfo's failures as Asio's resolver reports them.
error_code error_of(int rc) {
  switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return asio::error::host_not_found;
    case EAI_AGAIN:
      return asio::error::host_not_found_try_again;
    case EAI_SERVICE:
      return asio::error::service_not_found;
    case EAI_FAMILY:
      return asio::error::address_family_not_supported;
    case EAI_MEMORY:
      return asio::error::no_memory;
    case EAI_SYSTEM:
      return error_code(errno, boost::system::system_category());
    default:
      return asio::error::no_recovery;
  }
}

Answer blocking_lookup(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // As Asio's resolver asks by default: addresses of the families this
  // computer has configured, a numeric port.
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) return {error_of(rc), {}};
  Answer out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    tcp::endpoint ep;
    std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
    ep.resize(a->ai_addrlen);
    out.second.push_back(ep);
  }
  ::freeaddrinfo(list);
  return out;
}

class LookupCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "qv.lookup"; }
  std::string message(int) const override { return "too many name lookups are waiting for an answer"; }
};

// What the lookup thread and the waiting task share: the waiter's handler,
// for as long as someone waits for the answer.
struct Waiting {
  std::mutex mutex;
  std::function<void(Answer)> deliver;

  // Takes the handler, so that it is called once, by whoever comes first.
  std::function<void(Answer)> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(deliver, nullptr);
  }

  bool waited_for() {
    std::lock_guard<std::mutex> lock(mutex);
    return deliver != nullptr;
  }
};

struct Job {
  std::string host;
  uint16_t port = 0;
  std::shared_ptr<Waiting> waiting;
};

// The lookup threads of one share, abandoned ones included: a resolver that
// never answers keeps each for its own retries. A share that queues keeps
// its jobs past the bound in line; a thread that ends a lookup takes the
// next one still waited for.
class Share {
 public:
  Share(int most, bool queues) : most_(most), queues_(queues) {}

  // Runs the job on a thread of the share, or puts it in line; false when
  // the share neither has a thread free nor queues.
  bool start(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_ >= most_) {
        if (!queues_) return false;
        // Jobs whose waiters gave up are dropped here too, so that the line
        // holds no more than the waiters there are.
        std::erase_if(queued_, [](const Job& j) { return !j.waiting->waited_for(); });
        queued_.push_back(std::move(job));
        return true;
      }
      ++running_;
    }
    std::thread([this, job = std::move(job)]() mutable { run(std::move(job)); }).detach();
    return true;
  }

 private:
  void run(Job job) {
    for (;;) {
      Answer a = blocking_lookup(job.host, job.port);
      if (auto deliver = job.waiting->take()) deliver(std::move(a));
      std::lock_guard<std::mutex> lock(mutex_);
      while (!queued_.empty() && !queued_.front().waiting->waited_for()) queued_.pop_front();
      if (queued_.empty()) {
        --running_;
        return;
      }
      job = std::move(queued_.front());
      queued_.pop_front();
    }
  }

  const int most_;
  const bool queues_;
  std::mutex mutex_;
  int running_ = 0;
  std::deque<Job> queued_;
};

Share& share_of(LookupShare which) {
  // Never destroyed: detached threads may still finish a lookup at exit.
  static Share* own = new Share(kMaxLookupThreads, false);
  static Share* strangers = new Share(kMaxStrangerLookupThreads, true);
  return which == LookupShare::Strangers ? *strangers : *own;
}

// The lookups waited for on one io_context. Its shutdown drops their
// handlers, as Asio does with the operations of its own services: a lookup
// that ends after the runtime has gone then finds nobody to post to.
class Lookups final : public asio::execution_context::service {
 public:
  using key_type = Lookups;
  static inline asio::execution_context::id id;

  explicit Lookups(asio::execution_context& ctx) : service(ctx) {}

  void add(const std::shared_ptr<Waiting>& w) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(pending_, [](const std::weak_ptr<Waiting>& p) { return p.expired(); });
    pending_.push_back(w);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<Waiting>> pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending.swap(pending_);
    }
    for (auto& p : pending)
      if (auto w = p.lock()) w->take();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<Waiting>> pending_;
};

// The lookup on a detached thread. Cancelling the wait answers
// operation_aborted at once; the thread's answer then finds nobody waiting
// and is dropped.
Task<Answer> abandonable_lookup(std::string host, uint16_t port, LookupShare share) {
  auto initiation = [host = std::move(host), port, share](auto handler) mutable {
    auto waiting = std::make_shared<Waiting>();
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto ex = asio::get_associated_executor(handler);
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    waiting->deliver = [shared, ex](Answer a) {
      asio::post(ex, [shared, a = std::move(a)]() mutable { std::move (*shared)(std::move(a)); });
    };
    asio::use_service<Lookups>(asio::query(ex, asio::execution::context)).add(waiting);
    if (slot.is_connected()) {
      slot.assign([waiting](asio::cancellation_type) {
        if (auto deliver = waiting->take()) deliver(Answer{asio::error::operation_aborted, {}});
      });
    }
    if (!share_of(share).start(Job{std::move(host), port, waiting})) {
      if (auto deliver = waiting->take()) deliver(Answer{lookup_threads_exhausted(), {}});
    }
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(std::move(initiation),
                                                                                        asio::use_awaitable);
}

}  // namespace

error_code lookup_threads_exhausted() {
  static const LookupCategory category;
  return error_code(1, category);
}

Task<Expected<std::vector<tcp::endpoint>, error_code>> lookup_host(std::string host, uint16_t port,
                                                                   std::chrono::steady_clock::duration limit,
                                                                   LookupShare share) {
  // An address written out needs no lookup, and no thread to wait on.
  error_code parse_error;
  const auto literal = asio::ip::make_address(host, parse_error);
  if (!parse_error) co_return std::vector<tcp::endpoint>{tcp::endpoint(literal, port)};
  auto answer = co_await with_deadline(abandonable_lookup(std::move(host), port, share), limit);
  if (!answer || answer->first == asio::error::operation_aborted)
    co_return unexpected(error_code(asio::error::timed_out));
  if (answer->first) co_return unexpected(std::move(answer->first));
  co_return std::move(answer->second);
}

}  // namespace qv::net::dns
