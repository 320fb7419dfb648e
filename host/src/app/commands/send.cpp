#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "send/outgoing_message.hpp"

namespace qv::commands {
using namespace qv::cmd;

std::vector<CommandEntry> send_commands() {
  using S = std::string;
  const State<AppState> st{"state"};
  const Arg<S> account{"accountId"};
  const Arg<send::OutgoingMessage> message{"message"};
  return {
      pending_task("send_message", st, account, message, Opt<S>{"sentFolderId"}),
      pending_task("save_draft", st, account, message, Arg<S>{"draftsFolderId"}, Opt<S>{"replaceId"},
                   Opt<S>{"trashFolderId"}),
      pending_task("delete_draft", st, account, Arg<S>{"draftsFolderId"}, Arg<S>{"draftId"},
                   Opt<S>{"trashFolderId"}),
      pending_task("find_send_addresses", st, account),
  };
}

}  // namespace qv::commands
