// Reading one account's whole address book under its contacts grant:
// Microsoft Graph (contacts, then people) or the Google People API
// (connections, then other contacts), cleaned of addresses without "@" and
// of repeated addresses.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "contacts/contacts_state.hpp"
#include "oauth/token_manager.hpp"
#include "state/accounts.hpp"

namespace qv::contacts {

// The address-book services' settings; tests point them at local servers.
// Registered as a managed state; the defaults serve when none is
// (contacts_services in services.hpp).
struct ContactsServices {
  std::string people_base = "https://people.googleapis.com";
  // Each request, from sending until its body is read (the grant's token
  // requests too).
  std::chrono::milliseconds request_limit{30'000};
  // Requests per paged endpoint; a page link or token left after the last is dropped.
  uint32_t max_pages = 20;
};

inline constexpr const char* kPeopleApiOff =
    "Turn on the Google People API for your Google Cloud project, then try again";
inline constexpr const char* kForeignNextLink = "Microsoft Graph sent a next-page link to another address.";

// The cleaned list, or the first fatal error. Accounts that are neither
// Microsoft nor Gmail make no request and answer an empty list. `graph_base`
// is the Microsoft Graph endpoint of the account services; next-page links
// must stay on its origin.
Task<Result<std::vector<Contact>>> fetch_remote_contacts(oauth::TokenManager& tokens, const AccountConfig& account,
                                                         std::string graph_base, ContactsServices settings);

}  // namespace qv::contacts
