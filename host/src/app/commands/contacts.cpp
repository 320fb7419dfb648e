#include "state/app_state.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "contacts/contacts_state.hpp"
#include "recent/recent_addresses.hpp"

namespace qv::commands {
using namespace qv::cmd;
using contacts::ContactsState;
using recent::RecentAddresses;

namespace {
struct SourcesTag {
  static constexpr const char* name = "Sources";
};
}  // namespace

std::vector<CommandEntry> contacts_commands() {
  using S = std::string;
  return {
      pending_task("search_contacts", State<ContactsState>{"contacts"}, State<AppState>{"state"},
                   State<RecentAddresses>{"recent"}, Arg<S>{"query"}, Opt<uint64_t>{"limit"},
                   Opt<PendingRecord<SourcesTag>>{"sources"}),
      pending_task("account_contacts", State<AppState>{"state"}),
      pending_task("connect_account_contacts", Handle{}, State<AppState>{"state"}, State<ContactsState>{"contacts"},
                   Arg<S>{"accountId"}),
      pending_sync("disconnect_account_contacts", State<ContactsState>{"contacts"}, Arg<S>{"accountId"}),
      pending_sync("contacts_status"),
      pending_task("request_contacts_access"),
  };
}

}  // namespace qv::commands
