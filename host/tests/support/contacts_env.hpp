// A test application for the contacts commands: the states they use, a
// credential store in memory that notes which thread called it, and
// account records of every kind.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "accounts/accounts_services.hpp"
#include "contacts/contacts_state.hpp"
#include "contacts/rank.hpp"
#include "contacts/services.hpp"
#include "contacts/source_config.hpp"
#include "oauth/token_set.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace qv::test {

// Entries by name; a missing one fails as the Secret Service's missing entry does.
class MemoryCredentials {
 public:
  explicit MemoryCredentials(std::thread::id main_thread) : main_(main_thread) {}

  oauth::CredentialAccess access() {
    return {[this](std::string_view e) -> Result<std::string> {
              note();
              if (on_get) on_get(e);
              std::lock_guard g(m_);
              auto it = entries_.find(std::string(e));
              if (it == entries_.end())
                return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
              return it->second;
            },
            [this](std::string_view e, std::string_view s) -> Result<void> {
              note();
              std::lock_guard g(m_);
              if (refuse_writes_) return fail(AppError::credential_store("Platform secure storage failure: test"));
              entries_[std::string(e)] = std::string(s);
              return {};
            },
            [this](std::string_view e) -> Result<void> {
              note();
              std::lock_guard g(m_);
              entries_.erase(std::string(e));
              return {};
            }};
  }

  void put(const std::string& entry, const std::string& secret) {
    std::lock_guard g(m_);
    entries_[entry] = secret;
  }
  std::optional<std::string> get(const std::string& entry) {
    std::lock_guard g(m_);
    auto it = entries_.find(entry);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void refuse_writes() {
    std::lock_guard g(m_);
    refuse_writes_ = true;
  }
  // Runs at the start of every read (a test may hold the read there).
  std::function<void(std::string_view entry)> on_get;
  int calls() const { return calls_; }
  // Calls that ran on the main thread: the store blocks, so there must be none.
  int main_thread_calls() const { return on_main_; }

 private:
  void note() {
    ++calls_;
    if (std::this_thread::get_id() == main_) ++on_main_;
  }
  std::thread::id main_;
  std::mutex m_;
  std::map<std::string, std::string> entries_;
  bool refuse_writes_ = false;
  std::atomic<int> calls_{0}, on_main_{0};
};

inline AccountConfig contacts_account(AccountKind kind, std::string id, std::string email) {
  AccountConfig a;
  a.id = std::move(id);
  a.kind = kind;
  a.name = email;
  a.email = std::move(email);
  a.display_name = "Me";
  return a;
}

// A token set valid for an hour (or already expired).
inline std::string stored_tokens(const std::string& access, bool expired = false,
                                 std::optional<std::string> scope = std::nullopt) {
  oauth::TokenSet t;
  t.access_token = access;
  t.refresh_token = "refresh-" + access;
  t.expires_at = expired ? 1 : oauth::now_secs() + 3600;
  t.scope = std::move(scope);
  return *oauth::serialize_token_set(t);
}

struct ContactsApp {
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<AccountServices> services = std::make_shared<AccountServices>();
  std::shared_ptr<contacts::ContactsServices> contact_services = std::make_shared<contacts::ContactsServices>();
  std::shared_ptr<contacts::ContactsState> contacts = std::make_shared<contacts::ContactsState>();
  std::shared_ptr<recent::RecentAddresses> recent = std::make_shared<recent::RecentAddresses>();
  MemoryCredentials store{static_cast<ThreadMainLoop&>(app->main_loop()).thread_id()};

  explicit ContactsApp(std::vector<AccountConfig> accounts = {}) {
    state = std::make_shared<AppState>(*app->config_dir() / "accounts.json", *app->cache_dir() / "mailboxes",
                                       std::move(accounts));
    services->credentials = store.access();
    services->opener = [](const std::string&) -> Expected<void, std::string> {
      return unexpected(std::string("no browser here"));
    };
    app->states().manage(state);
    app->states().manage(services);
    app->states().manage(contact_services);
    app->states().manage(contacts);
    app->states().manage(recent);
  }
  ~ContactsApp() { wait_sole_owner(app); }

  CallResult call(const std::string& name, json::Value payload) { return test::call(app, name, std::move(payload)); }
  // search_contacts expecting success: the answered addresses, in order.
  std::vector<std::string> search(json::Value payload) {
    auto r = call("search_contacts", std::move(payload));
    EXPECT_TRUE(r.ok) << r.value.dump();
    std::vector<std::string> out;
    if (r.ok)
      for (const auto& c : r.value) out.push_back(c["email"].get<std::string>());
    return out;
  }
  // Puts an address book in the cache as if fetched `age` ago.
  void cache_book(const std::string& account_id, std::vector<contacts::Contact> list, std::chrono::seconds age) {
    contacts::store_remote_list(*contacts, account_id, contacts::Clock::now() - age,
                                contacts::make_contact_list(std::move(list)));
  }
};

}  // namespace qv::test
