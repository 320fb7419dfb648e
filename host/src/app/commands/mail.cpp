/*
 * Registers the mail commands the page calls, each as a task row whose JSON arguments are read
 * through shared descriptors built once per call of mail_commands. Most rows build a MailContext
 * from the app state and the mail services, then hand their arguments to the matching mailbox
 * function. The two cached rows never reach the services: they answer from a read-ahead entry when
 * one was prepared for the same cache file, otherwise from the cache on disk under mailboxes_root.
 * Rows that act on listed messages also pass the optional UIDVALIDITY the page listed them under.
 */
#include "accounts/mail_states.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "base/core/app_handle.hpp"
#include "mail/flag_color.hpp"
#include "mail/page_cache.hpp"
#include "mailbox/mail_service.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"

namespace qv::commands {
using namespace qv::cmd;
using recent::RecentAddresses;

namespace {
// The mail providers' state; registered at start-up, else the default
// environment is registered on first use.
mailbox::MailContext context(const std::shared_ptr<AppHandle>& app, std::shared_ptr<AppState> state) {
  // The environment is ensured first, so the MailServices state read on the next line is
  // registered even when start-up did not register it.
  mail_environment(*app);
  return {std::move(state), app->state<MailServices>()};
}

using CachedFolders = Written<std::optional<std::vector<mail::Folder>>>;
using CachedPage = Written<std::optional<mail::MessagePage>>;

// A cached answer read ahead at start-up, when the entry is still the one read.
std::optional<json::Value> prepared(AppState& state, std::string_view account_id, std::string_view key) {
  // The read-ahead is looked up by the same cache file path the disk read would use; with no path
  // for this account and key, there is nothing to take and the caller reads the cache itself.
  auto file = mail::cache_file_path(state.mailboxes_root, account_id, key);
  if (!file) return std::nullopt;
  return state.prepared.take(*file);
}

}  // namespace

std::vector<CommandEntry> mail_commands() {
  using S = std::string;
  using L = std::vector<std::string>;
  // Descriptors shared by many rows below; each names the JSON key its argument is read from, so a
  // rename here changes every command that uses it.
  const State<AppState> st{"state"};
  const State<RecentAddresses> rec{"recent"};
  const Handle hd{};
  const Arg<S> account{"accountId"}, folder{"folderId"}, message{"messageId"};
  const Arg<L> ids{"messageIds"};
  // The UIDVALIDITY the ids were listed under (the page's sync.uidValidity).
  const Opt<uint32_t> listed{"uidValidity"};
  using V = std::optional<uint32_t>;
  return {
      task(
          "list_folders",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id) {
            // Listing folders goes to the providers, while cached_folders below only reads what
            // was cached.
            return mailbox::list_folders(context(app, state), account_id);
          },
          st, hd, account),
      task(
          "cached_folders",
          [](std::shared_ptr<AppState> state, S account_id) -> Task<Result<CachedFolders>> {
            // A read-ahead answer wins over the disk; without one, the cached folders are read
            // from the account's cache under mailboxes_root.
            if (auto ready = prepared(*state, account_id, mail::kFoldersKey))
              co_return CachedFolders{std::move(*ready)};
            co_return CachedFolders{mail::cached_folders_answer(state->mailboxes_root, account_id)};
          },
          st, account),
      task(
          "cached_messages",
          [](std::shared_ptr<AppState> state, S account_id, S folder_id) -> Task<Result<CachedPage>> {
            // Messages are cached per folder, so the read-ahead key comes from
            // messages_cache_key(folder_id) rather than a fixed key.
            if (auto ready = prepared(*state, account_id, mail::messages_cache_key(folder_id)))
              co_return CachedPage{std::move(*ready)};
            co_return CachedPage{mail::cached_messages_answer(state->mailboxes_root, account_id, folder_id)};
          },
          st, account, folder),
      task(
          "list_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, std::shared_ptr<RecentAddresses> r,
             S account_id, S folder_id, uint32_t offset, uint32_t limit) {
            // offset and limit are required here, and the recent addresses are passed along with
            // the context.
            return mailbox::list_messages(context(app, state), r, account_id, folder_id, offset, limit);
          },
          st, hd, rec, account, folder, Arg<uint32_t>{"offset"}, Arg<uint32_t>{"limit"}),
      task(
          "search_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, std::shared_ptr<RecentAddresses> r,
             S account_id, S folder_id,
             S query) { return mailbox::search_messages(context(app, state), r, account_id, folder_id, query); },
          st, hd, rec, account, folder, Arg<S>{"query"}),
      task(
          "get_message",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id, S id, V v,
             std::optional<bool> for_editing) {
            // An absent forEditing counts as false, so the message is fetched for reading unless
            // the page asks otherwise.
            return mailbox::get_message(
                context(app, state), account_id, folder_id, id, v,
                for_editing.value_or(false) ? mail::DetailUse::editing : mail::DetailUse::reading);
          },
          // `forEditing`: a compose window reopens the message (a draft).
          st, hd, account, folder, message, listed, Opt<bool>{"forEditing"}),
      task(
          "prefetch_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id, L list, V v) {
            // The ids and the optional UIDVALIDITY are forwarded unchanged; an absent uidValidity
            // arrives as an empty optional.
            return mailbox::prefetch_messages(context(app, state), account_id, folder_id, list, v);
          },
          st, hd, account, folder, ids, listed),
      task(
          "raw_message",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id, S id, V v) {
            return mailbox::raw_message(context(app, state), account_id, folder_id, id, v);
          },
          st, hd, account, folder, message, listed),
      task(
          "set_read",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id, L list,
             bool read, V v) { return mailbox::set_read(context(app, state), account_id, folder_id, list, read, v); },
          st, hd, account, folder, ids, Arg<bool>{"read"}, listed),
      task(
          "set_flag",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id, L list,
             std::optional<mail::FlagColor> color,
             V v) { return mailbox::set_flag(context(app, state), account_id, folder_id, list, color, v); },
          st, hd, account, folder, ids, Opt<mail::FlagColor>{"color"}, listed),
      task(
          "move_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id, L list, S dest,
             V v) { return mailbox::move_messages(context(app, state), account_id, folder_id, list, dest, v); },
          st, hd, account, folder, ids, Arg<S>{"destFolderId"}, listed),
      task(
          "delete_messages",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id, L list,
             std::optional<S> trash,
             V v) { return mailbox::delete_messages(context(app, state), account_id, folder_id, list, trash, v); },
          st, hd, account, folder, ids, Opt<S>{"trashFolderId"}, listed),
      task(
          "empty_folder",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S folder_id) {
            // Takes no message ids or UIDVALIDITY, unlike the other rows that change messages.
            return mailbox::empty_folder(context(app, state), account_id, folder_id);
          },
          st, hd, account, folder),
      task(
          "create_folder",
          [](std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app, S account_id, S name,
             std::optional<S> parent) { return mailbox::create_folder(context(app, state), account_id, name, parent); },
          st, hd, account, Arg<S>{"name"}, Opt<S>{"parentId"}),
  };
}

}  // namespace qv::commands
