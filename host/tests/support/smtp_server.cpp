/*
 * Provides two loopback SMTP servers for tests. SmtpTestServer builds a CA in a fresh temp
 * directory with a shell script and spawns a Python server. It learns the two ports from the
 * "READY" line on the server's stdout. It reads accepted messages back as .json/.eml pairs from
 * the out directory. With the gate option, held messages are answered through files under gate/.
 * ScriptedSmtpServer binds an ephemeral port, accepts one connection on its own thread and plays
 * steps in order. A byte written to a stop pipe wakes every poll, so destruction is never blocked.
 * Its accessors join that thread before reading results under the mutex.
 */
#include "support/smtp_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_app.hpp"

extern char** environ;

namespace qv::test {
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program to completion. The answer is -1 when it cannot be spawned or does not exit
// normally (for example, it is killed by a signal); otherwise it is the exit status.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // args[0] must be a full path, because posix_spawn does not search PATH.
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

SmtpTestServer::SmtpTestServer(SmtpServerOptions options) {
  char tmpl[] = "/tmp/qv-smtp-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  const std::string fixtures = std::string(QV_FIXTURES_DIR) + "/smtp";
  if (run({"/bin/bash", fixtures + "/make_test_ca.sh", dir_.string()}) != 0)
    throw std::runtime_error("making the test CA failed");

  // The choice picks a file pair made by the CA script: "wrong-chain.crt"/"wrong.key" or
  // "server-chain.crt"/"server.key".
  const std::string cert = options.wrong_host_certificate ? "wrong" : "server";
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   fixtures + "/smtp_server.py",
                                   "--outdir",
                                   (dir_ / "out").string(),
                                   "--cert",
                                   (dir_ / (cert + "-chain.crt")).string(),
                                   "--key",
                                   (dir_ / (cert + ".key")).string(),
                                   "--users",
                                   options.users};
  if (options.allow_auth_without_tls) argv.push_back("--allow-auth-without-tls");
  if (options.gate) {
    argv.push_back("--gate");
    argv.push_back((dir_ / "gate").string());
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  int out[2];
  // Both ends are close-on-exec, so the child keeps only the copy dup2 places on its stdout. After
  // the parent closes out[1], a server that dies makes read return 0 instead of hanging.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string log = (dir_ / "server.log").string();
  // The server's stderr goes to server.log inside the temp directory, which is appended to the
  // error if startup fails.
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("starting the SMTP server failed");
  }
  // Wait for "READY port=P tls_port=Q".
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reading stops at the first newline, after 20 seconds in all, on poll timeout, or on end of
  // stream. Bytes after the newline are ignored.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  unsigned p1 = 0, p2 = 0;
  // Any other text, including an empty line after a timeout, counts as failure. The child is
  // killed and reaped so no process is left behind.
  if (std::sscanf(line.c_str(), "READY port=%u tls_port=%u", &p1, &p2) != 2) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("SMTP server did not start: " + line + read_all(log));
  }
  port_ = static_cast<uint16_t>(p1);
  tls_port_ = static_cast<uint16_t>(p2);
}

SmtpTestServer::~SmtpTestServer() {
  // SIGTERM is given about 5 seconds (50 polls, 100 ms apart) before SIGKILL. The final waitpid
  // reaps the child either way.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

std::vector<SmtpTestServer::Received> SmtpTestServer::received() const {
  std::vector<fs::path> metas;
  std::error_code ec;
  // With the error_code overload, a missing out directory yields no messages instead of throwing.
  for (const auto& e : fs::directory_iterator(dir_ / "out", ec))
    if (e.path().extension() == ".json") metas.push_back(e.path());
  // Sorting by path orders messages by their file names; each .eml is found by swapping the
  // extension of its .json.
  std::sort(metas.begin(), metas.end());
  std::vector<Received> out;
  for (const auto& m : metas) {
    Received r;
    r.bytes = read_all(fs::path(m).replace_extension(".eml"));
    r.meta = json::parse(read_all(m)).value();
    out.push_back(std::move(r));
  }
  return out;
}

bool SmtpTestServer::wait_held(std::chrono::seconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  // Polls every 20 ms for the server's "waiting" marker.
  while (!fs::exists(dir_ / "gate" / "waiting")) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void SmtpTestServer::release(const std::string& reply) const {
  // Written beside it and renamed: the server reads the file once it exists.
  const fs::path tmp = dir_ / "gate" / "release.tmp";
  std::ofstream(tmp, std::ios::binary) << reply;
  // The rename in the same directory means the server sees either no release file or a complete
  // one.
  fs::rename(tmp, dir_ / "gate" / "release");
}

// ---- scripted server ------------------------------------------------------

ScriptedSmtpServer::ScriptedSmtpServer(std::vector<Step> script) : script_(std::move(script)) {
  // The zeroed address leaves port 0, so bind picks a free loopback port, which getsockname then
  // reads back.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0)
    throw std::runtime_error("scripted server: bind failed");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The thread starts last because play uses the listening socket and the stop pipe.
  thread_ = std::thread([this] { play(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer() {
  // One byte makes the pipe's read end stay readable, so every later poll in play returns at once
  // and its loop ends. The join must come before the descriptors are closed.
  if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void ScriptedSmtpServer::play() {
  // Waits until `fd` is readable or the server is stopped.
  auto wait_readable = [this](int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // A 30 second silence, the stop signal, or a poll error all count as not readable, which ends
    // the script. POLLHUP and POLLERR count as readable so that recv reports the close.
    if (poll(p, 2, 30'000) <= 0) return false;
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !(p[1].revents & POLLIN);
  };
  if (!wait_readable(listen_fd_)) return;
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string buf;
  // Bytes after the first LF stay in buf for the next call, so pipelined commands are split line
  // by line. Each line keeps its CRLF.
  auto read_line = [&](std::string& line) {
    for (;;) {
      size_t lf = buf.find('\n');
      if (lf != std::string::npos) {
        line = buf.substr(0, lf + 1);
        buf.erase(0, lf + 1);
        return true;
      }
      if (!wait_readable(fd)) return false;
      char tmp[65536];
      ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<size_t>(n));
    }
  };
  for (const auto& step : script_) {
    bool ok = true;
    switch (step.kind) {
      case Step::Kind::Send: {
        std::string out = step.text;
        ok = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
        break;
      }
      case Step::Kind::Trickle: {
        for (size_t i = 0; ok && i < step.text.size(); ++i) {
          if (i > 0) {
            // The gap, cut short when the server is stopped.
            pollfd p{stop_pipe_[0], POLLIN, 0};
            // poll returns 0 only when the gap elapses; a stop or an error aborts the trickle.
            if (poll(&p, 1, static_cast<int>(step.gap.count())) != 0) ok = false;
          }
          ok = ok && ::send(fd, step.text.data() + i, 1, MSG_NOSIGNAL) == 1;
        }
        break;
      }
      case Step::Kind::Expect: {
        std::string line;
        ok = read_line(line);
        std::lock_guard l(m_);
        if (ok) lines_.push_back(line);
        // A failed read records an empty "got" and ends the script, as does a line without the
        // prefix. Only a line that was actually read goes into lines_.
        if (!ok || line.rfind(step.text, 0) != 0) mismatches_.push_back("wanted " + step.text + ", got " + line);
        break;
      }
      case Step::Kind::ReadData: {
        std::string line, data;
        while ((ok = read_line(line)) && line != ".\r\n") data += line;
        std::lock_guard l(m_);
        data_ = data;
        break;
      }
      case Step::Kind::Stall: {
        std::string line;
        while (read_line(line)) {
          std::lock_guard l(m_);
          lines_.push_back(line);
        }
        // Stall always ends the script, once the client closes, 30 s pass in silence, or the
        // server is stopped.
        ok = false;
        break;
      }
      case Step::Kind::Close:
        ok = false;
        break;
    }
    // Steps after a failed one are not played; leaving the loop closes the connection.
    if (!ok) break;
  }
  ::close(fd);
}

std::vector<std::string> ScriptedSmtpServer::lines() {
  // Blocks until the script has ended, so the answer is final. Called before the client finishes,
  // it waits for the 30 s poll timeouts at worst.
  if (thread_.joinable()) thread_.join();
  std::lock_guard l(m_);
  return lines_;
}
std::string ScriptedSmtpServer::data() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard l(m_);
  return data_;
}
std::vector<std::string> ScriptedSmtpServer::mismatches() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard l(m_);
  return mismatches_;
}

}  // namespace qv::test
