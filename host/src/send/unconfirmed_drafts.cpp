#include "send/unconfirmed_drafts.hpp"

#include <algorithm>

#include "base/core/log.hpp"
#include "providers/outgoing.hpp"

namespace qv::send {

void UnconfirmedDrafts::remember(std::string_view window, std::string_view account_id, UnconfirmedDraft draft) {
  std::lock_guard g(m_);
  auto& w = windows_[std::string(window)];
  w.accounts[std::string(account_id)].push_back(std::move(draft));
}

void UnconfirmedDrafts::stand_in(std::string_view window, std::string_view account_id) {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  if (w == windows_.end()) return;
  auto a = w->second.accounts.find(account_id);
  if (a == w->second.accounts.end()) return;
  for (auto& d : a->second) d.stood_in = true;
}

std::vector<UnconfirmedDraft> UnconfirmedDrafts::of(std::string_view window, std::string_view account_id) const {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  if (w == windows_.end()) return {};
  auto a = w->second.accounts.find(account_id);
  if (a == w->second.accounts.end()) return {};
  return a->second;
}

void UnconfirmedDrafts::settled(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft) {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  if (w == windows_.end()) return;
  auto a = w->second.accounts.find(account_id);
  if (a == w->second.accounts.end()) return;
  std::erase_if(a->second, [&](const UnconfirmedDraft& d) { return d.same(draft); });
  if (a->second.empty()) w->second.accounts.erase(a);
  // A closed window's label stays, for a save that ends later.
  if (w->second.accounts.empty() && !w->second.closed) windows_.erase(w);
}

void UnconfirmedDrafts::kept(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft) {
  {
    std::lock_guard g(m_);
    auto w = windows_.find(window);
    if (w == windows_.end()) return;
    auto a = w->second.accounts.find(account_id);
    if (a == w->second.accounts.end()) return;
    for (auto& d : a->second) {
      if (d.same(draft)) break;
      d.stood_in = true;
    }
  }
  settled(window, account_id, draft);
}

void UnconfirmedDrafts::missed(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft) {
  bool gone = false;
  {
    std::lock_guard g(m_);
    auto w = windows_.find(window);
    if (w == windows_.end()) return;
    auto a = w->second.accounts.find(account_id);
    if (a == w->second.accounts.end()) return;
    for (auto& d : a->second)
      if (d.same(draft)) gone = ++d.misses >= timing_.max_looks;
  }
  if (gone) settled(window, account_id, draft);
}

bool UnconfirmedDrafts::start_looking(Window& w) {
  if (!w.closed || w.looking || w.accounts.empty()) return false;
  w.looking = true;
  return true;
}

bool UnconfirmedDrafts::close(std::string_view window) {
  std::lock_guard g(m_);
  auto& w = windows_[std::string(window)];
  w.closed = true;
  return start_looking(w);
}

bool UnconfirmedDrafts::look_needed(std::string_view window) {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  return w != windows_.end() && start_looking(w->second);
}

std::vector<std::string> UnconfirmedDrafts::accounts(std::string_view window) const {
  std::lock_guard g(m_);
  std::vector<std::string> out;
  if (auto w = windows_.find(window); w != windows_.end())
    for (const auto& [account_id, _] : w->second.accounts) out.push_back(account_id);
  return out;
}

bool UnconfirmedDrafts::end_lookups(std::string_view window) {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  if (w == windows_.end()) return true;
  if (!w->second.accounts.empty()) return false;
  w->second.looking = false;
  return true;
}

std::shared_ptr<UnconfirmedDrafts> unconfirmed_drafts(AppHandle& app) {
  if (auto s = app.state<UnconfirmedDrafts>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<UnconfirmedDrafts>());
  return app.state<UnconfirmedDrafts>();
}

Task<void> settle_unconfirmed(providers::OutgoingMail& outgoing, UnconfirmedDrafts& drafts, const std::string& window,
                              const std::string& account_id, const std::optional<std::string>& keep_id) {
  const auto list = drafts.of(window, account_id);
  // Newest first: once a copy nothing stands in for is found, it is the
  // window's newest saved state, and the older ones go.
  bool newer_found = false;
  for (auto d = list.rbegin(); d != list.rend(); ++d) {
    auto found = co_await outgoing.find_draft(d->drafts_folder_id, d->message_id);
    if (!found) {
      log::line("[draft] {}: couldn't look for an unconfirmed draft: {}", log::account(account_id),
                log::failure(found.error()));
      drafts.missed(window, account_id, *d);
      continue;
    }
    if (!*found) {
      drafts.missed(window, account_id, *d);
      continue;
    }
    if (!d->stood_in && !newer_found) {
      // The window's draft now: kept, and no longer looked for.
      newer_found = true;
      drafts.kept(window, account_id, *d);
      continue;
    }
    if (**found != keep_id) {
      auto removed = co_await outgoing.delete_draft(d->drafts_folder_id, **found, d->trash_folder_id, std::nullopt);
      if (!removed) {
        log::line("[draft] {}: couldn't remove an unconfirmed draft: {}", log::account(account_id),
                  log::failure(removed.error()));
        drafts.missed(window, account_id, *d);
        continue;
      }
    }
    drafts.settled(window, account_id, *d);
  }
}

}  // namespace qv::send
