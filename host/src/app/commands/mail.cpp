#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "app/mail_states.hpp"
#include "mail/commands.hpp"
#include "mail/flag_color.hpp"
#include "mail/page_cache.hpp"
#include "recent/recent_addresses.hpp"

namespace qv::commands {
using namespace qv::cmd;
using recent::RecentAddresses;

std::vector<CommandEntry> mail_commands() {
  using S = std::string;
  using L = std::vector<std::string>;
  const State<AppState> st{"state"};
  const State<RecentAddresses> rec{"recent"};
  const State<MailServices> ms{"mail"};
  const Arg<S> account{"accountId"}, folder{"folderId"}, message{"messageId"};
  const Arg<L> ids{"messageIds"};
  return {
      task(
          "list_folders",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id) {
            return mail::list_folders({state, mail}, account_id);
          },
          st, ms, account),
      task(
          "cached_folders",
          [](std::shared_ptr<AppState> state, S account_id) -> Task<Result<json::Value>> {
            co_return mail::cached_folders_answer(state->mailboxes_root, account_id);
          },
          st, account),
      task(
          "cached_messages",
          [](std::shared_ptr<AppState> state, S account_id, S folder_id) -> Task<Result<json::Value>> {
            co_return mail::cached_messages_answer(state->mailboxes_root, account_id, folder_id);
          },
          st, account, folder),
      task(
          "list_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, std::shared_ptr<RecentAddresses> r,
             S account_id, S folder_id, uint32_t offset, uint32_t limit) {
            return mail::list_messages({state, mail}, r, account_id, folder_id, offset, limit);
          },
          st, ms, rec, account, folder, Arg<uint32_t>{"offset"}, Arg<uint32_t>{"limit"}),
      task(
          "search_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, std::shared_ptr<RecentAddresses> r,
             S account_id, S folder_id, S query) {
            return mail::search_messages({state, mail}, r, account_id, folder_id, query);
          },
          st, ms, rec, account, folder, Arg<S>{"query"}),
      task(
          "get_message",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id, S id) {
            return mail::get_message({state, mail}, account_id, folder_id, id);
          },
          st, ms, account, folder, message),
      task(
          "prefetch_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id, L list) {
            return mail::prefetch_messages({state, mail}, account_id, folder_id, list);
          },
          st, ms, account, folder, ids),
      task(
          "raw_message",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id, S id) {
            return mail::raw_message({state, mail}, account_id, folder_id, id);
          },
          st, ms, account, folder, message),
      task(
          "set_read",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id, L list,
             bool read) { return mail::set_read({state, mail}, account_id, folder_id, list, read); },
          st, ms, account, folder, ids, Arg<bool>{"read"}),
      task(
          "set_flag",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id, L list,
             std::optional<mail::FlagColor> color) {
            return mail::set_flag({state, mail}, account_id, folder_id, list, color);
          },
          st, ms, account, folder, ids, Opt<mail::FlagColor>{"color"}),
      task(
          "move_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id, L list,
             S dest) { return mail::move_messages({state, mail}, account_id, folder_id, list, dest); },
          st, ms, account, folder, ids, Arg<S>{"destFolderId"}),
      task(
          "delete_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id, L list,
             std::optional<S> trash) { return mail::delete_messages({state, mail}, account_id, folder_id, list, trash); },
          st, ms, account, folder, ids, Opt<S>{"trashFolderId"}),
      task(
          "empty_folder",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S folder_id) {
            return mail::empty_folder({state, mail}, account_id, folder_id);
          },
          st, ms, account, folder),
      task(
          "create_folder",
          [](std::shared_ptr<AppState> state, std::shared_ptr<MailServices> mail, S account_id, S name,
             std::optional<S> parent) { return mail::create_folder({state, mail}, account_id, name, parent); },
          st, ms, account, Arg<S>{"name"}, Opt<S>{"parentId"}),
  };
}

}  // namespace qv::commands
