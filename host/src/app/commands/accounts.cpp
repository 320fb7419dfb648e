#include "accounts/accounts_commands.hpp"
#include "state/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "oauth/builtin_clients.hpp"
#include "recent/recent_addresses.hpp"

namespace qv::commands {
using namespace qv::cmd;
using recent::RecentAddresses;

std::vector<CommandEntry> account_commands() {
  using S = std::string;
  return {
      task("list_accounts", [](std::shared_ptr<AppState> s) { return qv::list_accounts(std::move(s)); },
           State<AppState>{"state"}),
      task("add_password_account",
           [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, NewPasswordAccount input) {
             return qv::add_password_account(std::move(app), std::move(s), std::move(input));
           },
           Handle{}, State<AppState>{"state"}, Arg<NewPasswordAccount>{"input"}),
      sync("builtin_oauth_clients", [] { return Result<json::Value>(oauth::builtin_oauth_clients_answer()); }),
      task("add_microsoft_account",
           [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, std::optional<S> client_id,
              std::optional<S> tenant, std::optional<S> name) {
             return qv::add_microsoft_account(std::move(app), std::move(s), std::move(client_id), std::move(tenant),
                                              std::move(name));
           },
           Handle{}, State<AppState>{"state"}, Opt<S>{"clientId"}, Opt<S>{"tenant"}, Opt<S>{"name"}),
      task("add_google_account",
           [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, std::optional<S> client_id,
              std::optional<S> client_secret, std::optional<S> name) {
             return qv::add_google_account(std::move(app), std::move(s), std::move(client_id),
                                           std::move(client_secret), std::move(name));
           },
           Handle{}, State<AppState>{"state"}, Opt<S>{"clientId"}, Opt<S>{"clientSecret"}, Opt<S>{"name"}),
      task("update_account",
           [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, S id, AccountChanges changes) {
             return qv::update_account(std::move(app), std::move(s), std::move(id), std::move(changes));
           },
           Handle{}, State<AppState>{"state"}, Arg<S>{"accountId"}, Arg<AccountChanges>{"changes"}),
      task("remove_account",
           [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, std::shared_ptr<RecentAddresses> r,
              S id) { return qv::remove_account(std::move(app), std::move(s), std::move(r), std::move(id)); },
           Handle{}, State<AppState>{"state"}, State<RecentAddresses>{"recent"}, Arg<S>{"accountId"}),
      task("reauthorize_account",
           [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, S id) {
             return qv::reauthorize_account(std::move(app), std::move(s), std::move(id));
           },
           Handle{}, State<AppState>{"state"}, Arg<S>{"accountId"}),
  };
}

}  // namespace qv::commands
