#include "state/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "icons/icon_cache.hpp"

namespace qv::commands {
using namespace qv::cmd;
using icons::IconCache;

std::vector<CommandEntry> attachment_commands() {
  using S = std::string;
  const State<AppState> st{"state"};
  const Arg<S> account{"accountId"}, folder{"folderId"}, message{"messageId"}, attachment{"attachmentId"};
  return {
      pending_task("save_attachment", Handle{}, st, account, folder, message, attachment),
      pending_task("open_attachment", Handle{}, st, account, folder, message, attachment),
      pending_task("attachment_data", st, account, folder, message, attachment),
      pending_task("open_file_data", Handle{}, Arg<S>{"name"}, Arg<S>{"data"}),
      pending_task("calendar_invite", st, account, folder, message, attachment),
      pending_task("file_icon", Handle{}, State<IconCache>{"cache"}, Arg<S>{"extension"}),
  };
}

}  // namespace qv::commands
