/*
 * Keeps, in one map behind one mutex, each window's drafts keyed by (window, account, draft id). A
 * window's own save overwrites the entry for the id it stored, while the draft a window was opened
 * on is added only if no entry exists yet. `forget` drops a whole window at once, which works
 * because tuples sort by window first.
 */
#include "send/draft_identity.hpp"

namespace qv::send {

namespace {
std::tuple<std::string, std::string, std::string> key(std::string_view window, std::string_view account_id,
                                                      std::string_view id) {
  return {std::string(window), std::string(account_id), std::string(id)};
}
}  // namespace

void DraftIdentities::learned(std::string_view window, std::string_view account_id, std::string_view id,
                              DraftIdentity identity) {
  std::lock_guard g(m_);
  drafts_[key(window, account_id, id)] = std::move(identity);
}

void DraftIdentities::opened_on(std::string_view window, std::string_view account_id, std::string_view id,
                                DraftIdentity identity) {
  std::lock_guard g(m_);
  // try_emplace leaves an existing entry alone: if a save stored "7" under UIDVALIDITY 5, opening
  // on "7" listed under 9 keeps 5.
  drafts_.try_emplace(key(window, account_id, id), std::move(identity));
}

std::optional<DraftIdentity> DraftIdentities::of_message(std::string_view window, std::string_view account_id,
                                                         std::string_view folder_id, std::string_view id) const {
  auto known = of(window, account_id, id);
  // A known draft whose folder is a different one, or is not known (an empty optional never equals
  // a folder id), counts as no draft of this folder.
  if (!known || known->folder_id != folder_id) return std::nullopt;
  return known;
}

std::optional<DraftIdentity> DraftIdentities::of(std::string_view window, std::string_view account_id,
                                                 std::string_view id) const {
  std::lock_guard g(m_);
  auto it = drafts_.find(key(window, account_id, id));
  if (it == drafts_.end()) return std::nullopt;
  return it->second;
}

void DraftIdentities::removed(std::string_view window, std::string_view account_id, std::string_view id) {
  std::lock_guard g(m_);
  drafts_.erase(key(window, account_id, id));
}

void DraftIdentities::forget(std::string_view window) {
  std::lock_guard g(m_);
  // ("w", "", "") sorts before every key of window "w", because the empty string is the smallest;
  // the loop stops at the first key of another window.
  auto it = drafts_.lower_bound(std::make_tuple(std::string(window), std::string(), std::string()));
  while (it != drafts_.end() && std::get<0>(it->first) == window) it = drafts_.erase(it);
}

std::shared_ptr<DraftIdentities> draft_identities(AppHandle& app) {
  if (auto s = app.state<DraftIdentities>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<DraftIdentities>());
  return app.state<DraftIdentities>();
}

std::optional<uint32_t> listed_for(const DraftIdentities* identities, std::string_view window,
                                   std::string_view account_id, const std::optional<std::string>& id,
                                   std::optional<uint32_t> given) {
  // A given value always wins; with no record or no draft id, the given value (possibly none) is
  // returned unchanged.
  if (given || !identities || !id) return given;
  auto known = identities->of(window, account_id, *id);
  // A draft known without a UIDVALIDITY yields none, just like an unknown draft.
  return known ? known->uid_validity : std::nullopt;
}

}  // namespace qv::send
