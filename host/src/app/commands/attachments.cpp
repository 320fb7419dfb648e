#include "base/core/app_handle.hpp"
#include "state/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "accounts/mail_states.hpp"
#include "attachments/desktop.hpp"
#include "attachments/fetch.hpp"
#include "attachments/open.hpp"
#include "attachments/save.hpp"
#include "icons/icon_cache.hpp"
#include "invite/invite.hpp"
#include "providers/provider.hpp"
#include "base/util/base64.hpp"

namespace qv::commands {
using namespace qv::cmd;
using icons::IconCache;

namespace {

using attachments::AttachmentContent;

// The account's provider, then its attachment. The provider is dropped as
// soon as the attachment is in hand.
Task<Result<AttachmentContent>> fetch(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                                      const std::string& account_id, std::string folder_id, std::string message_id,
                                      std::string attachment_id) {
  AccountListDirectory directory(state);
  auto provider =
      co_await providers::provider_for_account(state->providers, directory, mail_environment(*app), account_id);
  if (!provider) co_return fail(std::move(provider).error());
  co_return co_await attachments::fetch_attachment(std::move(*provider), std::move(folder_id), std::move(message_id),
                                                   std::move(attachment_id));
}

attachments::Desktop desktop(const std::shared_ptr<AppHandle>& app) {
  if (auto d = app->state<attachments::Desktop>()) return *d;
  return attachments::system_desktop();
}

json::Value opt(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

json::Value invite_json(const std::optional<invite::CalendarInvite>& i) {
  if (!i) return json::Value(nullptr);
  json::Value v = json::Value::object();
  v["title"] = opt(i->title);
  v["start"] = opt(i->start);
  v["end"] = opt(i->end);
  v["allDay"] = i->all_day;
  v["location"] = opt(i->location);
  v["method"] = opt(i->method);
  v["cancelled"] = i->cancelled;
  return v;
}

Result<json::Value> null_or_error(Result<void>&& r) {
  if (!r) return fail(std::move(r).error());
  return json::Value(nullptr);
}

}  // namespace

std::vector<CommandEntry> attachment_commands() {
  using S = std::string;
  using App = std::shared_ptr<AppHandle>;
  using St = std::shared_ptr<AppState>;
  const State<AppState> st{"state"};
  const Arg<S> account{"accountId"}, folder{"folderId"}, message{"messageId"}, attachment{"attachmentId"};
  return {
      task(
          "save_attachment",
          [](App app, St state, S account_id, S folder_id, S message_id, S attachment_id) -> Task<Result<json::Value>> {
            auto content = co_await fetch(app, state, account_id, folder_id, message_id, attachment_id);
            if (!content) co_return fail(std::move(content).error());
            auto path = co_await attachments::save_attachment_content(app->runtime(), desktop(app), std::move(*content));
            if (!path) co_return fail(std::move(path).error());
            co_return json::Value(*path);
          },
          Handle{}, st, account, folder, message, attachment),
      task(
          "open_attachment",
          [](App app, St state, S account_id, S folder_id, S message_id, S attachment_id) -> Task<Result<json::Value>> {
            auto content = co_await fetch(app, state, account_id, folder_id, message_id, attachment_id);
            if (!content) co_return fail(std::move(content).error());
            co_return null_or_error(co_await attachments::open_attachment_content(
                app->runtime(), desktop(app), app->cache_dir(), std::move(*content)));
          },
          Handle{}, st, account, folder, message, attachment),
      task(
          "attachment_data",
          [](App app, St state, S account_id, S folder_id, S message_id, S attachment_id) -> Task<Result<json::Value>> {
            auto content = co_await fetch(app, state, account_id, folder_id, message_id, attachment_id);
            if (!content) co_return fail(std::move(content).error());
            json::Value v = json::Value::object();
            v["name"] = content->name;
            v["mimeType"] = content->mime_type;
            v["data"] = base64_encode(content->data);
            co_return v;
          },
          Handle{}, st, account, folder, message, attachment),
      task(
          "open_file_data",
          [](App app, S name, S data) -> Task<Result<json::Value>> {
            co_return null_or_error(co_await attachments::open_file_data(app->runtime(), desktop(app),
                                                                         app->cache_dir(), std::move(name),
                                                                         std::move(data)));
          },
          Handle{}, Arg<S>{"name"}, Arg<S>{"data"}),
      task(
          "calendar_invite",
          [](App app, St state, S account_id, S folder_id, S message_id, S attachment_id) -> Task<Result<json::Value>> {
            auto content = co_await fetch(app, state, account_id, folder_id, message_id, attachment_id);
            if (!content) co_return fail(std::move(content).error());
            co_return invite_json(invite::read_calendar_invite(content->data));
          },
          Handle{}, st, account, folder, message, attachment),
      task(
          "file_icon",
          [](std::shared_ptr<IconCache> cache, S extension) -> Task<Result<json::Value>> {
            co_return opt(icons::file_icon(*cache, extension));
          },
          State<IconCache>{"cache"}, Arg<S>{"extension"}),
  };
}

}  // namespace qv::commands
