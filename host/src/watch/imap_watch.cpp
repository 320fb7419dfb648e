#include "watch/imap_watch.hpp"

#include "providers/imap/connection.hpp"
#include "watch/sleep.hpp"

namespace qv::watch {

namespace {

AppError aborted_error() { return AppError::plain("aborted"); }

}  // namespace

IdleOutcome classify_idle_responses(const std::vector<imap::Untagged>& responses) {
  for (const auto& u : responses) {
    const auto* st = std::get_if<imap::StatusText>(&u.data);
    if (!st || st->status != imap::Status::Ok) return IdleOutcome::NewData;
  }
  return IdleOutcome::Quiet;
}

Task<AppError> imap_watch_inbox(std::shared_ptr<providers::ImapProvider> provider, const Notify& notify,
                                const WatchSettings& settings, const AbortState& abort) {
  const WatchTiming& t = settings.timing;
  // A connection of its own, no read timeout: the IDLE wait may be long.
  // Each exchange below carries its own deadline instead, and the socket
  // has TCP keep-alive (set by the connection layer) for the wait itself.
  auto opened = co_await providers::open_imap_session(*provider, std::nullopt, std::nullopt);
  if (abort.aborted()) co_return aborted_error();
  if (!opened) co_return std::move(opened).error();
  // Dropped without LOGOUT when this step ends, fails or is aborted.
  std::unique_ptr<providers::ImapSession> session = std::move(opened->session);

  // CAPABILITY: whether the server offers IDLE.
  auto caps = co_await session->capability(t.read_deadline);
  if (abort.aborted()) co_return aborted_error();
  if (!caps) co_return caps.error().to_app_error();
  const bool has_idle = session->has_capability("IDLE");

  // SELECT INBOX; its counters are not kept.
  auto selected = co_await session->select("INBOX", false, t.read_deadline);
  if (abort.aborted()) co_return aborted_error();
  if (!selected) co_return selected.error().to_app_error();

  const std::string& email = provider->account.email;
  settings.diagnostics("[watch] " + email + ": " +
                       (has_idle ? "push via IMAP IDLE" : "server lacks IDLE; checking every 60s"));

  if (!has_idle) {
    // Polling: the first poll only records the baseline.
    std::optional<PollPair> previous;
    while (true) {
      co_await sleep_for(t.imap_poll);
      if (abort.aborted()) co_return aborted_error();
      auto info = co_await session->select("INBOX", false, t.read_deadline);
      if (abort.aborted()) co_return aborted_error();
      if (!info) co_return info.error().to_app_error();
      PollPair current{info->exists, info->uid_next};
      if (previous && *previous != current) notify();
      previous = current;
    }
  }

  // IDLE, renewed after `idle_renewal` of silence.
  while (true) {
    auto entered = co_await session->idle_start(t.read_deadline);
    if (abort.aborted()) co_return aborted_error();
    if (!entered) co_return entered.error().to_app_error();

    bool new_data = false, closed = false;
    while (true) {
      auto got = co_await session->idle_wait(t.idle_renewal);
      if (abort.aborted()) co_return aborted_error();
      if (!got) {
        const auto& e = got.error();
        // The end of the connection's responses is its own outcome; any
        // other read failure fails the step.
        if ((e.kind == imap::ImapError::Kind::Io && e.io.kind == IoError::Kind::UnexpectedEof) ||
            e.kind == imap::ImapError::Kind::ConnectionLost) {
          closed = true;
          break;
        }
        co_return got.error().to_app_error();
      }
      if (got->empty()) break;  // the renewal time passed without a response
      if (classify_idle_responses(*got) == IdleOutcome::NewData) {
        new_data = true;
        break;
      }
      // Only keep-alives: the wait starts over, with the full renewal time.
    }

    // DONE before anything is acted on.
    auto done = co_await session->idle_done(t.read_deadline);
    if (abort.aborted()) co_return aborted_error();
    if (!done) co_return done.error().to_app_error();
    if (closed) co_return AppError::plain("IDLE connection closed");
    if (new_data) {
      settings.diagnostics("[watch] " + email + ": change in INBOX");
      notify();
    }
  }
}

}  // namespace qv::watch
