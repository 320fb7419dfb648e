#include "send/unconfirmed_drafts.hpp"

#include <algorithm>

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
  std::erase(a->second, draft);
  if (a->second.empty()) w->second.erase(a);
  if (w->second.empty()) windows_.erase(w);
}

void UnconfirmedDrafts::forget(std::string_view window) {
  std::lock_guard g(m_);
  if (auto w = windows_.find(window); w != windows_.end()) windows_.erase(w);
}

std::shared_ptr<UnconfirmedDrafts> unconfirmed_drafts(AppHandle& app) {
  if (auto s = app.state<UnconfirmedDrafts>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<UnconfirmedDrafts>());
  return app.state<UnconfirmedDrafts>();
}

}  // namespace qv::send
