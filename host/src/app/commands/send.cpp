#include "state/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "base/core/app_handle.hpp"
#include "accounts/mail_states.hpp"
#include "app/commands/outgoing_message_args.hpp"
#include "send/draft_commands.hpp"
#include "send/send_addresses.hpp"
#include "send/send_command.hpp"

namespace qv::commands {
using namespace qv::cmd;

namespace {

send::SendContext send_context(std::shared_ptr<AppState> state, AppHandle& app) {
  mail_environment(app);
  auto services = app.states().get<send::SendServices>();
  if (!services) services = std::make_shared<send::SendServices>();
  return send::SendContext{std::move(state), app.states().get<MailServices>(), std::move(services)};
}

}  // namespace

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
            return send::deliver_message(send_context(std::move(state), *app), std::move(account_id), std::move(m),
                                         std::move(sent_folder_id));
          },
          st, Handle{}, account, message, Opt<S>{"sentFolderId"}),
      task(
          "save_draft",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, send::OutgoingMessage m,
             S drafts, std::optional<S> replace_id, std::optional<S> trash) {
            return send::save_draft(send_context(std::move(state), *app), std::move(account_id), std::move(m),
                                    std::move(drafts), std::move(replace_id), std::move(trash));
          },
          st, Handle{}, account, message, Arg<S>{"draftsFolderId"}, Opt<S>{"replaceId"}, Opt<S>{"trashFolderId"}),
      task(
          "delete_draft",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S drafts, S draft_id,
             std::optional<S> trash) {
            return send::delete_draft(send_context(std::move(state), *app), std::move(account_id), std::move(drafts),
                                      std::move(draft_id), std::move(trash));
          },
          st, Handle{}, account, Arg<S>{"draftsFolderId"}, Arg<S>{"draftId"}, Opt<S>{"trashFolderId"}),
      task(
          "find_send_addresses",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id) {
            return send::find_send_addresses(send_context(std::move(state), *app), std::move(account_id));
          },
          st, Handle{}, account),
  };
}

}  // namespace qv::commands
