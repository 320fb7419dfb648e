// One mail backend: what the mail service asks of an account's backend,
// whatever protocol it speaks. IMAP (pooled sessions) and Microsoft Graph
// (the request layer) implement it; results are typed, never JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/flag_color.hpp"
#include "mail/types.hpp"

namespace qv::providers {

// A move or a new folder whose answer was lost (a 504, a dropped connection,
// a time limit): it may have happened, so it is not repeated on its own and
// the interface reloads what it shows.
inline constexpr const char* kMayHaveBeenMoved =
    "The server did not confirm the move; the messages may have been moved.";
inline constexpr const char* kMayHaveBeenCreated =
    "The server did not confirm the new folder; it may have been created.";
// A draft whose creation went unconfirmed and could not be found afterwards.
inline constexpr const char* kMayHaveBeenSaved = "The server did not confirm the draft; it may have been saved.";
// What an IMAP append whose answer was lost adds to its failure's text.
inline constexpr std::string_view kMayHaveBeenSavedSuffix = "; the message may have been saved";

// Whether a failed draft save may have stored the draft all the same: both
// backends say so in the failure's text.
inline bool save_outcome_unknown(const AppError& e) {
  const std::string text = e.display();
  return text == kMayHaveBeenSaved || text.ends_with(kMayHaveBeenSavedSuffix);
}

// What a command on ids listed under another UIDVALIDITY fails with: the
// same UIDs may name other messages now, so it acts on nothing.
inline constexpr std::string_view kFolderChanged =
    "This folder changed on the server. It has been reloaded; try again.";
inline bool folder_changed(const AppError& e) { return e.payload() == kFolderChanged; }

class MailBackend {
 public:
  virtual ~MailBackend() = default;

  // True when a first-page listing may start from the cached first page and
  // raise its limit to the cached count (IMAP); Graph lists afresh.
  virtual bool reuses_cached_page() const = 0;

  virtual Task<Result<std::vector<mail::Folder>>> list_folders() = 0;
  virtual Task<Result<mail::Folder>> create_folder(const std::string& name,
                                                   const std::optional<std::string>& parent_id) = 0;
  virtual Task<Result<void>> empty_folder(const std::string& folder_id) = 0;

  // `cached` is the stored first page when `offset` is 0 and the backend
  // reuses it; each attempt works on its own copy.
  virtual Task<Result<mail::MessagePage>> list_messages(const std::string& folder_id, uint32_t offset, uint32_t limit,
                                                        const std::optional<mail::MessagePage>& cached) = 0;
  virtual Task<Result<mail::MessagePage>> search(const std::string& folder_id, const std::string& query) = 0;
  // Every operation on message ids takes `listed`: the UIDVALIDITY the ids
  // were listed under, when the caller knows it. An IMAP folder that reports
  // another acts on nothing and fails with the "folder changed" text; Graph
  // ids are for good and need none.
  // `use`: for the reader, or for a compose window reopening a draft.
  virtual Task<Result<mail::MessageDetail>> get_message(const std::string& folder_id, const std::string& message_id,
                                                        std::optional<uint32_t> listed, mail::DetailUse use) = 0;
  virtual Task<Result<std::vector<mail::MessageDetail>>> prefetch(const std::string& folder_id,
                                                                  const std::vector<std::string>& ids,
                                                                  std::optional<uint32_t> listed) = 0;
  // The message's source bytes as the server keeps them.
  virtual Task<Result<std::string>> raw_source(const std::string& folder_id, const std::string& message_id,
                                               std::optional<uint32_t> listed) = 0;

  virtual Task<Result<void>> set_read(const std::string& folder_id, const std::vector<std::string>& ids, bool read,
                                      std::optional<uint32_t> listed) = 0;
  virtual Task<Result<void>> set_flag(const std::string& folder_id, const std::vector<std::string>& ids,
                                      std::optional<mail::FlagColor> color, std::optional<uint32_t> listed) = 0;
  virtual Task<Result<void>> move(const std::string& folder_id, const std::vector<std::string>& ids,
                                  const std::string& dest_folder_id, std::optional<uint32_t> listed) = 0;
  // Deletes for good (IMAP: \Deleted and UID EXPUNGE; Graph: DELETE).
  virtual Task<Result<void>> remove(const std::string& folder_id, const std::vector<std::string>& ids,
                                    std::optional<uint32_t> listed) = 0;
};

}  // namespace qv::providers
