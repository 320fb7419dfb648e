#include "send/unconfirmed_drafts.hpp"

#include <algorithm>

#include "base/core/log.hpp"
#include "providers/outgoing.hpp"

namespace qv::send {

void UnconfirmedDrafts::remember(std::string_view window, std::string_view account_id, UnconfirmedDraft draft) {
  std::lock_guard g(m_);
  auto& accounts = windows_[std::string(window)];
  accounts[std::string(account_id)].push_back(std::move(draft));
}

std::vector<UnconfirmedDraft> UnconfirmedDrafts::of(std::string_view window, std::string_view account_id) const {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  if (w == windows_.end()) return {};
  auto a = w->second.find(account_id);
  if (a == w->second.end()) return {};
  return a->second;
}

void UnconfirmedDrafts::settled(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft) {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  if (w == windows_.end()) return;
  auto a = w->second.find(account_id);
  if (a == w->second.end()) return;
  std::erase_if(a->second, [&](const UnconfirmedDraft& d) { return d.same(draft); });
  if (a->second.empty()) w->second.erase(a);
  if (w->second.empty()) windows_.erase(w);
}

void UnconfirmedDrafts::missed(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft) {
  bool gone = false;
  {
    std::lock_guard g(m_);
    auto w = windows_.find(window);
    if (w == windows_.end()) return;
    auto a = w->second.find(account_id);
    if (a == w->second.end()) return;
    for (auto& d : a->second)
      if (d.same(draft)) gone = ++d.misses >= timing_.max_looks;
  }
  if (gone) settled(window, account_id, draft);
}

std::map<std::string, std::vector<UnconfirmedDraft>, std::less<>> UnconfirmedDrafts::take(std::string_view window) {
  std::lock_guard g(m_);
  auto w = windows_.find(window);
  if (w == windows_.end()) return {};
  auto out = std::move(w->second);
  windows_.erase(w);
  return out;
}

std::shared_ptr<UnconfirmedDrafts> unconfirmed_drafts(AppHandle& app) {
  if (auto s = app.state<UnconfirmedDrafts>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<UnconfirmedDrafts>());
  return app.state<UnconfirmedDrafts>();
}

Task<void> settle_unconfirmed(providers::OutgoingMail& outgoing, UnconfirmedDrafts& drafts, const std::string& window,
                              const std::string& account_id, const std::optional<std::string>& keep_id) {
  for (const auto& d : drafts.of(window, account_id)) {
    auto found = co_await outgoing.find_draft(d.drafts_folder_id, d.message_id);
    if (!found) {
      log::line("[draft] {}: couldn't look for an unconfirmed draft: {}", log::account(account_id),
                log::failure(found.error()));
      drafts.missed(window, account_id, d);
      continue;
    }
    if (!*found) {
      drafts.missed(window, account_id, d);
      continue;
    }
    if (**found != keep_id) {
      auto removed = co_await outgoing.delete_draft(d.drafts_folder_id, **found, d.trash_folder_id, std::nullopt);
      if (!removed) {
        log::line("[draft] {}: couldn't remove an unconfirmed draft: {}", log::account(account_id),
                  log::failure(removed.error()));
        drafts.missed(window, account_id, d);
        continue;
      }
    }
    drafts.settled(window, account_id, d);
  }
}

}  // namespace qv::send
