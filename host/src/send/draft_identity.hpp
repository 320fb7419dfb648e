// What a compose window's drafts are named by on the server. An IMAP draft
// id is a UID, which names another message once the Drafts folder is made
// again (another client deleted and created it, or renamed it and made a
// new one): a UID means something only with the folder's UIDVALIDITY it
// was given under. So each draft of a window is known here by its id, that
// UIDVALIDITY and its Message-ID: the drafts the window's saves stored, and
// the one it was opened on, as the main window listed it. What the window
// replaces or removes later, the attachments it reads from its draft, and
// what the host tells a main page that starts again go by them, whether or
// not the window's page (which may have started again meanwhile) still
// knows them. Kept in memory by window label and account until the window
// goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/core/app_handle.hpp"

namespace qv::send {

struct DraftIdentity {
  std::optional<uint32_t> uid_validity;
  std::optional<std::string> message_id;  // with its angle brackets
  // The folder the id names a message of (none: not known).
  std::optional<std::string> folder_id;
};

class DraftIdentities {
 public:
  // The window's save stored draft `id` on the account under `identity`.
  void learned(std::string_view window, std::string_view account_id, std::string_view id, DraftIdentity identity);
  // The window was opened on draft `id` of the account, listed under
  // `identity`. A draft the window's own save stored under that id (the
  // folder was made again since) keeps the identity it was stored under.
  void opened_on(std::string_view window, std::string_view account_id, std::string_view id, DraftIdentity identity);
  // What draft `id` of the window's was learned under; none when neither
  // its saves stored nor its set-up named such a draft.
  std::optional<DraftIdentity> of(std::string_view window, std::string_view account_id, std::string_view id) const;
  // The window's draft `id` is gone from the server.
  void removed(std::string_view window, std::string_view account_id, std::string_view id);
  void forget(std::string_view window);
  // The identity of the window's draft that message `id` of the folder
  // is, if it is one: what an attachment of it is read under.
  std::optional<DraftIdentity> of_message(std::string_view window, std::string_view account_id,
                                          std::string_view folder_id, std::string_view id) const;

 private:
  mutable std::mutex m_;
  // (window, account, draft id) -> identity
  std::map<std::tuple<std::string, std::string, std::string>, DraftIdentity, std::less<>> drafts_;
};

// The application's record, registered on first use.
std::shared_ptr<DraftIdentities> draft_identities(AppHandle& app);

// The UIDVALIDITY to remove or replace draft `id` of the window by: the
// one the caller gives (a draft the window opened, as listed), else the one
// its save stored it under.
std::optional<uint32_t> listed_for(const DraftIdentities* identities, std::string_view window,
                                   std::string_view account_id, const std::optional<std::string>& id,
                                   std::optional<uint32_t> given);

}  // namespace qv::send
