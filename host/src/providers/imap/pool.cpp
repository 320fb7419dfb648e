/*
 * Hands out pooled IMAP sessions. imap_session locks the cell's mutex and judges the slot's
 * session live when it was used within the reuse window or, after that, answers a NOOP in time;
 * otherwise reconnect_session replaces it and its broken flag. The returned LockedSlot keeps the
 * mutex held, and touch_session restamps last_used for each attempt.
 */
#include "providers/imap/pool.hpp"

#include <chrono>

namespace qv::providers {

Task<Result<void>> reconnect_session(const ImapProvider& provider, LockedSlot& slot) {
  // The old session is dropped before opening, so a failed open leaves the slot empty.
  if (slot->session) {
    slot->session->close();
    slot->session.reset();
  }
  auto opened = co_await open_imap_session(provider, provider.env->timing.read_timeout, std::nullopt);
  if (!opened) co_return fail(std::move(opened).error());
  slot->session = std::move(opened->session);
  slot->broken = std::move(opened->broken);
  co_return Result<void>{};
}

Task<Result<LockedSlot>> imap_session(ImapProvider& provider, SlotCell& cell) {
  auto guard = co_await cell.mutex.lock();
  LockedSlot slot(std::move(guard), &cell.slot);
  const auto& timing = provider.env->timing;
  bool live = false;
  // A missing session or a set broken flag skips both checks and reconnects.
  if (slot->session && !slot->broken->load()) {
    auto idle = std::chrono::duration_cast<std::chrono::seconds>(provider.env->now() - slot->last_used);
    if (idle < timing.reuse_window) {
      live = true;
    } else {
      // Idle for a while: the server may have dropped us. A failed or late
      // NOOP only means "reconnect".
      auto noop = co_await slot->session->noop(timing.noop_deadline);
      live = static_cast<bool>(noop);
    }
  }
  if (!live) {
    if (auto r = co_await reconnect_session(provider, slot); !r) co_return fail(std::move(r).error());
  }
  // Stamped after a reconnect too, so a call within the reuse window skips the NOOP.
  slot->last_used = provider.env->now();
  co_return std::move(slot);
}

ImapSession& touch_session(const ImapProvider& provider, LockedSlot& slot) {
  slot->last_used = provider.env->now();
  return *slot->session;
}

}  // namespace qv::providers
