// What the contacts commands reach beyond their states: the address-book
// services' settings (tests point them at local servers), and through the
// account services the identity endpoints, sign-in limits, the browser
// opener and the credential store.
#pragma once

#include <string>

#include "accounts/accounts_services.hpp"
#include "contacts/fetch.hpp"

namespace qv::contacts {

// Registered as a managed state; the defaults serve when none is.
struct ContactsServices {
  std::string people_base = "https://people.googleapis.com";
  std::chrono::milliseconds request_limit{30'000};
  uint32_t max_pages = 20;
};

ContactsServices& contacts_services(AppHandle& app);

// The fetch settings: these services with the Graph endpoint of the account services.
FetchSettings fetch_settings(AppHandle& app);

}  // namespace qv::contacts
