// Reading the address-book services' pages: Microsoft Graph contacts and
// people, Google People API connections and other contacts. Pure functions
// over parsed bodies; outside input, so each tolerates any shape.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "contacts/contacts_state.hpp"

namespace qv::contacts {

// A body as the fetch reads it: JSON, or null when it is not JSON.
json::Value body_json(std::string_view body);

// A Graph contact or person: `displayName` (empty when not text) with each
// text `address` of the array under `key` ("emailAddresses" or
// "scoredEmailAddresses"), trimmed of White_Space.
std::vector<Contact> graph_person_emails(const json::Value& person, std::string_view key);
// A Google person: `displayName` of its first `names` element (later ones
// are not looked at) with each text `value` of `emailAddresses`, trimmed.
std::vector<Contact> google_person_emails(const json::Value& person);

struct GraphPage {
  std::vector<Contact> contacts;
  std::optional<std::string> next_link;  // "@odata.nextLink" when it is text
};
// The records of every element of `value`.
GraphPage read_graph_page(const json::Value& body, std::string_view address_key);

struct PeoplePage {
  std::vector<Contact> contacts;
  std::optional<std::string> next_token;  // "nextPageToken" when it is text
};
// The records of every element of `list_key` ("connections" or "otherContacts").
PeoplePage read_people_page(const json::Value& body, std::string_view list_key);

// Drops entries whose address has no "@" and every later entry of an
// address already kept (compared fully lower-cased); order kept.
void clean_contacts(std::vector<Contact>& list);

// The service's own message of a failed request (`error`.`message`), else
// "request failed".
std::string error_message(const json::Value& body);

// Whether a refused request names the grant's scopes as its reason, so that
// the list it asked for is one the person did not allow: a 403 whose
// challenge carries `error="insufficient_scope"` (RFC 6750, section 3.1), or
// whose body's `error`.`details` holds Google's ErrorInfo with the reason
// ACCESS_TOKEN_SCOPE_INSUFFICIENT.
bool refused_for_scope(int status, std::string_view challenge, const json::Value& body);

}  // namespace qv::contacts
