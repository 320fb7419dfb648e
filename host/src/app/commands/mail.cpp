#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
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
  const Arg<S> account{"accountId"}, folder{"folderId"}, message{"messageId"};
  const Arg<L> ids{"messageIds"};
  return {
      pending_task("list_folders", st, account),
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
      pending_task("list_messages", st, rec, account, folder, Arg<uint32_t>{"offset"}, Arg<uint32_t>{"limit"}),
      pending_task("search_messages", st, rec, account, folder, Arg<S>{"query"}),
      pending_task("get_message", st, account, folder, message),
      pending_task("prefetch_messages", st, account, folder, ids),
      pending_task("raw_message", st, account, folder, message),
      pending_task("set_read", st, account, folder, ids, Arg<bool>{"read"}),
      pending_task("set_flag", st, account, folder, ids, Opt<mail::FlagColor>{"color"}),
      pending_task("move_messages", st, account, folder, ids, Arg<S>{"destFolderId"}),
      pending_task("delete_messages", st, account, folder, ids, Opt<S>{"trashFolderId"}),
      pending_task("empty_folder", st, account, folder),
      pending_task("create_folder", st, account, Arg<S>{"name"}, Opt<S>{"parentId"}),
  };
}

}  // namespace qv::commands
