#include "accounts/mail_states.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "app/commands/outgoing_message_args.hpp"
#include "base/core/app_handle.hpp"
#include "base/core/log.hpp"
#include "send/delivery.hpp"
#include "send/drafts.hpp"
#include "send/send_addresses.hpp"
#include "state/app_state.hpp"

#include "app/commands/compose_closed.hpp"
#include "send/compose_memory.hpp"
#include "send/compose_steps.hpp"
#include "send/cut_off_saves.hpp"
#include "send/sent_copies.hpp"
#include "windows/windows.hpp"

namespace qv::commands {
using namespace qv::cmd;

namespace {

send::SendContext send_context(std::shared_ptr<AppState> state, AppHandle& app) {
  mail_environment(app);
  auto services = app.states().get<send::SendServices>();
  if (!services) services = std::make_shared<send::SendServices>();
  return send::SendContext{std::move(state), app.states().get<MailServices>(), std::move(services)};
}

send::StepOutcome step_outcome(send::ComposeStep step, bool ok, const json::Value& answer) {
  using K = send::StepOutcome::Kind;
  std::string text = answer.is_string() ? answer.get<std::string>() : std::string();
  // A saved draft answers its id beside the UIDVALIDITY it was given under.
  if (ok && answer.is_object())
    if (auto id = answer.find("draftId"); id != answer.end() && id->is_string()) text = id->get<std::string>();
  if (step == send::ComposeStep::send) return {ok ? K::sent : K::send_failed, ok ? std::string() : std::move(text)};
  return {ok ? K::saved : K::save_failed, std::move(text)};
}

// A compose window's Send or draft save is written down under the window's
// label from the moment the dispatcher hands it on (on the main thread,
// before any later call of the window) until its answer, so that a page
// that starts again in that window can ask what became of it.
CommandEntry kept_for_window(send::ComposeStep step, CommandEntry row) {
  row.run_task = [run = std::move(row.run_task), step](CommandRequest req) {
    if (windows::is_compose_label(req.window)) {
      auto steps = send::compose_steps(*req.app);
      const uint64_t ticket = steps->begin(req.window, step);
      req.reply =
          Reply([steps, window = req.window, step, ticket, reply = std::move(req.reply)](bool ok, json::Value v) {
            steps->finish(window, step, ticket, step_outcome(step, ok, v));
            if (ok) return reply.ok(std::move(v));
            reply.err(v.is_string() ? v.get<std::string>() : v.dump());
          });
    }
    return run(std::move(req));
  };
  return row;
}

// Starts the closed window's lookups when `look` says they must start.
void look_after_close(AppHandle& app, std::string_view window, bool look) {
  auto state = app.states().get<AppState>();
  auto drafts = app.state<send::UnconfirmedDrafts>();
  if (!look || !state || !drafts) return;
  auto tasks = background_tasks(app);
  tasks->spawn(app.runtime(), send::look_after_close(send_context(std::move(state), app), std::move(drafts),
                                                     std::string(window), tasks));
}

// After a step of the window ended: one that ended after its window went
// leaves its copies to the closed window's lookups.
void after_step(AppHandle& app, const std::string& window) {
  if (auto drafts = app.state<send::UnconfirmedDrafts>()) look_after_close(app, window, drafts->look_needed(window));
}

// A compose window's send went: the window's draft goes now, as its page
// would remove it, so that no page that is gone by then (two crashes in a
// row) leaves a draft of a message that went, to be sent again. The page
// that does come back learns it from the steps; its own removal of that
// draft then has nothing to do. A failure leaves the removal to the page.
Task<void> remove_sent_draft(send::SendContext c, AppHandle& app, std::string window, std::string account_id) {
  if (!windows::is_compose_label(window)) co_return;
  auto draft = send::sent_draft(app, window, account_id);
  if (!draft) co_return;
  // By the identity the window's save stored it under, as the page's own
  // removal goes. (Named: g++ 12 destroys an aggregate temporary passed to a
  // coroutine twice.)
  send::DraftCaller by{nullptr, window, nullptr, send::draft_identities(app)};
  auto removed = co_await send::delete_draft(c, account_id, draft->drafts_folder_id, draft->draft_id,
                                             draft->trash_folder_id, std::nullopt, std::move(by));
  if (!removed) {
    log::line("[send] {}: couldn't remove the draft of a message that went: {}", log::account(account_id),
              log::failure(removed.error()));
    co_return;
  }
  send::compose_steps(app)->draft_removed(window, draft->draft_id);
}

}  // namespace

std::vector<CommandEntry> send_commands() {
  using S = std::string;
  const State<AppState> st{"state"};
  const Arg<S> account{"accountId"};
  const Arg<message::OutgoingMessage> message{"message"};
  // The UIDVALIDITY the replaced or deleted draft's id was listed under.
  const Opt<uint32_t> listed{"uidValidity"};
  return {
      kept_for_window(send::ComposeStep::send,
                      task(
                          "send_message",
                          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S window, S account_id,
                             message::OutgoingMessage m, std::optional<S> sent_folder_id) -> Task<Result<void>> {
                            auto c = send_context(std::move(state), *app);
                            // Removing the account while the server holds the message
                            // must not leave a draft of a message that went.
                            send::hold_provider(c, account_id);
                            c.sent_copies = send::sent_copies(*app, windows::kMainLabel);
                            auto sent =
                                co_await send::deliver_message(c, account_id, std::move(m), std::move(sent_folder_id));
                            // A copy that could not be filed is filed once the server answers.
                            send::SendContext filing{c.state, c.mail, c.send};
                            send::keep_filing(*app, filing, c.sent_copies);
                            if (sent) co_await remove_sent_draft(c, *app, window, account_id);
                            // A copy an unconfirmed save of the window left would outlive
                            // the window as a stray draft of a message that went.
                            // (Named, not a temporary in the co_await: g++ 12 destroys an
                            // aggregate temporary passed to a coroutine twice.)
                            send::DraftCaller caller{send::unconfirmed_drafts(*app), window};
                            if (sent) co_await send::settle_window_drafts(c, std::move(account_id), std::move(caller));
                            after_step(*app, window);
                            co_return sent;
                          },
                          st, Handle{}, Window{}, account, message, Opt<S>{"sentFolderId"})),
      kept_for_window(send::ComposeStep::save,
                      task(
                          "save_draft",
                          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S window, S account_id,
                             message::OutgoingMessage m, S drafts, std::optional<S> replace_id, std::optional<S> trash,
                             std::optional<uint32_t> listed) -> Task<Result<send::DraftSaved>> {
                            send::DraftCaller caller{send::unconfirmed_drafts(*app), window, send::cut_off_saves(*app),
                                                     send::draft_identities(*app)};
                            auto saved = co_await send::save_draft(
                                send_context(std::move(state), *app), std::move(account_id), std::move(m),
                                std::move(drafts), std::move(replace_id), std::move(trash), listed, std::move(caller));
                            after_step(*app, window);
                            co_return saved;
                          },
                          st, Handle{}, Window{}, account, message, Arg<S>{"draftsFolderId"}, Opt<S>{"replaceId"},
                          Opt<S>{"trashFolderId"}, listed)),
      task(
          "delete_draft",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S window, S account_id, S drafts,
             S draft_id, std::optional<S> trash, std::optional<uint32_t> v) -> Task<Result<void>> {
            auto c = send_context(std::move(state), *app);
            // The host removed it after the window's send went.
            if (windows::is_compose_label(window) && send::compose_steps(*app)->was_removed(window, draft_id))
              co_return Result<void>{};
            send::DraftCaller by{nullptr, window, nullptr, send::draft_identities(*app)};
            auto deleted = co_await send::delete_draft(c, account_id, std::move(drafts), draft_id, std::move(trash), v,
                                                       std::move(by));
            // The window holds that draft no more, whatever page asks next.
            if (deleted && windows::is_compose_label(window))
              send::compose_steps(*app)->draft_removed(window, draft_id);
            // Delete Draft: no later save of the window will look for them.
            send::DraftCaller caller{send::unconfirmed_drafts(*app), window};
            co_await send::settle_window_drafts(c, std::move(account_id), std::move(caller));
            after_step(*app, window);
            co_return deleted;
          },
          st, Handle{}, Window{}, account, Arg<S>{"draftsFolderId"}, Arg<S>{"draftId"}, Opt<S>{"trashFolderId"},
          listed),
      task(
          "find_send_addresses",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id) {
            return send::find_send_addresses(send_context(std::move(state), *app), std::move(account_id));
          },
          st, Handle{}, account),
      // The sent messages whose copy in Sent waits, whose and why: a main
      // page that starts listening asks, then hears of every change.
      task(
          "sent_copies_waiting",
          [](std::shared_ptr<AppHandle> app) -> Task<Result<std::vector<send::WaitingNotice>>> {
            co_return send::sent_copies(*app, windows::kMainLabel)->notices();
          },
          Handle{}),
      // The calling window's last step of the kind asked, once it has ended;
      // null when none reached the host.
      task(
          "compose_step_outcome",
          [](std::shared_ptr<AppHandle> app, S window,
             send::ComposeStep step) -> Task<Result<std::optional<send::StepOutcome>>> {
            auto outcome = co_await send::compose_steps(*app)->outcome(std::move(window), step);
            co_return Result<std::optional<send::StepOutcome>>(std::move(outcome));
          },
          Handle{}, Window{}, Arg<send::ComposeStep>{"step"}),
  };
}

void finish_cut_off_saves(AppHandle& app) {
  auto state = app.states().get<AppState>();
  auto file = send::cut_off_file(app);
  if (!state || !file) return;
  auto saves = send::cut_off_saves(app);
  if (!send::read_cut_off_file(*saves, *file)) return;
  auto tasks = background_tasks(app);
  tasks->spawn(app.runtime(), send::finish_cut_off(send_context(std::move(state), app), saves));
}

void file_waiting_sent_copies(AppHandle& app) {
  auto state = app.states().get<AppState>();
  if (!state) return;
  send::keep_filing(app, send_context(std::move(state), app), send::sent_copies(app, windows::kMainLabel));
}

void compose_window_closed(AppHandle& app, std::string_view label) {
  // A send that may have gone stays in doubt for the draft it left.
  if (app.state<send::ComposeSteps>()) send::window_goes(app, label);
  // Its last Send and draft save are asked for only by its own page, and
  // so is what it kept for that page.
  if (auto steps = app.state<send::ComposeSteps>()) steps->forget(label);
  if (auto kept = app.state<send::ComposeMemory>()) kept->forget(label);
  if (auto identities = app.state<send::DraftIdentities>()) identities->forget(label);
  // Marked closed even when its saves left nothing: a save that ends
  // later is looked after then.
  look_after_close(app, label, send::unconfirmed_drafts(app)->close(label));
}

}  // namespace qv::commands
