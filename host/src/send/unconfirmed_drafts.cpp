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
    for (auto& d : a->second) {
      if (!d.same(draft)) continue;
      // A lost attempt is held by the server for as long as it holds it:
      // the lookups of the window's own steps, made at once, say little,
      // and only those made once it went count.
      if (d.twin && !w->second.closed) return;
      gone = ++d.misses >= timing_.max_looks;
      // Not looked for again in this run, but at the next start.
      if (gone) dormant_.emplace_back(std::string(account_id), d);
    }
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

std::vector<std::pair<std::string, UnconfirmedDraft>> UnconfirmedDrafts::all() const {
  std::lock_guard g(m_);
  std::vector<std::pair<std::string, UnconfirmedDraft>> out = dormant_;
  for (const auto& [_, w] : windows_)
    for (const auto& [account_id, list] : w.accounts)
      for (const auto& d : list) out.emplace_back(account_id, d);
  return out;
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

Task<Result<size_t>> remove_found(providers::OutgoingMail& outgoing, const std::string& drafts_folder_id,
                                  const providers::FoundDrafts& found,
                                  const std::optional<std::string>& trash_folder_id,
                                  const std::vector<std::string>& keep) {
  size_t removed = 0;
  for (const auto& id : found.ids) {
    if (std::find(keep.begin(), keep.end(), id) != keep.end()) continue;
    auto r = co_await outgoing.delete_draft(drafts_folder_id, id, trash_folder_id, found.uid_validity);
    if (!r) co_return fail(std::move(r).error());
    ++removed;
  }
  co_return removed;
}

Task<Result<size_t>> remove_copies(providers::OutgoingMail& outgoing, const std::string& drafts_folder_id,
                                   const std::string& message_id, const std::optional<std::string>& trash_folder_id,
                                   const std::vector<std::string>& keep) {
  auto found = co_await outgoing.find_drafts(drafts_folder_id, message_id);
  if (!found) co_return fail(std::move(found).error());
  // Two drafts with this Message-ID: which one was the window's can't be
  // told, so neither goes.
  auto one = providers::only_message(*found);
  if (!one) co_return fail(std::move(one).error());
  co_return co_await remove_found(outgoing, drafts_folder_id, *found, trash_folder_id, keep);
}

Task<void> settle_unconfirmed(providers::OutgoingMail& outgoing, UnconfirmedDrafts& drafts, const std::string& window,
                              const std::string& account_id, const std::optional<std::string>& keep_id) {
  const auto list = drafts.of(window, account_id);
  // Newest first: once a copy nothing stands in for is found, it is the
  // window's newest saved state, and the older ones go.
  bool newer_found = false;
  for (auto d = list.rbegin(); d != list.rend(); ++d) {
    auto found = co_await outgoing.find_drafts(d->drafts_folder_id, d->message_id);
    if (!found) {
      log::line("[draft] {}: couldn't look for an unconfirmed draft: {}", log::account(account_id),
                log::failure(found.error()));
      drafts.missed(window, account_id, *d);
      continue;
    }
    const std::vector<std::string>& ids = found->ids;
    // A lost attempt's copy is found only as one besides its twin.
    const bool there = d->twin
                           ? std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return id != *d->twin; })
                           : !ids.empty();
    std::vector<std::string> keep;
    if (keep_id) keep.push_back(*keep_id);
    bool kept = false;
    if (!d->stood_in && d->twin) {
      // The twin is the window's draft: only the lost attempt's copies go.
      newer_found = true;
      keep.push_back(*d->twin);
    } else if (!d->stood_in && !newer_found && there) {
      // The window's draft now: its newest copy stays, a second one goes.
      newer_found = kept = true;
      keep.push_back(ids.back());
    }
    if (!ids.empty()) {
      auto removed = co_await remove_found(outgoing, d->drafts_folder_id, *found, d->trash_folder_id, keep);
      if (!removed) {
        log::line("[draft] {}: couldn't remove an unconfirmed draft: {}", log::account(account_id),
                  log::failure(removed.error()));
        drafts.missed(window, account_id, *d);
        continue;
      }
    }
    if (!there)
      drafts.missed(window, account_id, *d);
    else if (kept)
      drafts.kept(window, account_id, *d);
    else
      drafts.settled(window, account_id, *d);
  }
}

}  // namespace qv::send
