// The interface's folder and message commands. Each resolves the account's
// provider and works on its IMAP branch (pooled sessions under the calling
// rule) or its Graph branch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "mail/flag_color.hpp"
#include "mail/types.hpp"
#include "base/runtime/runtime.hpp"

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

namespace qv::mail {

inline constexpr uint32_t kCachedLimitCap = 1000;
inline constexpr size_t kRawTextLimit = 2'097'152;

struct MailContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<MailServices> services;
};

// The effective limit of an offset-0 IMAP listing with a cached page.
uint32_t effective_limit(uint32_t limit, uint32_t offset, const std::optional<MessagePage>& cached, bool imap);
// The source as the raw-message text: the first 2 MiB as UTF-8 (ill-formed
// sequences as U+FFFD), CR LF as LF, and a trailer naming what was left out.
std::string raw_message_text(std::string_view source);
// The flag change texts of one colour: the first change, then the removal
// (empty when nothing is removed).
std::pair<std::string, std::string> flag_change_texts(std::optional<FlagColor> color);

Task<Result<json::Value>> list_folders(MailContext c, std::string account_id);
Task<Result<json::Value>> list_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                        std::string account_id, std::string folder_id, uint32_t offset,
                                        uint32_t limit);
Task<Result<json::Value>> search_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                          std::string account_id, std::string folder_id, std::string query);
Task<Result<json::Value>> get_message(MailContext c, std::string account_id, std::string folder_id,
                                      std::string message_id);
Task<Result<json::Value>> prefetch_messages(MailContext c, std::string account_id, std::string folder_id,
                                            std::vector<std::string> ids);
Task<Result<json::Value>> raw_message(MailContext c, std::string account_id, std::string folder_id,
                                      std::string message_id);
Task<Result<json::Value>> set_read(MailContext c, std::string account_id, std::string folder_id,
                                   std::vector<std::string> ids, bool read);
Task<Result<json::Value>> set_flag(MailContext c, std::string account_id, std::string folder_id,
                                   std::vector<std::string> ids, std::optional<FlagColor> color);
Task<Result<json::Value>> move_messages(MailContext c, std::string account_id, std::string folder_id,
                                        std::vector<std::string> ids, std::string dest_folder_id);
Task<Result<json::Value>> delete_messages(MailContext c, std::string account_id, std::string folder_id,
                                          std::vector<std::string> ids, std::optional<std::string> trash_folder_id);
Task<Result<json::Value>> empty_folder(MailContext c, std::string account_id, std::string folder_id);
Task<Result<json::Value>> create_folder(MailContext c, std::string account_id, std::string name,
                                        std::optional<std::string> parent_id);

}  // namespace qv::mail
