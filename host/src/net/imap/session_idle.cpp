// IDLE (RFC 2177): the session's half of the watcher's wait for news.
#include "net/imap/session.hpp"

namespace qv::net::imap {

using Clock = std::chrono::steady_clock;

Task<ImapResult<void>> Session::idle_start(std::optional<std::chrono::milliseconds> deadline_in) {
  no_own_deadline();
  idle_ended_.reset();
  TimePoint deadline;
  if (deadline_in) deadline = Clock::now() + *deadline_in;
  const std::vector<std::string> tags{next_tag()};
  if (auto w = co_await write(tags[0] + " IDLE\r\n", deadline); !w) co_return unexpected(std::move(w).error());
  std::optional<ImapError> unparsed;
  auto r = co_await await_reply(tags, nullptr, deadline, unparsed);
  if (!r) co_return unexpected(std::move(r).error());
  if (r->continuation) {
    idle_tag_ = tags[0];
    co_return ImapResult<void>{};
  }
  if (r->status.status != Status::Ok) co_return unexpected(status_error(r->status));
  co_return unexpected(ImapError::parse("expected response not found for: IDLE"));
}

Task<ImapResult<std::vector<Untagged>>> Session::idle_wait(std::optional<std::chrono::milliseconds> wait) {
  std::vector<Untagged> out;
  // The wait ends with untagged data or with the end of the IDLE itself.
  // A continuation request or the late tagged reply of an abandoned command
  // says nothing about the mailbox: the wait goes on, its time started
  // again as after any response heard.
  bool ended = false;
  while (out.empty() && !ended) {
    TimePoint deadline;
    if (wait) deadline = Clock::now() + *wait;
    // The first response may take as long as the wait allows; the ones that
    // arrived with it are taken too.
    bool expired = false;
    auto first = co_await next_frame(deadline, &expired);
    if (!first) co_return unexpected(std::move(first).error());
    if (expired) co_return out;
    std::optional<std::string_view> frame = *first;
    while (frame) {
      auto parsed = parse_response(*frame);
      if (!parsed) {
        ImapError e = unparsable(*frame, parsed.error());
        auto salvaged = salvage_fetch(*frame);
        if (!salvaged) co_return unexpected(std::move(e));
        out.push_back(Untagged{std::move(*salvaged)});
      } else if (auto* u = std::get_if<Untagged>(&*parsed)) {
        out.push_back(std::move(*u));
      } else if (auto* t = std::get_if<Tagged>(&*parsed); t && idle_tag_ && t->tag == *idle_tag_) {
        // The server ended the IDLE itself (some do at a time limit of
        // their own): there is nothing left to send DONE to.
        idle_tag_.reset();
        idle_ended_ = t->status;
        ended = true;
      }
      frame = buffered_frame();
    }
  }
  co_return out;
}

Task<ImapResult<void>> Session::idle_done(std::optional<std::chrono::milliseconds> deadline_in) {
  no_own_deadline();
  TimePoint deadline;
  if (deadline_in) deadline = Clock::now() + *deadline_in;
  if (!idle_tag_) co_return ImapResult<void>{};
  const std::vector<std::string> tags{*idle_tag_};
  idle_tag_.reset();
  if (auto w = co_await write("DONE\r\n", deadline); !w) co_return unexpected(std::move(w).error());
  std::optional<ImapError> unparsed;
  while (true) {
    auto r = co_await await_reply(tags, nullptr, deadline, unparsed);
    if (!r) co_return unexpected(std::move(r).error());
    if (r->continuation) continue;
    if (r->status.status != Status::Ok) co_return unexpected(status_error(r->status));
    co_return ImapResult<void>{};
  }
}

}  // namespace qv::net::imap
