#include "providers/imap/inbox_watch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/core/log.hpp"
#include "providers/imap/connection.hpp"
#include "providers/imap/mailbox_ops.hpp"
#include "providers/imap/pool.hpp"

namespace qv::providers {

namespace {

AppError aborted_error() { return AppError::plain("aborted"); }

// A sleep that an abort cuts short (the timer takes the task's
// cancellation); the caller checks whether it was aborted.
Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

IdleOutcome classify_idle_responses(const std::vector<net::imap::Untagged>& responses) {
  for (const auto& u : responses) {
    const auto* st = std::get_if<net::imap::StatusText>(&u.data);
    if (!st || st->status != net::imap::Status::Ok) return IdleOutcome::NewData;
  }
  return IdleOutcome::Quiet;
}

namespace {

Task<AppError> imap_watch_inbox(std::shared_ptr<ImapProvider> provider, const InboxWatchContext& ctx) {
  // A connection of its own, no read timeout: the IDLE wait may be long.
  // Each exchange below carries its own deadline instead, and the socket
  // has TCP keep-alive (set by the connection layer) for the wait itself.
  auto opened = co_await open_imap_session(*provider, std::nullopt, std::nullopt);
  if (ctx.aborted()) co_return aborted_error();
  if (!opened) co_return std::move(opened).error();
  // Dropped without LOGOUT when this step ends, fails or is aborted.
  std::unique_ptr<ImapSession> session = std::move(opened->session);

  // CAPABILITY: whether the server offers IDLE.
  auto caps = co_await session->capability(ctx.read_deadline);
  if (ctx.aborted()) co_return aborted_error();
  if (!caps) co_return caps.error().to_app_error();
  const bool has_idle = session->has_capability("IDLE");

  // SELECT INBOX; its counters are not kept.
  auto selected = co_await session->select("INBOX", false, ctx.read_deadline);
  if (ctx.aborted()) co_return aborted_error();
  if (!selected) co_return selected.error().to_app_error();

  const std::string who = log::account(ctx.account_id);
  log::line("[watch] {}: {}", who, has_idle ? "push via IMAP IDLE" : "server lacks IDLE; checking every 60s");

  if (!has_idle) {
    // Polling: the first poll only records the baseline.
    std::optional<PollPair> previous;
    while (true) {
      co_await sleep_for(ctx.imap_poll);
      if (ctx.aborted()) co_return aborted_error();
      auto info = co_await session->select("INBOX", false, ctx.read_deadline);
      if (ctx.aborted()) co_return aborted_error();
      if (!info) co_return info.error().to_app_error();
      PollPair current{info->exists, info->uid_next};
      if (previous && *previous != current) ctx.notify();
      previous = current;
    }
  }

  // IDLE, renewed after `idle_renewal` of silence. A cycle lasts at least
  // `idle_floor`: a server that answers every IDLE at once (an EXISTS it
  // gave already, an untagged NO) would otherwise be asked again, and the
  // Inbox listed again, at network speed. What changes meanwhile is
  // reported when the next IDLE starts.
  std::optional<std::chrono::steady_clock::time_point> last_entered;
  while (true) {
    if (last_entered) {
      const auto wait = *last_entered + ctx.idle_floor - std::chrono::steady_clock::now();
      if (wait > std::chrono::steady_clock::duration::zero()) {
        co_await sleep_for(wait);
        if (ctx.aborted()) co_return aborted_error();
      }
    }
    auto entered = co_await session->idle_start(ctx.read_deadline);
    if (ctx.aborted()) co_return aborted_error();
    if (!entered) co_return entered.error().to_app_error();
    const auto entered_at = std::chrono::steady_clock::now();
    last_entered = entered_at;

    bool new_data = false, closed = false;
    while (true) {
      auto got = co_await session->idle_wait(ctx.idle_renewal);
      if (ctx.aborted()) co_return aborted_error();
      if (!got) {
        const auto& e = got.error();
        // The end of the connection's responses is its own outcome; any
        // other read failure fails the step.
        if ((e.kind == net::imap::ImapError::Kind::Io && e.io.kind == IoError::Kind::UnexpectedEof) ||
            e.kind == net::imap::ImapError::Kind::ConnectionLost) {
          closed = true;
          break;
        }
        co_return got.error().to_app_error();
      }
      // The renewal time passed without a response, or the server ended
      // the IDLE itself (then there is no DONE to send).
      if (got->empty()) break;
      if (classify_idle_responses(*got) == IdleOutcome::NewData) {
        new_data = true;
        break;
      }
      if (!session->idling()) break;
      // Only keep-alives: the wait starts over, with the full renewal time.
    }

    // A server that refuses the IDLE after its "+" (a limit of IDLE
    // sessions), or ends it at once, would be asked again at once, and
    // again, thousands of times a second: either ends the cycle, so that
    // the watcher's backoff applies. An IDLE the server ends after a while
    // (some do at a limit of their own) is entered again as after a
    // renewal; "at once" is sooner than an exchange of this connection may
    // take.
    std::optional<AppError> ended_badly;
    if (const auto& ended = session->idle_ended()) {
      if (ended->status != net::imap::Status::Ok)
        ended_badly = net::imap::status_error(*ended).to_app_error();
      else if (!new_data && std::chrono::steady_clock::now() - entered_at < ctx.read_deadline)
        ended_badly = AppError::plain("The server ended IDLE at once");
    }

    // DONE before anything is acted on.
    auto done = co_await session->idle_done(ctx.read_deadline);
    if (ctx.aborted()) co_return aborted_error();
    if (!done) co_return done.error().to_app_error();
    if (closed) co_return AppError::plain("IDLE connection closed");
    if (new_data) {
      log::line("[watch] {}: change in INBOX", who);
      ctx.notify();
    }
    if (ended_badly) co_return std::move(*ended_badly);
  }
}

class ImapInboxWatch final : public InboxWatch {
 public:
  explicit ImapInboxWatch(std::shared_ptr<ImapProvider> p) : p_(std::move(p)) {}

  Task<AppError> watch(const InboxWatchContext& context) override { co_return co_await imap_watch_inbox(p_, context); }

  Task<Result<std::string>> inbox_folder_id() override { co_return std::string("INBOX"); }

  bool refresh_follows_cache() const override { return true; }

  Task<Result<mail::MessagePage>> first_page(const std::string& folder_id, uint32_t limit,
                                             const std::optional<mail::MessagePage>& cached) override {
    co_return co_await with_imap_session<mail::MessagePage>(*p_, p_->primary, [&](ImapSession& s) {
      // Each attempt starts from its own copy of the cached page.
      return imap_list_messages(s, folder_id, 0, limit, cached);
    });
  }

  // STATUS (MESSAGES UNSEEN) on the background session, reconnected and
  // sent again once after a lost connection (the pool's calling rule).
  Task<Result<InboxCounts>> counts(const std::string& folder_id) override {
    co_return co_await with_imap_session<InboxCounts>(
        *p_, p_->background, [&](ImapSession& s) -> Task<Result<InboxCounts>> {
          auto st = co_await s.status(folder_id, "(MESSAGES UNSEEN)");
          if (!st) co_return fail(st.error().to_app_error());
          InboxCounts c;
          c.total = static_cast<uint32_t>(st->get("MESSAGES").value_or(0));
          c.unread = static_cast<uint32_t>(st->get("UNSEEN").value_or(0));
          co_return c;
        });
  }

 private:
  std::shared_ptr<ImapProvider> p_;
};

}  // namespace

std::shared_ptr<InboxWatch> make_imap_inbox_watch(std::shared_ptr<ImapProvider> provider) {
  return std::make_shared<ImapInboxWatch>(std::move(provider));
}

}  // namespace qv::providers
