/*
 * Tracks, by compose window label, the last send and the last save step, each with its ticket and
 * outcome, and what ended steps left behind: whether a send went or may have gone, the window's
 * draft id, and the drafts removed. begin hands out a rising ticket and makes that step the
 * window's last of its kind. finish records the end only while its ticket still matches, wakes the
 * waiters, then calls the on_end callback outside the lock. outcome reads the record under the
 * mutex through look and, while the step runs, suspends in wait_for_change until an end or forget
 * hands the window's waiters out. The per-window in_flight_ count and the doubted drafts outlive
 * forget.
 */
#include "send/compose_steps.hpp"

#include <algorithm>

#include "base/util/text.hpp"
#include "providers/outgoing.hpp"

namespace qv::send {

namespace {
// Send maps to index 0 and any other step (save) to 1; this is the index into Window::steps and
// Window::begun.
size_t slot(ComposeStep step) { return step == ComposeStep::send ? 0 : 1; }
}  // namespace

uint64_t ComposeSteps::begin(std::string_view window, ComposeStep step) {
  std::lock_guard g(m_);
  // One counter serves all windows, so a later begin always gets a larger ticket; record_end
  // relies on that when it compares a save's ticket with draft_ticket.
  const uint64_t ticket = ++next_ticket_;
  ++in_flight_[std::string(window)];
  auto& w = windows_[std::string(window)];
  // This replaces any earlier record of the same kind. The older step's end then fails the ticket
  // check in record_end, and its waiters go on waiting for this step.
  w.steps[slot(step)] = Record{ticket, std::nullopt};
  ++w.begun[slot(step)];
  return ticket;
}

void ComposeSteps::finish(std::string_view window, ComposeStep step, uint64_t ticket, StepOutcome outcome) {
  std::function<void(const std::string&)> ended;
  {
    std::lock_guard g(m_);
    // The count drops even for a window already forgotten. The entry is erased at zero, so
    // in_flight answers false.
    if (auto f = in_flight_.find(std::string(window)); f != in_flight_.end() && --f->second == 0) in_flight_.erase(f);
    // The callback is copied under the lock and run after record_end, outside it, so it may call
    // back into this object without blocking on m_.
    ended = on_end_;
  }
  record_end(window, step, ticket, std::move(outcome));
  if (ended) ended(std::string(window));
}

void ComposeSteps::record_end(std::string_view window, ComposeStep step, uint64_t ticket, StepOutcome outcome) {
  std::vector<detail::Waiter> wake;
  {
    std::lock_guard g(m_);
    auto it = windows_.find(std::string(window));
    if (it == windows_.end()) return;
    // These flags are set before the ticket check, so a superseded step that ends late still marks
    // the window as sent or as may-have-sent.
    if (outcome.kind == StepOutcome::Kind::send_failed &&
        outcome.text.find(providers::kMayHaveBeenSent) != std::string::npos)
      it->second.may_have_sent = true;
    if (outcome.kind == StepOutcome::Kind::sent) it->second.sent = true;
    // For example, saves with tickets 3 and 5 run. Save 5 ends first with draft "b", then save 3
    // ends with "a". Since 3 is not above 5, the draft stays "b".
    if (outcome.kind == StepOutcome::Kind::saved && ticket > it->second.draft_ticket) {
      it->second.draft = outcome.text;
      it->second.draft_ticket = ticket;
    }
    auto& record = it->second.steps[slot(step)];
    if (!record || record->ticket != ticket) return;
    record->outcome = std::move(outcome);
    // The waiters are taken out under the lock and woken only after the lock is released.
    wake.swap(it->second.waiters);
  }
  for (auto& w : wake) detail::wake(std::move(w));
}

void ComposeSteps::draft_removed(std::string_view window, std::string_view id) {
  std::lock_guard g(m_);
  // A window that removes the draft it opened with has no record yet.
  auto& w = windows_[std::string(window)];
  // The draft is cleared when none is known yet, when the known one is already none, or when it is
  // this id. A different draft left by a later save stays.
  if (!w.draft || !*w.draft || **w.draft == id) w.draft.emplace(std::nullopt);
  w.removed.emplace_back(id);
}

bool ComposeSteps::was_removed(std::string_view window, std::string_view id) {
  std::lock_guard g(m_);
  auto it = windows_.find(std::string(window));
  return it != windows_.end() &&
         std::find(it->second.removed.begin(), it->second.removed.end(), id) != it->second.removed.end();
}

void ComposeSteps::forget(std::string_view window) {
  std::vector<detail::Waiter> wake;
  {
    std::lock_guard g(m_);
    auto it = windows_.find(std::string(window));
    if (it == windows_.end()) return;
    wake.swap(it->second.waiters);
    windows_.erase(it);
  }
  for (auto& w : wake) detail::wake(std::move(w));
}

namespace {
// Whether a draft opened as `id` under `listed` is the message a doubted
// draft was: the same Message-ID (a copy keeps it), or the same id under
// the same UIDVALIDITY of the same folder. Where one side does not know a
// part of the identity, that part does not tell them apart: a question too
// many is asked rather than a message sent twice.
bool same_message(std::string_view id, const DraftIdentity& listed, std::string_view doubted_id,
                  const DraftIdentity& doubted) {
  if (listed.message_id && doubted.message_id && *listed.message_id == *doubted.message_id) return true;
  auto differ = [](const auto& a, const auto& b) { return a && b && *a != *b; };
  if (id != doubted_id || differ(listed.uid_validity, doubted.uid_validity) ||
      differ(listed.folder_id, doubted.folder_id))
    return false;
  // The same number: another message unless nothing tells them apart.
  return !differ(listed.message_id, doubted.message_id);
}
}  // namespace

void ComposeSteps::doubt_draft(std::string_view account_id, std::string_view id, const DraftIdentity& identity) {
  std::lock_guard g(m_);
  doubted_.push_back({std::string(account_id), std::string(id), identity});
}

void ComposeSteps::opened_on(std::string_view window, std::string_view account_id, std::string_view id,
                             const DraftIdentity& identity) {
  std::lock_guard g(m_);
  for (const auto& d : doubted_)
    if (d.account_id == account_id && same_message(id, identity, d.id, d.identity)) {
      // operator[] creates the window's entry here even if the window has not yet begun a step.
      windows_[std::string(window)].may_have_sent = true;
      return;
    }
}

bool ComposeSteps::in_flight(std::string_view window) {
  std::lock_guard g(m_);
  return in_flight_.count(std::string(window)) > 0;
}

void ComposeSteps::on_end(std::function<void(const std::string& window)> fn) {
  std::lock_guard g(m_);
  on_end_ = std::move(fn);
}

ComposeSteps::Tally ComposeSteps::tally(std::string_view window) {
  std::lock_guard g(m_);
  auto it = windows_.find(std::string(window));
  // A window never seen gives the default tally: zero counts, false flags and the draft unset.
  if (it == windows_.end()) return {};
  const Window& w = it->second;
  auto running = [&](ComposeStep step) {
    const auto& r = w.steps[slot(step)];
    return r && !r->outcome;
  };
  return {w.begun[slot(ComposeStep::send)],
          w.begun[slot(ComposeStep::save)],
          w.may_have_sent,
          running(ComposeStep::send),
          running(ComposeStep::save),
          w.sent,
          w.draft,
          w.draft_ticket};
}

uint64_t ComposeSteps::last_ticket() {
  std::lock_guard g(m_);
  return next_ticket_;
}

ComposeSteps::Look ComposeSteps::look(const std::string& window, ComposeStep step, std::optional<StepOutcome>* out) {
  // The caller must already hold m_, since look takes no lock of its own.
  auto it = windows_.find(window);
  if (it == windows_.end()) return Look::none;
  const auto& record = it->second.steps[slot(step)];
  if (!record) return Look::none;
  if (!record->outcome) return Look::running;
  if (out) *out = record->outcome;
  return Look::ended;
}

Task<void> ComposeSteps::wait_for_change(const std::string& window, ComposeStep step) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, &window, step](auto handler) {
        std::unique_lock g(m_);
        // This check runs again under the lock. If the step ended between outcome's look and here,
        // the handler is woken at once rather than waiting for an end that has already passed.
        if (look(window, step, nullptr) != Look::running) {
          g.unlock();
          detail::wake(detail::make_waiter(std::move(handler)));
          return;
        }
        windows_[window].waiters.push_back(detail::make_waiter(std::move(handler)));
      },
      asio::use_awaitable);
}

Task<std::optional<StepOutcome>> ComposeSteps::outcome(std::string window, ComposeStep step) {
  for (;;) {
    std::optional<StepOutcome> out;
    Look now;
    {
      std::lock_guard g(m_);
      now = look(window, step, &out);
    }
    // This also covers a window that forget erased while the loop was waiting.
    if (now == Look::none) co_return std::nullopt;
    if (now == Look::ended) co_return out;
    // A later step of the same kind may have begun meanwhile: the loop then
    // waits for that one, the window's last.
    co_await wait_for_change(window, step);
  }
}

std::shared_ptr<ComposeSteps> compose_steps(AppHandle& app) {
  // Once the state is registered, every later call returns that same instance.
  if (auto s = app.state<ComposeSteps>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<ComposeSteps>());
  return app.state<ComposeSteps>();
}

}  // namespace qv::send

namespace qv::json {
Expected<send::ComposeStep, std::string> FromJson<send::ComposeStep>::read(const Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a step name"));
  const std::string name = v.get<std::string>();
  if (name == "send") return send::ComposeStep::send;
  if (name == "save") return send::ComposeStep::save;
  return unexpected("unknown variant `" + text::clip(name) + "`, expected `send` or `save`");
}
}  // namespace qv::json
