// What the contacts commands reach beyond their states: the address-book
// services' settings (tests point them at local servers), and through the
// account services the identity endpoints, sign-in limits, the browser
// opener and the credential store.
#pragma once

#include <string>

#include "accounts/accounts_services.hpp"
#include "contacts/fetch.hpp"

namespace qv::contacts {

// The address-book services' settings as registered, or the defaults
// (registered on first use).
ContactsServices& contacts_services(AppHandle& app);

}  // namespace qv::contacts
