/*
 * Tests how `check_from_address` settles a requested From against a `SenderAccount`. It answers
 * none when no From is given or it names the account's own address, the matching alias's stored
 * address and a sender name when it names an alias, and an error otherwise. The result is an
 * expected holding an optional: failure outside, none inside. The name is the alias's name unless
 * that is missing, empty or only blanks, in which case the account's display name is used.
 */
#include <gtest/gtest.h>

#include "message/from_address.hpp"

namespace qv::message {
namespace {

// The aliases cover a missing name, a blank name, an empty name, a padded name, an address listed
// twice, and one equal to the account's own address.
SenderAccount account() {
  return {"me@example.org",
          "Me Myself",
          {{std::nullopt, "Sales@Example.org"},
           {std::string("  "), "blank@example.org"},
           {std::string(" Support Team "), "help@example.org"},
           {std::string("Second"), "help@example.org"},
           {std::string("Own"), "me@example.org"},
           {std::string(""), "empty@example.org"}}};
}

std::optional<EmailAddress> addr(const char* email, std::optional<std::string> name = std::nullopt) {
  return EmailAddress{std::move(name), email};
}

TEST(SenderCheck, Table) {
  struct Case {
    std::optional<EmailAddress> from;
    bool none;          // answers none
    const char* email;  // sender's address
    const char* name;   // sender's name
    const char* error;  // failure text
  };
  const Case cases[] = {
      {std::nullopt, true, nullptr, nullptr, nullptr},
      {addr("ME@EXAMPLE.ORG", "Someone Else"), true, nullptr, nullptr, nullptr},
      {addr("sales@example.ORG"), false, "Sales@Example.org", "Me Myself", nullptr},
      {addr("blank@example.org"), false, "blank@example.org", "Me Myself", nullptr},
      {addr("empty@example.org"), false, "empty@example.org", "Me Myself", nullptr},
      {addr("help@example.org", "Ignored"), false, "help@example.org", " Support Team ", nullptr},
      {addr("stranger@example.org"), false, nullptr, nullptr,
       "stranger@example.org isn't one of this account's addresses"},
      {addr(""), false, nullptr, nullptr, " isn't one of this account's addresses"},
  };
  for (const auto& c : cases) {
    auto r = check_from_address(account(), c.from);
    const std::string label = c.from ? c.from->email : "<none>";
    if (c.error) {
      ASSERT_FALSE(r) << label;
      EXPECT_EQ(r.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << label;
    if (c.none) {
      EXPECT_FALSE(*r) << label;
      continue;
    }
    ASSERT_TRUE(*r) << label;
    EXPECT_EQ((*r)->email, c.email);
    EXPECT_EQ((*r)->name, std::optional<std::string>(c.name));
  }
}

// Only ASCII letters match case-insensitively, so "ZOë" finds "zoë" but "ZOË" does not. The stored
// spelling is what is answered.
TEST(SenderCheck, NonAsciiLettersMustMatchExactly) {
  SenderAccount a{"jörg@example.org", "J", {{std::nullopt, "zoë@example.org"}}};
  EXPECT_FALSE(check_from_address(a, addr("JÖRG@example.org")));
  EXPECT_FALSE(check_from_address(a, addr("ZOË@example.org")));
  auto ok = check_from_address(a, addr("ZOë@EXAMPLE.org"));
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->email, "zoë@example.org");
}

// The account's display name is used even when it is empty.
TEST(SenderCheck, EmptyDisplayNameIsStillTheName) {
  SenderAccount a{"me@x.org", "", {{std::nullopt, "alias@x.org"}}};
  auto r = check_from_address(a, addr("alias@x.org"));
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->name, std::optional<std::string>(""));
}

}  // namespace
}  // namespace qv::message
