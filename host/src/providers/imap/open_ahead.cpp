#include "providers/imap/open_ahead.hpp"

#include "providers/imap/connection.hpp"

namespace qv::providers {

namespace {

// Opens a session for an empty or broken pool slot. The slot is not held
// while connecting: a call that needs the slot meanwhile opens its own, as it
// would have without this, and the session that arrives second is closed.
// Answers whether a session was opened.
Task<bool> open_pool_session(std::shared_ptr<ImapProvider> imap, SlotCell& cell) {
  auto opened = co_await open_imap_session(*imap, imap->env->timing.read_timeout, std::nullopt);
  if (!opened) co_return false;
  auto guard = co_await cell.mutex.lock();
  auto& slot = cell.slot;
  if (slot.session && !slot.broken->load()) {
    opened->session->close();
    co_return true;
  }
  if (slot.session) slot.session->close();
  slot.session = std::move(opened->session);
  slot.broken = std::move(opened->broken);
  slot.last_used = imap->env->now();
  co_return true;
}

}  // namespace

Task<void> open_sessions_ahead(std::shared_ptr<ImapProvider> imap) {
  const bool background = co_await open_pool_session(imap, imap->background);
  if (background) co_await open_pool_session(imap, imap->primary);
  co_return;
}

namespace {

class ImapOpenAhead final : public OpenAhead {
 public:
  explicit ImapOpenAhead(std::shared_ptr<ImapProvider> p) : p_(std::move(p)) {}
  Task<void> open() override { return open_sessions_ahead(p_); }

 private:
  std::shared_ptr<ImapProvider> p_;
};

}  // namespace

std::shared_ptr<OpenAhead> make_imap_open_ahead(std::shared_ptr<ImapProvider> imap) {
  return std::make_shared<ImapOpenAhead>(std::move(imap));
}

}  // namespace qv::providers
