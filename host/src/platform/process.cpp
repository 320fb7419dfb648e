#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include "base/runtime/co_spawn.hpp"

extern char** environ;

namespace qv::platform {

namespace {

using Descriptor = asio::posix::stream_descriptor;

// Writing to a child that has closed its input must fail with EPIPE, not end
// the host; the child gets the default action back (see spawn).
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
};

// One pipe, both ends close-on-exec: the child gets its end through dup2,
// which clears the flag on the copy only.
Expected<std::pair<Fd, Fd>, IoError> make_pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return unexpected(IoError::from_errno(errno));
  return std::pair<Fd, Fd>(Fd(p[0]), Fd(p[1]));
}

std::string_view env_name(std::string_view entry) {
  auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (auto& [k, v] : overrides)
      if (env_name(entry) == k) replaced = true;
    if (!replaced) out.emplace_back(entry);
  }
  for (auto& [k, v] : overrides) out.push_back(k + "=" + v);
  return out;
}

struct ChildProcess::State : std::enable_shared_from_this<State> {
  asio::strand<asio::any_io_executor> strand;
  pid_t pid;
  Descriptor pidfd;
  std::unique_ptr<Descriptor> in, out, err;
  bool kill_on_drop;
  std::mutex reap_m;
  bool reaped = false;  // guarded by reap_m
  int status = 0;       // set once reaped

  State(asio::any_io_executor ex, pid_t p, int pfd, bool kill)
      : strand(asio::make_strand(ex)), pid(p), pidfd(strand, pfd), kill_on_drop(kill) {}

  // On the strand. Reaps the child when it has exited.
  bool try_reap() {
    std::lock_guard g(reap_m);
    if (reaped) return true;
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      reaped = true;
      status = st;
      return true;
    }
    if (r < 0 && errno == ECHILD) {
      // Someone else reaped it (a handler that waits for any child); its code is lost.
      reaped = true;
      status = -1;
      return true;
    }
    return false;
  }

  // Any thread. Signals the child's process group while the child is
  // unreaped (the lock keeps the reaping out meanwhile), so the group id
  // cannot belong to anyone else yet.
  void kill_group() {
    std::lock_guard g(reap_m);
    if (reaped) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }

  void close_pipes() {
    boost::system::error_code ec;
    for (auto* d : {&in, &out, &err})
      if (*d) {
        (*d)->close(ec);
        d->reset();
      }
  }

  bool exited_now() {
    pollfd p{pidfd.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // On the strand: waits for the exit in the background and reaps the child.
  static void reap_later(std::shared_ptr<State> self) {
    if (self->try_reap()) return;
    auto* s = self.get();
    s->pidfd.async_wait(Descriptor::wait_read,
                        [self = std::move(self)](boost::system::error_code) mutable { reap_later(std::move(self)); });
    if (s->exited_now()) {
      boost::system::error_code ec;
      s->pidfd.cancel(ec);
    }
  }
};

ChildProcess::ChildProcess(asio::any_io_executor ex, pid_t pid, int pidfd, int in, int out, int err, bool kill_on_drop)
    : pid_(pid), state_(std::make_shared<State>(std::move(ex), pid, pidfd, kill_on_drop)) {
  auto wrap = [this](int fd) -> std::unique_ptr<Descriptor> {
    if (fd < 0) return nullptr;
    return std::make_unique<Descriptor>(state_->strand, fd);
  };
  state_->in = wrap(in);
  state_->out = wrap(out);
  state_->err = wrap(err);
}

// (Why it may not throw: see the declaration.)
ChildProcess::~ChildProcess() {  // NOLINT(bugprone-exception-escape)
  // The kill happens now, even when the runtime is stopping and the rest
  // never runs.
  if (state_->kill_on_drop) state_->kill_group();
  asio::dispatch(state_->strand, [s = state_] {
    s->close_pipes();
    State::reap_later(s);
  });
}

void ChildProcess::kill() { state_->kill_group(); }

Expected<std::unique_ptr<ChildProcess>, IoError> ChildProcess::spawn(asio::any_io_executor ex,
                                                                     const ProcessSpec& spec) {
  ignore_sigpipe_once();

  Fd child_in, child_out, child_err, our_in, our_out, our_err;
  if (spec.in == Stdio::Pipe) {
    QV_TRY(auto p, make_pipe());
    child_in = std::move(p.first);
    our_in = std::move(p.second);
  }
  if (spec.out == Stdio::Pipe) {
    QV_TRY(auto p, make_pipe());
    our_out = std::move(p.first);
    child_out = std::move(p.second);
  }
  if (spec.err == Stdio::Pipe) {
    QV_TRY(auto p, make_pipe());
    our_err = std::move(p.first);
    child_err = std::move(p.second);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* t;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(t);
    }
  } cleanup{&actions, &attr};

  auto plumb = [&](Stdio mode, const Fd& fd, int target, int flags) {
    if (mode == Stdio::Pipe)
      posix_spawn_file_actions_adddup2(&actions, fd.fd, target);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
  };
  plumb(spec.in, child_in, 0, O_RDONLY);
  plumb(spec.out, child_out, 1, O_WRONLY);
  plumb(spec.err, child_err, 2, O_WRONLY);
  // Nothing else of the host's reaches the child, whatever was opened
  // without close-on-exec elsewhere (other children's pipes included).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  // Its own process group, so a kill reaches what the tool itself started;
  // default signal actions and an empty mask instead of the host's.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_s;
  argv_s.reserve(spec.args.size() + 1);
  argv_s.push_back(spec.program.string());
  for (auto& a : spec.args) argv_s.push_back(a);
  std::vector<char*> argv;
  argv.reserve(argv_s.size() + 1);
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = child_environment(spec.env);
  std::vector<char*> envp;
  envp.reserve(env_s.size() + 1);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc != 0) return unexpected(IoError::from_errno(rc));

  int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    int e = errno;
    ::kill(pid, SIGKILL);
    int st;
    ::waitpid(pid, &st, 0);
    return unexpected(IoError::from_errno(e));
  }
  ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  // The child's ends close here; ours are watched on the runtime.
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(ex), pid, pidfd, our_in.release(), our_out.release(),
                                                        our_err.release(), spec.kill_on_drop));
}

namespace {

using namespace asio::experimental::awaitable_operators;
using State = ChildProcess::State;

struct Drained {
  std::string bytes;
  std::optional<IoError> error;
  bool overflow = false;
};

// Reads one output to its end, keeping at most `cap` bytes; past the cap
// the child is killed (a reply that large is a fault, and a reader that
// stopped reading would leave the child blocked on a full pipe).
Task<Drained> drain(std::shared_ptr<State> s, Descriptor* d, size_t cap) {
  Drained r;
  if (!d) co_return r;
  char buf[65536];
  for (;;) {
    boost::system::error_code ec;
    size_t n = co_await d->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) break;
    if (ec) {
      if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
      r.error = IoError::from_errno(ec.value());
      break;
    }
    if (cap && r.bytes.size() + n > cap) {
      r.overflow = true;
      s->kill_group();
      break;
    }
    r.bytes.append(buf, n);
  }
  co_return r;
}

// Resolves when the child has exited, and reaps it; gives the wait status.
Task<int> wait_exit(std::shared_ptr<State> s) {
  while (!s->try_reap()) {
    boost::system::error_code ec;
    auto initiation = [s](auto handler) {
      s->pidfd.async_wait(Descriptor::wait_read, std::move(handler));
      // Asio's epoll is edge-triggered: an exit that came between the
      // pidfd's registration and this wait woke no one. The wait is queued
      // now, so one look settles it.
      if (s->exited_now()) {
        boost::system::error_code ignored;
        s->pidfd.cancel(ignored);
      }
    };
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(initiation, token);
    if (ec == asio::error::operation_aborted && !s->exited_now()) {
      // Cancelled from outside: end like any cancelled operation.
      throw boost::system::system_error(ec);
    }
  }
  co_return s->status;
}

struct Collected {
  Drained out, err;
};

Task<Collected> collect(std::shared_ptr<State> s, size_t cap) {
  auto both = co_await (drain(s, s->out.get(), cap) && drain(s, s->err.get(), cap) && wait_exit(s));
  Collected c{std::move(std::get<0>(both)), std::move(std::get<1>(both))};
  co_return c;
}

Task<void> sleep_for(std::chrono::milliseconds d) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex);
  if (d.count() > 0)
    t.expires_after(d);
  else
    t.expires_at(asio::steady_timer::time_point::max());
  co_await t.async_wait(asio::use_awaitable);
}

Task<std::optional<IoError>> write_all(std::shared_ptr<State> s, std::string input) {
  boost::system::error_code ec;
  if (!input.empty())
    co_await asio::async_write(*s->in, asio::buffer(input), asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  if (ec) co_return IoError::from_errno(ec.value());
  s->in->close(ec);
  s->in.reset();
  co_return std::nullopt;
}

// Writes the input, then holds the wait limit: whichever of this and the
// collection ends first decides the run.
Task<RunError> feed(std::shared_ptr<State> s, std::string input, RunLimits lim) {
  if (s->in) {
    std::optional<IoError> failed;
    if (lim.write_limit.count() > 0) {
      auto r = co_await (write_all(s, std::move(input)) || sleep_for(lim.write_limit));
      if (r.index() == 1) co_return RunError{RunError::Kind::WriteLimit, {}};
      failed = std::get<0>(std::move(r));
    } else {
      failed = co_await write_all(s, std::move(input));
    }
    if (failed) co_return RunError{RunError::Kind::Write, std::move(*failed)};
  }
  co_await sleep_for(lim.wait_limit);
  co_return RunError{RunError::Kind::WaitLimit, {}};
}

Task<Expected<Finished, RunError>> communicate_on_strand(std::shared_ptr<State> s, std::string input, RunLimits lim) {
  auto r = co_await (feed(s, std::move(input), lim) || collect(s, lim.max_output));
  if (r.index() == 0) co_return unexpected(std::get<0>(std::move(r)));
  Collected c = std::get<1>(std::move(r));
  if (c.out.overflow || c.err.overflow) co_return unexpected(RunError{RunError::Kind::Output, {}});
  if (c.out.error) co_return unexpected(RunError{RunError::Kind::Wait, *c.out.error});
  if (c.err.error) co_return unexpected(RunError{RunError::Kind::Wait, *c.err.error});
  Finished f;
  if (s->status >= 0 && WIFEXITED(s->status)) f.exit_code = WEXITSTATUS(s->status);
  f.out = std::move(c.out.bytes);
  f.err = std::move(c.err.bytes);
  co_return f;
}

}  // namespace

Task<Expected<Finished, RunError>> ChildProcess::communicate(std::string input, RunLimits limits) {
  // Every part of the run shares the state: they all run on its strand.
  auto result = co_await asio::co_spawn(state_->strand, communicate_on_strand(state_, std::move(input), limits),
                                        asio::use_awaitable);
  co_return result;
}

std::filesystem::path current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // After an update replaced the file the link reads "/path (deleted)".
  std::string s = p.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (s.size() > kDeleted.size() && s.compare(s.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    s.resize(s.size() - kDeleted.size());
  return s;
}

}  // namespace qv::platform
