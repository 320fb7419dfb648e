#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "oauth/builtin_clients.hpp"
#include "recent/recent_addresses.hpp"

namespace qv::commands {
using namespace qv::cmd;
using recent::RecentAddresses;

namespace {
struct NewPasswordAccountTag {
  static constexpr const char* name = "NewPasswordAccount";
};
struct AccountChangesTag {
  static constexpr const char* name = "AccountChanges";
};
}  // namespace

std::vector<CommandEntry> account_commands() {
  using S = std::string;
  return {
      pending_task("list_accounts", State<AppState>{"state"}),
      pending_task("add_password_account", Handle{}, State<AppState>{"state"},
                   Arg<PendingRecord<NewPasswordAccountTag>>{"input"}),
      sync("builtin_oauth_clients", [] { return Result<json::Value>(oauth::builtin_oauth_clients_answer()); }),
      pending_task("add_microsoft_account", Handle{}, State<AppState>{"state"}, Opt<S>{"clientId"},
                   Opt<S>{"tenant"}, Opt<S>{"name"}),
      pending_task("add_google_account", Handle{}, State<AppState>{"state"}, Opt<S>{"clientId"},
                   Opt<S>{"clientSecret"}, Opt<S>{"name"}),
      pending_task("update_account", Handle{}, State<AppState>{"state"}, Arg<S>{"accountId"},
                   Arg<PendingRecord<AccountChangesTag>>{"changes"}),
      pending_task("remove_account", Handle{}, State<AppState>{"state"}, State<RecentAddresses>{"recent"},
                   Arg<S>{"accountId"}),
      pending_task("reauthorize_account", Handle{}, State<AppState>{"state"}, Arg<S>{"accountId"}),
  };
}

}  // namespace qv::commands
