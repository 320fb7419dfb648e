/*
 * Builds the attachment commands: saving, opening and reading a message's attachments, reading
 * several parts at once, parsing a calendar invitation, opening bytes the page holds, and finding
 * a file icon. fetch_parts resolves the account's provider and, for a compose window, the identity
 * its draft is known by, then reads the requested parts; fetch narrows that to one attachment. The
 * commands that read a message pass the caller's window label, account, folder, message and the
 * optional uidValidity to fetch or fetch_parts, then turn the content into their answer.
 */
#include "accounts/mail_states.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "attachments/desktop.hpp"
#include "attachments/fetch.hpp"
#include "attachments/open.hpp"
#include "attachments/save.hpp"
#include "base/core/app_handle.hpp"
#include "base/util/base64.hpp"
#include "icons/icon_cache.hpp"
#include "invite/invite.hpp"
#include "mime/message.hpp"
#include "providers/provider.hpp"
#include "send/draft_identity.hpp"
#include "state/app_state.hpp"
#include "windows/windows.hpp"

namespace qv::commands {
using namespace qv::cmd;
using icons::IconCache;

namespace {

using attachments::AttachmentContent;

// The account's provider, then its attachment. The provider is dropped as
// soon as the attachment is in hand. An attachment of a compose window's
// draft is read under the identity the window knows that draft by (the
// UIDVALIDITY it was listed or saved under, or its Message-ID), or not at
// all: never from whatever message has its UID now.
Task<Result<std::vector<Result<AttachmentContent>>>> fetch_parts(
    const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state, const std::string& window,
    const std::string& account_id, std::string folder_id, std::string message_id,
    std::vector<std::string> attachment_ids, std::optional<uint32_t> listed) {
  // The account list is looked up through the shared state to find the account's provider.
  AccountListDirectory directory(state);
  auto provider =
      co_await providers::provider_for_account(state->providers, directory, mail_environment(*app), account_id);
  // Any failure to get a provider ends the fetch before the draft identities are consulted.
  if (!provider) co_return fail(std::move(provider).error());
  std::optional<std::string> message_id_header;
  // Only a compose window with a registered DraftIdentities state and a draft matching this
  // window, account, folder and message changes what is read.
  if (windows::is_compose_label(window))
    if (auto drafts = app->state<send::DraftIdentities>())
      if (auto draft = drafts->of_message(window, account_id, folder_id, message_id)) {
        // A uidValidity from the page wins; the draft's value only fills in when the page sent
        // none. The Message-ID header always comes from the draft.
        if (!listed) listed = draft->uid_validity;
        message_id_header = draft->message_id;
      }
  co_return co_await attachments::fetch_attachments(std::move(*provider), std::move(folder_id), std::move(message_id),
                                                    std::move(attachment_ids), listed, std::move(message_id_header));
}

Task<Result<AttachmentContent>> fetch(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                                      const std::string& window, const std::string& account_id, std::string folder_id,
                                      std::string message_id, std::string attachment_id,
                                      std::optional<uint32_t> listed) {
  // One attachment is asked for as a one-element list, and the first entry of the answer is taken
  // as its result.
  std::vector<std::string> ids{std::move(attachment_id)};
  auto got = co_await fetch_parts(app, state, window, account_id, std::move(folder_id), std::move(message_id),
                                  std::move(ids), listed);
  // A failure of the whole read, such as a missing provider, is returned as it is; a failure of
  // the part itself arrives through front().
  if (!got) co_return fail(std::move(got).error());
  co_return std::move(got->front());
}

attachments::Desktop desktop(const std::shared_ptr<AppHandle>& app) {
  // A Desktop kept in the app's states is used in preference to the system one.
  if (auto d = app->state<attachments::Desktop>()) return *d;
  return attachments::system_desktop();
}

// An attachment's bytes for the page: `data` in standard base64.
struct AttachmentData {
  std::string name;
  std::string mime_type;
  std::string data;
};
// record_name and describe let the JSON writer send this record as an object with name, mimeType
// and data.
constexpr std::string_view record_name(const AttachmentData&) { return "AttachmentData"; }
template <class W>
void describe(const AttachmentData& a, W& w) {
  w.member("name", a.name);
  w.member("mimeType", a.mime_type);
  w.member("data", a.data);
}

// One of several parts asked for at once: its bytes, or why it could not
// be read (`error`, then nothing else is meant).
struct AttachmentPart {
  std::string name;
  std::string mime_type;
  std::string data;
  // Set only for a part that failed; the three strings are then empty.
  std::optional<std::string> error;
};
constexpr std::string_view record_name(const AttachmentPart&) { return "AttachmentPart"; }
template <class W>
void describe(const AttachmentPart& a, W& w) {
  w.member("name", a.name);
  w.member("mimeType", a.mime_type);
  w.member("data", a.data);
  w.member("error", a.error);
}

}  // namespace

std::vector<CommandEntry> attachment_commands() {
  using S = std::string;
  using App = std::shared_ptr<AppHandle>;
  using St = std::shared_ptr<AppState>;
  // These descriptors are shared by the rows; each row must list them in the order of its body's
  // parameters.
  const State<AppState> st{"state"};
  const Arg<S> account{"accountId"}, folder{"folderId"}, message{"messageId"}, attachment{"attachmentId"};
  // The UIDVALIDITY the message id was listed under (the page's sync.uidValidity).
  const Opt<uint32_t> listed{"uidValidity"};
  using V = std::optional<uint32_t>;
  return {
      task(
          "save_attachment",
          [](App app, St state, S window, S account_id, S folder_id, S message_id, S attachment_id,
             V v) -> Task<Result<S>> {
            // The attachment is fetched first; only its content, moved, is handed to the save, and
            // the saved path is the answer.
            auto content = co_await fetch(app, state, window, account_id, folder_id, message_id, attachment_id, v);
            if (!content) co_return fail(std::move(content).error());
            auto path =
                co_await attachments::save_attachment_content(app->runtime(), desktop(app), std::move(*content));
            if (!path) co_return fail(std::move(path).error());
            co_return S(*path);
          },
          Handle{}, st, Window{}, account, folder, message, attachment, listed),
      task(
          "open_attachment",
          [](App app, St state, S window, S account_id, S folder_id, S message_id, S attachment_id,
             V v) -> Task<Result<void>> {
            // Opening is given the app's cache directory and the desktop; the answer is null on
            // success.
            auto content = co_await fetch(app, state, window, account_id, folder_id, message_id, attachment_id, v);
            if (!content) co_return fail(std::move(content).error());
            co_return co_await attachments::open_attachment_content(app->runtime(), desktop(app), app->cache_dir(),
                                                                    std::move(*content));
          },
          Handle{}, st, Window{}, account, folder, message, attachment, listed),
      task(
          "attachment_data",
          [](App app, St state, S window, S account_id, S folder_id, S message_id, S attachment_id,
             V v) -> Task<Result<AttachmentData>> {
            auto content = co_await fetch(app, state, window, account_id, folder_id, message_id, attachment_id, v);
            if (!content) co_return fail(std::move(content).error());
            // The bytes go to the page as standard base64 in data, with the name and MIME type
            // copied.
            co_return AttachmentData{content->name, content->mime_type, base64_encode(content->data)};
          },
          Handle{}, st, Window{}, account, folder, message, attachment, listed),
      // Every part a compose window carries from one message, read from the
      // server once: a forward of many attachments costs one read.
      task(
          "attachments_data",
          [](App app, St state, S window, S account_id, S folder_id, S message_id, std::vector<S> attachment_ids,
             V v) -> Task<Result<std::vector<AttachmentPart>>> {
            // The ids are moved into a single fetch; a failure of that fetch fails the whole
            // command.
            auto parts = co_await fetch_parts(app, state, window, account_id, folder_id, message_id,
                                              std::move(attachment_ids), v);
            if (!parts) co_return fail(std::move(parts).error());
            std::vector<AttachmentPart> out;
            out.reserve(parts->size());
            for (auto& p : *parts) {
              // A part that could not be read becomes an entry holding only its error's display
              // text, so one bad part never fails the others.
              if (!p)
                out.push_back({{}, {}, {}, p.error().display()});
              else
                out.push_back({p->name, p->mime_type, base64_encode(p->data), std::nullopt});
            }
            co_return out;
          },
          Handle{}, st, Window{}, account, folder, message, Arg<std::vector<S>>{"attachmentIds"}, listed),
      task(
          "open_file_data",
          [](App app, S name, S data) -> Task<Result<void>> {
            // No account or message is involved: the name and the page's data string are passed on
            // as given.
            co_return co_await attachments::open_file_data(app->runtime(), desktop(app), app->cache_dir(),
                                                           std::move(name), std::move(data));
          },
          Handle{}, Arg<S>{"name"}, Arg<S>{"data"}),
      task(
          "calendar_invite",
          [](App app, St state, S window, S account_id, S folder_id, S message_id, S attachment_id,
             V v) -> Task<Result<std::optional<invite::CalendarInvite>>> {
            auto content = co_await fetch(app, state, window, account_id, folder_id, message_id, attachment_id, v);
            if (!content) co_return fail(std::move(content).error());
            // The charset parameter of the attachment's MIME type is passed for decoding the
            // invitation; the answer is none or an invitation.
            co_return invite::read_calendar_invite(content->data, nullptr,
                                                   mime::content_type_charset(content->mime_type));
          },
          Handle{}, st, Window{}, account, folder, message, attachment, listed),
      task(
          "file_icon",
          [](std::shared_ptr<IconCache> cache, S extension) -> Task<Result<std::optional<S>>> {
            // Needs only the icon cache state, found by type, and the extension; it takes no
            // handle or window.
            co_return icons::file_icon(*cache, extension);
          },
          State<IconCache>{"cache"}, Arg<S>{"extension"}),
  };
}

}  // namespace qv::commands
