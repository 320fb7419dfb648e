// Which accounts can lend their address book, and the OAuth settings of
// their contacts grant: the account's own client with a read-only scope.
#pragma once

#include <optional>
#include <string>

#include "base/util/expected.hpp"
#include "oauth/config.hpp"
#include "state/accounts.hpp"

namespace qv::contacts {

inline constexpr const char* kAppPasswordRefusal =
    "Uses an app password; add it again with Sign in with Google to use its contacts";
inline constexpr const char* kKindRefusal = "Contacts aren't available for this kind of account";

inline constexpr const char* kMicrosoftContactsScope = "offline_access Contacts.Read People.Read";
inline constexpr const char* kGoogleContactsScope = "https://www.googleapis.com/auth/contacts.readonly";
inline constexpr const char* kGoogleOtherContactsScope = "https://www.googleapis.com/auth/contacts.other.readonly";

// The credential-store entry of an account's contacts grant.
std::string contacts_entry(const std::string& account_id);

// Why the account cannot lend contacts; none when it can.
std::optional<std::string> contact_source_refusal(const AccountConfig& account);

// The grant's settings, or the refusal text. A Microsoft record without a
// client id signs in with `builtin_microsoft_client_id`, without a tenant
// in "common"; a Gmail record with its client id and `google_client_secret`
// (the record's or the stored one, found by the caller).
Expected<oauth::OAuthConfig, std::string> contact_source_config(const AccountConfig& account,
                                                                const std::optional<std::string>& google_client_secret,
                                                                const std::string& builtin_microsoft_client_id,
                                                                const oauth::Endpoints& endpoints);

}  // namespace qv::contacts
