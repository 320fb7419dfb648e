/*
 * Turns an account record into the settings of its contacts grant. contact_source_config first
 * asks contact_source_refusal whether the account can lend its address book, and returns that
 * refusal text as the error if not. Otherwise it builds the OAuth settings from the account's own
 * client with read-only contacts scopes. contacts_entry names the credential-store entry that
 * holds the grant.
 */
#include "contacts/source_config.hpp"

namespace qv::contacts {

// For the account id "a1" the entry is "a1:contacts".
std::string contacts_entry(const std::string& account_id) { return account_id + ":contacts"; }

std::optional<std::string> contact_source_refusal(const AccountConfig& account) {
  switch (account.kind) {
    case AccountKind::Microsoft:
      return std::nullopt;
    case AccountKind::Gmail:
      if (account.google_client_id) return std::nullopt;
      return std::string(kAppPasswordRefusal);
    // Any kind other than Microsoft or Gmail is refused.
    default:
      return std::string(kKindRefusal);
  }
}

Expected<oauth::OAuthConfig, std::string> contact_source_config(const AccountConfig& account,
                                                                const std::optional<std::string>& google_client_secret,
                                                                const std::string& builtin_microsoft_client_id,
                                                                const oauth::Endpoints& endpoints) {
  if (auto refusal = contact_source_refusal(account)) return unexpected(std::move(*refusal));
  oauth::OAuthConfig config;
  if (account.kind == AccountKind::Microsoft) {
    config = oauth::microsoft_oauth_config(account.ms_client_id.value_or(builtin_microsoft_client_id),
                                           account.ms_tenant.value_or("common"), endpoints);
    config.scopes = kMicrosoftContactsScope;
  } else {
    config = oauth::google_oauth_config(*account.google_client_id, google_client_secret, endpoints);
    // Both Google scopes are asked for, separated by one space; the sign-in accepts a grant that
    // holds either one.
    config.scopes = std::string(kGoogleContactsScope) + " " + kGoogleOtherContactsScope;
  }
  return config;
}

}  // namespace qv::contacts
