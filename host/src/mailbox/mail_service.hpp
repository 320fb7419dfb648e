// The mail service behind the interface's folder and message commands. Each
// operation resolves the account's provider and works through its mail
// backend (IMAP or Graph), keeping the page caches and the recent addresses
// up to date on the way. Results are typed; the commands write the JSON.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/flag_color.hpp"
#include "mail/types.hpp"

namespace qv {
struct AppState;
struct MailServices;
namespace recent {
struct RecentAddresses;
}
namespace providers {
class Provider;
}
}  // namespace qv

namespace qv::mailbox {

inline constexpr uint32_t kCachedLimitCap = 1000;
inline constexpr size_t kRawTextLimit = 2'097'152;

struct MailContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<MailServices> services;
};

// The effective limit of an offset-0 IMAP listing with a cached page.
uint32_t effective_limit(uint32_t limit, uint32_t offset, const std::optional<mail::MessagePage>& cached, bool imap);
// The source as the raw-message text: the first 2 MiB as UTF-8 (ill-formed
// sequences as U+FFFD), CR LF as LF, and a trailer naming what was left out.
// Taken by value: a source moved in that is well-formed UTF-8 is rewritten
// in its own buffer instead of copied (a source may be megabytes).
std::string raw_message_text(std::string source);

Task<Result<std::vector<mail::Folder>>> list_folders(MailContext c, std::string account_id);
Task<Result<mail::MessagePage>> list_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                              std::string account_id, std::string folder_id, uint32_t offset,
                                              uint32_t limit);
Task<Result<mail::MessagePage>> search_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                                std::string account_id, std::string folder_id, std::string query);
// The commands on message ids take `listed`, the UIDVALIDITY the ids were
// listed under when the caller knows it (see providers::MailBackend).
// `use`: for the reader, or for a compose window reopening a draft.
Task<Result<mail::MessageDetail>> get_message(MailContext c, std::string account_id, std::string folder_id,
                                              std::string message_id, std::optional<uint32_t> listed = std::nullopt,
                                              mail::DetailUse use = mail::DetailUse::reading);
Task<Result<std::vector<mail::MessageDetail>>> prefetch_messages(MailContext c, std::string account_id,
                                                                 std::string folder_id, std::vector<std::string> ids,
                                                                 std::optional<uint32_t> listed = std::nullopt);
Task<Result<std::string>> raw_message(MailContext c, std::string account_id, std::string folder_id,
                                      std::string message_id, std::optional<uint32_t> listed = std::nullopt);
Task<Result<void>> set_read(MailContext c, std::string account_id, std::string folder_id, std::vector<std::string> ids,
                            bool read, std::optional<uint32_t> listed = std::nullopt);
Task<Result<void>> set_flag(MailContext c, std::string account_id, std::string folder_id, std::vector<std::string> ids,
                            std::optional<mail::FlagColor> color, std::optional<uint32_t> listed = std::nullopt);
Task<Result<void>> move_messages(MailContext c, std::string account_id, std::string folder_id,
                                 std::vector<std::string> ids, std::string dest_folder_id,
                                 std::optional<uint32_t> listed = std::nullopt);
Task<Result<void>> delete_messages(MailContext c, std::string account_id, std::string folder_id,
                                   std::vector<std::string> ids, std::optional<std::string> trash_folder_id,
                                   std::optional<uint32_t> listed = std::nullopt);
Task<Result<void>> empty_folder(MailContext c, std::string account_id, std::string folder_id);
Task<Result<mail::Folder>> create_folder(MailContext c, std::string account_id, std::string name,
                                         std::optional<std::string> parent_id);

}  // namespace qv::mailbox
