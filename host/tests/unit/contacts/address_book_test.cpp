// Reading address-book pages of Microsoft Graph and the Google People API.
#include <gtest/gtest.h>

#include "contacts/address_book.hpp"
#include "contacts/source_config.hpp"

namespace qv::contacts {
namespace {

// Every text parsed in these tests is valid JSON, so the result is dereferenced directly.
json::Value j(const char* text) { return *json::parse(text); }

// read_graph_page makes one contact per string address in each record. Addresses are trimmed,
// including the no-break space, while the display name is kept as given and becomes empty when it
// is not text. A next link is kept only when it is a string, and a non-array value or a null body
// gives an empty page.
TEST(AddressBookPages, GraphPersonRecords) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<Contact> contacts;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {"two addresses, one name",
       R"({"value":[{"displayName":"Ann","emailAddresses":[{"address":"a@x.test"},{"address":"ann@y.test"}]}]})",
       {{"Ann", "a@x.test"}, {"Ann", "ann@y.test"}},
       std::nullopt},
      {"no address gives nothing",
       R"({"value":[{"displayName":"Ann","emailAddresses":[]},{"displayName":"Bo"}]})",
       {},
       std::nullopt},
      {"spaces trimmed, name kept as given, non-text skipped",
       R"({"value":[{"displayName":" Ann ","emailAddresses":[{"address":" a@x.test\u00a0"},{"address":5},{"name":"x"}]}]})",
       {{" Ann ", "a@x.test"}},
       std::nullopt},
      {"name that is not text",
       R"({"value":[{"displayName":7,"emailAddresses":[{"address":"a@x.test"}]}]})",
       {{"", "a@x.test"}},
       std::nullopt},
      {"next link when text", R"({"value":[],"@odata.nextLink":"https://g.test/next"})", {}, "https://g.test/next"},
      {"next link not text", R"({"value":[],"@odata.nextLink":1})", {}, std::nullopt},
      {"value not a list", R"({"value":{"displayName":"Ann"}})", {}, std::nullopt},
      {"null body", "null", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = read_graph_page(j(c.body), "emailAddresses");
    EXPECT_EQ(page.contacts, c.contacts) << c.name;
    EXPECT_EQ(page.next_link, c.next) << c.name;
  }
  // The second argument picks the address list, so the same reader serves records that keep
  // addresses under "scoredEmailAddresses".
  auto people = read_graph_page(j(R"({"value":[{"displayName":"P","scoredEmailAddresses":[{"address":"p@x.test"}]}]})"),
                                "scoredEmailAddresses");
  EXPECT_EQ(people.contacts, (std::vector<Contact>{{"P", "p@x.test"}}));
}

// read_people_page takes the display name only from the first element of "names", or leaves it
// empty. Addresses come from each entry's "value", and nextPageToken is kept verbatim.
TEST(AddressBookPages, GooglePersonRecords) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<Contact> contacts;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"first name element",
       R"({"connections":[{"names":[{"displayName":"Ann"},{"displayName":"Other"}],"emailAddresses":[{"value":"a@x.test"}]}],"nextPageToken":"t+/="})",
       {{"Ann", "a@x.test"}},
       "t+/="},
      {"empty names",
       R"({"connections":[{"names":[],"emailAddresses":[{"value":"a@x.test"}]}]})",
       {{"", "a@x.test"}},
       std::nullopt},
      {"first name without displayName, a later one with",
       R"({"connections":[{"names":[{"givenName":"A"},{"displayName":"Ann"}],"emailAddresses":[{"value":"a@x.test"}]}]})",
       {{"", "a@x.test"}},
       std::nullopt},
      {"other list key ignored", R"({"otherContacts":[{"emailAddresses":[{"value":"a@x.test"}]}]})", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = read_people_page(j(c.body), "connections");
    EXPECT_EQ(page.contacts, c.contacts) << c.name;
    EXPECT_EQ(page.next_token, c.token) << c.name;
  }
}

// clean_contacts drops an empty address and the phone number. Duplicates match case-insensitively,
// non-ASCII letters included ("ÉVE" and "éve"), and the first occurrence keeps its spelling and
// name.
TEST(AddressBookPages, CleaningKeepsFirstOfEachAddress) {
  std::vector<Contact> list = {{"Ann", "Ann@X.test"},   {"", "+1 555 0100"}, {"", ""},
                               {"Other", "ann@x.test"}, {"Bo", "bo@x.test"}, {"", "ÉVE@x.test"},
                               {"Eve", "éve@x.test"}};
  clean_contacts(list);
  EXPECT_EQ(list, (std::vector<Contact>{{"Ann", "Ann@X.test"}, {"Bo", "bo@x.test"}, {"", "ÉVE@x.test"}}));
}

// error_message reads error.message and falls back to "request failed" when the message is missing
// or the body is not JSON.
TEST(AddressBookPages, ErrorMessage) {
  EXPECT_EQ(error_message(j(R"({"error":{"code":"x","message":"Nope"}})")), "Nope");
  EXPECT_EQ(error_message(j(R"({"error":{"code":"x"}})")), "request failed");
  EXPECT_EQ(error_message(body_json("<html>oops</html>")), "request failed");
  // A duplicate key makes body_json give null, as for a body that is not JSON.
  EXPECT_TRUE(body_json(R"({"a":1,"a":2})").is_null());
}

// Only id and kind are filled in, and every other field keeps its default.
AccountConfig account(AccountKind kind) {
  AccountConfig a;
  a.id = "0b7c3c56-8a39-4b43-9d0e-2f7d0d7a4a11";
  a.kind = kind;
  return a;
}

// A Microsoft account gets the built-in client id, the "common" tenant in its endpoints, the
// read-only contact and people scopes, and no secret or login hint.
TEST(ContactSourceConfig, ByKind) {
  oauth::Endpoints ep;
  auto ms = account(AccountKind::Microsoft);
  auto c = contact_source_config(ms, std::nullopt, "builtin-id", ep);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->client_id, "builtin-id");
  EXPECT_EQ(c->auth_url, ep.microsoft_identity + "/common/oauth2/v2.0/authorize");
  EXPECT_EQ(c->scopes, "offline_access Contacts.Read People.Read");
  EXPECT_FALSE(c->client_secret);
  EXPECT_FALSE(c->login_hint);

  // An account's own client id and tenant replace the built-in id and "common".
  ms.ms_client_id = "own";
  ms.ms_tenant = "contoso";
  c = contact_source_config(ms, std::nullopt, "builtin-id", ep);
  EXPECT_EQ(c->client_id, "own");
  EXPECT_EQ(c->token_url, ep.microsoft_identity + "/contoso/oauth2/v2.0/token");

  auto g = account(AccountKind::Gmail);
  // A Gmail account without its own Google client id is refused, and the built-in id is never used
  // for it.
  EXPECT_EQ(contact_source_config(g, std::nullopt, "b", ep).error(), kAppPasswordRefusal);
  g.google_client_id = "gid";
  c = contact_source_config(g, std::string("sec"), "b", ep);
  EXPECT_EQ(c->client_id, "gid");
  EXPECT_EQ(c->client_secret, std::optional<std::string>("sec"));
  EXPECT_EQ(
      c->scopes,
      "https://www.googleapis.com/auth/contacts.readonly https://www.googleapis.com/auth/contacts.other.readonly");
  // access_type=offline with prompt=consent are Google's OAuth parameters that ask for a refresh
  // token on each consent.
  EXPECT_EQ(c->extra_params,
            (std::vector<std::pair<std::string, std::string>>{{"access_type", "offline"}, {"prompt", "consent"}}));
  // Accounts of the other two kinds have no contact source and get kKindRefusal.
  for (auto k : {AccountKind::ICloud, AccountKind::Imap})
    EXPECT_EQ(contact_source_config(account(k), std::nullopt, "b", ep).error(), kKindRefusal);
}

}  // namespace
}  // namespace qv::contacts
