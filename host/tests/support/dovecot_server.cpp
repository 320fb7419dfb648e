/*
 * Runs a private Dovecot for tests in a fresh temporary directory. The constructor lays out the
 * certificate, run and home directories and the password files, then start() fills in the fixture
 * config template, forks and execs dovecot in the foreground, and waits for both listeners to
 * answer. stop() ends the child with SIGTERM and then SIGKILL if needed, and the destructor also
 * removes the directory. Mail is put in place through doveadm, run by the shell against the same
 * config file, with its output appended to doveadm.log. Ports are picked by binding and releasing,
 * so start() tries up to three times with new ports.
 */
#include "support/dovecot_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qv::test {

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
}

// Wraps s in single quotes and writes each ' as '\'' (close, escaped quote, reopen), so it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Connects to the loopback port. With wait_for_bytes it also needs at least one byte, such as a
// greeting, within two seconds; without it a completed connect is enough.
bool greets(uint16_t port, bool wait_for_bytes = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    if (!wait_for_bytes) {
      ::close(fd);
      return true;
    }
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[64];
    ok = ::recv(fd, buf, sizeof buf, 0) > 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

// Binding to port 0 makes the kernel pick a free port. The socket is closed at once, so the port
// is only known to be free as of this call.
uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

DovecotServer::DovecotServer(std::string namespace_block) : DovecotServer(0, std::move(namespace_block)) {}

DovecotServer::DovecotServer() : DovecotServer(0, std::string()) {}

// Both public constructors delegate here; the unnamed int is not used.
DovecotServer::DovecotServer(int, std::string namespace_block) : namespace_block_(std::move(namespace_block)) {
  std::string tmpl = (fs::temp_directory_path() / "qvdc-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place, which is why the string's own buffer is passed.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  // Dovecot's unprivileged processes must be able to pass through.
  ::chmod(root_.c_str(), 0755);
  certs_ = root_ / "certs";
  run_ = root_ / "run";
  fs::create_directories(certs_);
  fs::create_directories(run_ / "home");
  fs::create_directories(run_ / "state");
  ::chown((run_ / "home").c_str(), 65534, 65534);

  std::string fixtures = QV_FIXTURES_DIR;
  if (std::system(
          ("bash " + shell_quote(fixtures + "/dovecot/gen_certs.sh") + " " + shell_quote(certs_.string())).c_str()) !=
      0)
    throw std::runtime_error("could not make test certificates");
  // Each line is user:{PLAIN}secret followed by uid and gid fields. Both users get passwords, and
  // only kUser gets a token in tokens.passwd.
  write_all(run_ / "users.passwd", std::string(kUser) + ":{PLAIN}" + kPassword + ":65534:65534::::\n" + kUser2 +
                                       ":{PLAIN}" + kPassword2 + ":65534:65534::::\n");
  write_all(run_ / "tokens.passwd", std::string(kUser) + ":{PLAIN}" + kToken + ":65534:65534::::\n");
  start();
}

DovecotServer::~DovecotServer() {
  stop();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// A function-local static is built on the first call and destroyed at process exit, which stops
// Dovecot and deletes its directory.
DovecotServer& DovecotServer::shared() {
  static DovecotServer server;
  return server;
}

void DovecotServer::start() {
  std::string tmpl = read_all(fs::path(QV_FIXTURES_DIR) / "dovecot" / "dovecot.conf.in");
  // The span replaced runs from "namespace inbox {" through the first following line holding only
  // "}", and the +3 includes that "\n}\n". If either marker is missing, start() throws.
  if (!namespace_block_.empty()) {
    size_t from = tmpl.find("namespace inbox {");
    size_t to = from == std::string::npos ? from : tmpl.find("\n}\n", from);
    if (to == std::string::npos) throw std::runtime_error("no namespace block in the Dovecot template");
    tmpl.replace(from, to + 3 - from, namespace_block_);
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    imap_port_ = free_loopback_port();
    // Two binds can hand back the same port, so the IMAPS port is picked again until it differs.
    do imaps_port_ = free_loopback_port();
    while (imaps_port_ == imap_port_);
    std::string conf = tmpl;
    replace_all(conf, "@RUN@", run_.string());
    replace_all(conf, "@CERTS@", certs_.string());
    replace_all(conf, "@IMAP_PORT@", std::to_string(imap_port_));
    replace_all(conf, "@IMAPS_PORT@", std::to_string(imaps_port_));
    config_ = run_ / "dovecot.conf";
    write_all(config_, conf);

    // The parent's pid is taken before fork so the child can tell whether the parent died before
    // prctl took effect; in that case no death signal would come, so the child exits.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      // Dovecot dies with the test process, whatever ends it.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) _exit(1);
      // stdin and stdout go to /dev/null, while stderr stays with the test process.
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", config_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    pid_ = pid;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      // The IMAP port must send its greeting, but the implicit-TLS port only has to accept,
      // because a TLS server waits for the client to speak first.
      if (greets(imap_port_) && greets(imaps_port_, false)) return;
      int status = 0;
      // A child that has already exited ends this attempt early, and clearing pid_ leaves stop()
      // nothing to kill.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
  }
  // After three failed attempts the error carries Dovecot's own log.
  throw std::runtime_error("dovecot did not start: " + log());
}

void DovecotServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Polls up to 100 times, 20 ms apart (about two seconds), before falling back to SIGKILL.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int DovecotServer::doveadm(const std::string& args, const std::string& stdin_text) {
  fs::path in = root_ / "doveadm.in";
  write_all(in, stdin_text);
  // args goes in unquoted, so callers quote their own values, as deliver and create_mailbox do.
  // stdin is read from a file holding stdin_text.
  std::string cmd = "doveadm -c " + shell_quote(config_.string()) + " " + args + " < " + shell_quote(in.string()) +
                    " >> " + shell_quote((root_ / "doveadm.log").string()) + " 2>&1";
  int rc = std::system(cmd.c_str());
  // Gives -1 when the shell did not exit normally, for example after a signal.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void DovecotServer::deliver(const std::string& user, const std::string& mailbox, const std::string& message) {
  if (doveadm("save -u " + shell_quote(user) + " -m " + shell_quote(mailbox), message) != 0)
    throw std::runtime_error("doveadm save failed");
}

void DovecotServer::create_mailbox(const std::string& user, const std::string& mailbox) {
  // Unlike deliver, the exit status is ignored here.
  doveadm("mailbox create -u " + shell_quote(user) + " " + shell_quote(mailbox));
}

void DovecotServer::kick(const std::string& user) { doveadm("kick " + shell_quote(user)); }

std::string DovecotServer::log() const { return read_all(run_ / "dovecot.log"); }

}  // namespace qv::test
