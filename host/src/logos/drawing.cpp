#include "logos/drawing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace qv::logos {

namespace {

using Clock = std::chrono::steady_clock;

#ifndef QV_DRAWER_DIR_FROM_BIN
#define QV_DRAWER_DIR_FROM_BIN "../libexec/quorvane"
#endif

// A drawer idle this long is ended; the next logo starts another.
constexpr auto kIdle = std::chrono::seconds(20);
// Largest picture accepted back (a 128-pixel PNG is a few kilobytes).
constexpr uint32_t kMaxPicture = 1u << 20;
constexpr size_t kMaxDocument = 1u << 20;

bool wait_fd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, const char* p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      if (!wait_fd(fd, POLLOUT, deadline)) return false;
    } else if (!(w < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool read_all(int fd, char* p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    } else if (r < 0 && errno == EAGAIN) {
      if (!wait_fd(fd, POLLIN, deadline)) return false;
    } else if (!(r < 0 && errno == EINTR)) {
      return false;  // end of output: the drawer is gone
    }
  }
  return true;
}

// One drawer process with a pipe each way.
struct Worker {
  std::filesystem::path program;
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output

  static std::optional<Worker> start(const std::filesystem::path& program) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(from, O_CLOEXEC) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      return std::nullopt;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of the host's reaches the drawer, as for every child of
    // the platform's process runner.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(to[0]);
    ::close(from[1]);
    if (rc != 0) {
      ::close(to[1]);
      ::close(from[0]);
      return std::nullopt;
    }
    ::fcntl(to[1], F_SETFL, O_NONBLOCK);
    ::fcntl(from[0], F_SETFL, O_NONBLOCK);
    return Worker{program, pid, to[1], from[0]};
  }

  void stop() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    in = out = -1;
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    pid = -1;
  }

  // The drawer's answer: a picture, refused (empty), or none when the
  // exchange failed and the process must go.
  std::optional<std::string> exchange(const std::string& svg, Clock::time_point deadline) {
    auto n = static_cast<uint32_t>(svg.size());
    char head[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
    if (!write_all(in, head, 4, deadline) || !write_all(in, svg.data(), svg.size(), deadline)) return std::nullopt;
    unsigned char reply[5];
    if (!read_all(out, reinterpret_cast<char*>(reply), 5, deadline)) return std::nullopt;
    uint32_t len = (uint32_t{reply[1]} << 24) | (uint32_t{reply[2]} << 16) | (uint32_t{reply[3]} << 8) | reply[4];
    if ((reply[0] != 'P' && reply[0] != 'N') || len > kMaxPicture) return std::nullopt;
    std::string png(len, '\0');
    if (!read_all(out, png.data(), len, deadline)) return std::nullopt;
    if (reply[0] == 'N') png.clear();
    return png;
  }
};

// The drawer process of the calling service thread.
thread_local std::optional<Worker> t_worker;

// The host's drawers: two threads, each owning one drawer process, that
// take the drawings in turn (so that a logo held up to the time limit does
// not hold up the others). Never destroyed: a thread may be waiting on a
// drawing while the program ends, and the processes end with the program.
class Service {
 public:
  static Service& get() {
    static Service* s = new Service();
    return *s;
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard g(m_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

  // Runs on a service thread.
  std::optional<std::string> draw(const std::filesystem::path& program, const std::string& svg,
                                  std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    // A drawer that was started before may have ended (killed, or out of
    // memory): one new start.
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool reused = t_worker.has_value();
      if (t_worker && t_worker->program != program) stop();
      if (!t_worker) {
        t_worker = Worker::start(program);
        if (!t_worker) return std::nullopt;
        reused = false;
      }
      auto answer = t_worker->exchange(svg, deadline);
      if (answer) {
        if (answer->empty()) return std::nullopt;
        return answer;
      }
      stop();
      if (!reused || Clock::now() >= deadline) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  static constexpr int kDrawers = 2;

  Service() {
    for (int i = 0; i < kDrawers; ++i) std::thread([this] { run(); }).detach();
  }

  static void stop() {
    if (t_worker) t_worker->stop();
    t_worker.reset();
  }

  void run() {
    // A drawer that ended between two drawings: writing to it must fail
    // with EPIPE here, not end the host.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock g(m_);
        if (!cv_.wait_for(g, kIdle, [&] { return !jobs_.empty(); })) {
          g.unlock();
          stop();
          continue;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      // Take back a SIGPIPE left pending by a drawer that went away.
      timespec zero{0, 0};
      while (sigtimedwait(&pipe, nullptr, &zero) > 0) {}
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace

std::filesystem::path find_drawer() {
  auto exe = platform::current_executable();
  if (exe.empty()) return {};
  auto dir = exe.parent_path();
  for (const auto& candidate : {dir / kDrawerName, dir / QV_DRAWER_DIR_FROM_BIN / kDrawerName})
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal();
  return {};
}

Task<std::optional<std::string>> draw_svg(std::filesystem::path drawer, std::string svg,
                                          std::chrono::milliseconds limit) {
  if (drawer.empty() || svg.size() > kMaxDocument) co_return std::nullopt;
  // The drawing reads this frame's own arguments, which outlive the wait.
  co_return co_await detail::run_elsewhere(
      [](auto job) {
        auto shared = std::make_shared<decltype(job)>(std::move(job));
        Service::get().post([shared] { (*shared)(); });
      },
      [&drawer, &svg, limit] { return Service::get().draw(drawer, svg, limit); });
}

}  // namespace qv::logos
