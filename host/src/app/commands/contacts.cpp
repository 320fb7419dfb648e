#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "contacts/contact_search.hpp"
#include "contacts/contacts_state.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"

namespace qv::json {
// The search's source switches: absent or null, an object of the four
// switches (a missing one is on, unknown keys are ignored) or an array of at
// most four, in the order contacts, google, microsoft, mail (missing trailing
// ones are on).
template <>
struct FromJson<contacts::Sources> {
  static Expected<contacts::Sources, std::string> read(const Value& v) {
    contacts::Sources s;
    bool* fields[] = {&s.contacts, &s.google, &s.microsoft, &s.mail};
    if (v.is_array()) {
      if (v.size() > 4)
        return unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
      for (size_t i = 0; i < v.size(); ++i) {
        QV_TRY(*fields[i], json::read<bool>(v[i]));
      }
      return s;
    }
    if (!v.is_object()) return unexpected(invalid_type(v, "struct Sources"));
    const char* keys[] = {"contacts", "google", "microsoft", "mail"};
    for (size_t i = 0; i < 4; ++i) {
      auto it = v.find(keys[i]);
      if (it != v.end()) {
        QV_TRY(*fields[i], json::read<bool>(*it));
      }
    }
    return s;
  }
};
}  // namespace qv::json

namespace qv::commands {
using namespace qv::cmd;
using contacts::ContactsState;
using recent::RecentAddresses;

namespace {

Task<Result<std::vector<contacts::Contact>>> search(std::shared_ptr<AppHandle> app,
                                                    std::shared_ptr<ContactsState> contacts,
                                                    std::shared_ptr<AppState> state,
                                                    std::shared_ptr<RecentAddresses> recent, std::string query,
                                                    std::optional<uint64_t> limit,
                                                    std::optional<contacts::Sources> sources) {
  co_return co_await contacts::search_contacts(app, contacts, state, recent, std::move(query),
                                               limit.value_or(contacts::kDefaultLimit),
                                               sources.value_or(contacts::Sources{}));
}

Task<Result<std::vector<contacts::AccountContacts>>> list_account_contacts(std::shared_ptr<AppHandle> app,
                                                                           std::shared_ptr<AppState> state) {
  co_return co_await contacts::account_contacts(app, state);
}

Task<Result<uint64_t>> connect(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                               std::shared_ptr<ContactsState> contacts, std::string account_id) {
  auto count = co_await contacts::connect_account_contacts(app, state, contacts, std::move(account_id));
  if (!count) co_return fail(std::move(count).error());
  co_return static_cast<uint64_t>(*count);
}

// The credential store answers over D-Bus, so the grant is deleted on the
// blocking pool rather than on the main thread; the answer follows the
// deletion, and a grant that stayed fails the command.
Task<Result<void>> disconnect(std::shared_ptr<AppHandle> app, std::shared_ptr<ContactsState> contacts,
                              std::string account_id) {
  co_return co_await contacts::disconnect_account_contacts(app, contacts, std::move(account_id));
}

Task<Result<bool>> request_access(std::shared_ptr<AppHandle> app) {
  co_return co_await contacts::request_contacts_access(app);
}

}  // namespace

std::vector<CommandEntry> contacts_commands() {
  using S = std::string;
  return {
      task("search_contacts", search, Handle{}, State<ContactsState>{"contacts"}, State<AppState>{"state"},
           State<RecentAddresses>{"recent"}, Arg<S>{"query"}, Opt<uint64_t>{"limit"},
           Opt<contacts::Sources>{"sources"}),
      task("account_contacts", list_account_contacts, Handle{}, State<AppState>{"state"}),
      task("connect_account_contacts", connect, Handle{}, State<AppState>{"state"}, State<ContactsState>{"contacts"},
           Arg<S>{"accountId"}),
      task("disconnect_account_contacts", disconnect, Handle{}, State<ContactsState>{"contacts"}, Arg<S>{"accountId"}),
      on_main("contacts_status", [] { return Result<std::string>(std::string(contacts::kSystemContactsStatus)); }),
      task("request_contacts_access", request_access, Handle{}),
  };
}

}  // namespace qv::commands
