/*
 * Holds the process's single log sink behind one mutex. `line` flattens a text to one line and
 * hands it to the sink, or to standard error when none is set, and `set_sink` swaps the sink in or
 * out. `failure` and `account` build the fixed wording a line uses for an error's kind and for an
 * account.
 */
#include "base/core/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace qv::log {

namespace {

std::mutex g_mutex;
// Empty until `set_sink` gives it a target; while it is empty, `line` writes to standard error.
Sink g_sink;

void to_stderr(std::string_view text) {
  std::string out(text);
  out += '\n';
  // One write per line, so that lines of several threads do not mix.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Sink set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  // The old sink is answered so a caller, such as a test, can put it back when done.
  return std::exchange(g_sink, std::move(sink));
}

std::string account(std::string_view id) { return "account " + std::string(id); }

std::string failure(const AppError& e) {
  switch (e.kind()) {
    case AppError::Kind::PlainMessage:
      return "failure";
    case AppError::Kind::AccountNotFound:
      return "account not found";
    case AppError::Kind::Auth:
      return "authentication failure";
    case AppError::Kind::Imap:
      return e.is_connection_error() ? "IMAP connection failure" : "IMAP failure";
    case AppError::Kind::Http:
      return "HTTP failure";
    case AppError::Kind::CredentialStore:
      return "credential store failure";
    case AppError::Kind::Json:
      return "JSON failure";
    case AppError::Kind::Network:
      // Network errors take the second switch, which spells them by their I/O kind.
      break;
  }
  switch (e.io_kind()) {
    case IoError::Kind::TimedOut:
      return "network failure (timed out)";
    case IoError::Kind::UnexpectedEof:
      return "network failure (connection closed)";
    case IoError::Kind::ConnectionRefused:
      return "network failure (connection refused)";
    case IoError::Kind::NotFound:
      return "network failure (not found)";
    case IoError::Kind::InvalidInput:
      return "network failure (invalid input)";
    case IoError::Kind::Other:
      break;
  }
  return "network failure";
}

void line(std::string_view text) {
  std::string one(text);
  for (char& c : one)
    if (c == '\n' || c == '\r') c = ' ';
  // The sink runs with the lock held, so lines reach it one at a time; a sink that itself calls
  // `line` or `set_sink` would block on this same mutex.
  std::lock_guard lock(g_mutex);
  if (g_sink)
    g_sink(one);
  else
    to_stderr(one);
}

}  // namespace qv::log
