#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "app/app_handle.hpp"
#include "app/mail_states.hpp"
#include "send/outgoing_message.hpp"
#include "send/send_addresses.hpp"
#include "send/send_command.hpp"

namespace qv::commands {
using namespace qv::cmd;

std::vector<CommandEntry> send_commands() {
  using S = std::string;
  const State<AppState> st{"state"};
  const Arg<S> account{"accountId"};
  const Arg<send::OutgoingMessage> message{"message"};
  return {
      task(
          "send_message",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, send::OutgoingMessage m,
             std::optional<S> sent_folder_id) {
            mail_environment(*app);
            auto services = app->states().get<send::SendServices>();
            if (!services) services = std::make_shared<send::SendServices>();
            send::SendContext c{std::move(state), app->states().get<MailServices>(), std::move(services)};
            return send::deliver_message(std::move(c), std::move(account_id), std::move(m),
                                         std::move(sent_folder_id));
          },
          st, Handle{}, account, message, Opt<S>{"sentFolderId"}),
      pending_task("save_draft", st, account, message, Arg<S>{"draftsFolderId"}, Opt<S>{"replaceId"},
                   Opt<S>{"trashFolderId"}),
      pending_task("delete_draft", st, account, Arg<S>{"draftsFolderId"}, Arg<S>{"draftId"},
                   Opt<S>{"trashFolderId"}),
      task(
          "find_send_addresses",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id) {
            mail_environment(*app);
            auto services = app->states().get<send::SendServices>();
            if (!services) services = std::make_shared<send::SendServices>();
            send::SendContext c{std::move(state), app->states().get<MailServices>(), std::move(services)};
            return send::find_send_addresses(std::move(c), std::move(account_id));
          },
          st, Handle{}, account),
  };
}

}  // namespace qv::commands
