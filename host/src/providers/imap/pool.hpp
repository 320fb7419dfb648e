// The session pool of an IMAP provider: each slot keeps one authenticated
// session between operations. An operation locks a slot for its whole
// exchange, gets a live session (reused when handed out within the reuse
// window, checked with NOOP after that, opened anew when missing or broken),
// and after a connection failure reconnects once and runs again.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/core/error.hpp"
#include "providers/imap/connection.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/mail_backend.hpp"

namespace qv::providers {

// A slot held under its mutex; the mutex is released when this goes away.
class LockedSlot {
 public:
  LockedSlot(AsyncMutex::Guard g, ConnectionSlot* s) : guard_(std::move(g)), slot_(s) {}
  ConnectionSlot& operator*() { return *slot_; }
  ConnectionSlot* operator->() { return slot_; }

 private:
  AsyncMutex::Guard guard_;
  ConnectionSlot* slot_;
};

// Waits for the slot, makes sure it holds a live session, and returns it
// locked with `last_used` set to now.
Task<Result<LockedSlot>> imap_session(ImapProvider& provider, SlotCell& cell);

// Sets `last_used` and hands out the slot's session for one attempt.
ImapSession& touch_session(const ImapProvider& provider, LockedSlot& slot);

// Drops the slot's session and opens a new one; the slot's broken flag
// becomes the new session's. On failure the slot stays empty.
Task<Result<void>> reconnect_session(const ImapProvider& provider, LockedSlot& slot);

// The calling rule every pooled IMAP operation follows. `attempt` is called
// as `attempt(ImapSession&) -> Task<Result<T>>`, at most twice, each time on
// a live session; it must issue every command it needs (selecting its
// folder itself) so that it can run again on a new session.
//
// Running twice must be harmless: reads (SELECT, STATUS, FETCH, SEARCH,
// LIST), STORE of a flag set, and UID MOVE / UID EXPUNGE of named UIDs (a
// second run finds the UIDs gone or already changed) are. APPEND is not: the
// server may have stored the message before the connection dropped, and a
// second APPEND stores it twice. Appends go through
// with_imap_session_checked below.
template <class T, class Attempt>
Task<Result<T>> with_imap_session(ImapProvider& provider, SlotCell& cell, Attempt attempt) {
  auto locked = co_await imap_session(provider, cell);
  if (!locked) co_return fail(std::move(locked).error());
  LockedSlot slot = std::move(*locked);
  Result<T> first = co_await attempt(touch_session(provider, slot));
  // Network errors, and IMAP errors of kind io or connection lost, are the
  // ones an operation reconnects and retries on.
  if (first || !first.error().is_connection_error()) co_return first;
  if (auto r = co_await reconnect_session(provider, slot); !r) co_return fail(std::move(r).error());
  Result<T> second = co_await attempt(touch_session(provider, slot));
  if (!second && second.error().is_connection_error()) slot->broken->store(true);
  co_return second;
}

// What a recovery check answers: the operation's result when the lost first
// attempt took effect after all, none when it did not.
template <class T>
struct Recovered {
  using type = std::optional<T>;
};
template <>
struct Recovered<void> {
  using type = bool;
};

// An append's failure whose outcome is unknown (its answer was lost), its
// text saying that the message may have been saved; its kind is kept.
inline AppError may_have_been_saved(const AppError& e) {
  const std::string said = e.payload() + std::string(kMayHaveBeenSavedSuffix);
  switch (e.kind()) {
    case AppError::Kind::Imap:
      return AppError::imap(said, e.is_connection_error());
    case AppError::Kind::Network:
      return AppError::network(IoError{e.io_kind(), said});
    default:
      return AppError::plain(e.display() + std::string(kMayHaveBeenSavedSuffix));
  }
}

// The calling rule for an operation that must not run twice blindly. After a
// connection failure (a lost connection, a server that stopped responding,
// a reply that could not be read) it reconnects and first calls
// `recover(ImapSession&) -> Task<Result<Recovered<T>::type>>`, which looks
// for the first attempt's effect (an appended message by its Message-ID);
// only when that finds nothing does `attempt` run a second time. When the
// check cannot be made, the first attempt's error is answered, saying the
// message may have been saved: repeating without knowing could store a
// second copy.
template <class T, class Attempt, class Recover>
Task<Result<T>> with_imap_session_checked(ImapProvider& provider, SlotCell& cell, Attempt attempt, Recover recover) {
  auto locked = co_await imap_session(provider, cell);
  if (!locked) co_return fail(std::move(locked).error());
  LockedSlot slot = std::move(*locked);
  Result<T> first = co_await attempt(touch_session(provider, slot));
  if (first || !first.error().is_connection_error()) co_return first;
  if (auto r = co_await reconnect_session(provider, slot); !r) co_return fail(may_have_been_saved(first.error()));
  Result<typename Recovered<T>::type> found = co_await recover(touch_session(provider, slot));
  if (!found) {
    if (found.error().is_connection_error()) slot->broken->store(true);
    co_return fail(may_have_been_saved(first.error()));
  }
  if constexpr (std::is_void_v<T>) {
    if (*found) co_return Result<void>{};
  } else {
    if (*found) co_return std::move(**found);
  }
  Result<T> second = co_await attempt(touch_session(provider, slot));
  if (!second && second.error().is_connection_error()) {
    slot->broken->store(true);
    co_return fail(may_have_been_saved(second.error()));
  }
  co_return second;
}

}  // namespace qv::providers
