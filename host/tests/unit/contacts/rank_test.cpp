// Matching and ordering of address suggestions.
#include <gtest/gtest.h>

#include "contacts/rank.hpp"

namespace qv::contacts {
namespace {

std::optional<int> rank(std::string_view query, std::string_view name, std::string_view email) {
  std::string q = prepare_query(query);
  return contact_match_rank(q, lower(name), lower(email));
}

TEST(ContactMatchRank, Table) {
  struct Case {
    const char* query;
    const char* name;
    const char* email;
    std::optional<int> rank;
  };
  const Case cases[] = {
      {"ann", "Annette", "x@y.test", 0},
      {"ann", "Mary Ann", "x@y.test", 1},
      {"ann", "Joanne", "x@y.test", 2},
      {"ann", "Bob", "x@y.test", std::nullopt},
      // No name: the address alone decides.
      {"ann", "", "annie@y.test", 0},
      {"ann", "", "j.annet@y.test", 1},
      {"ann", "", "j_annet@y.test", 1},
      {"ann", "", "j-annet@y.test", 1},
      {"ann", "", "joann@y.test", 2},
      // The beginning of the domain is a part of the address.
      {"acme", "Bob", "bob@acme.test", 1},
      {"acme", "Acme Support", "bob@acme.test", 0},
      // Case and surrounding spaces do not matter; white space of any kind.
      {"  ANN\t", "Mary\u00A0ann", "x@y.test", 1},
      {"ÉL", "Éloïse", "x@y.test", 0},
      // A query with an inner space matches a name only at its start or inside it.
      {"mary ann", "Mary Ann Lee", "x@y.test", 0},
      {"ann lee", "Mary Ann Lee", "x@y.test", 2},
      // A query holding a separator matches no single part of the address.
      {"ann.s", "", "x.ann.smith@y.test", 2},
      {"x.ann", "", "x.ann.smith@y.test", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rank(c.query, c.name, c.email), c.rank) << c.query << " / " << c.name << " / " << c.email;
}

// Words of a name begin after White_Space of any kind, in plain ASCII names
// and in others alike; other separators and controls begin none.
TEST(ContactMatchRank, WordsOfTheName) {
  struct Case {
    const char* query;
    const char* name;
    std::optional<int> rank;
  };
  const Case cases[] = {
      {"ann", "Mary\tAnn", 1},
      {"ann", "Mary\r\nAnn", 1},
      {"ann", "Mary  Ann", 1},
      {"ann", "Mary\vAnn", 1},
      {"ann",
       "Mary\x1F"
       "Ann",
       2},
      {"ann", "Mary-Ann", 2},
      {"ann", "Maryann", 2},
      {"ann", "Joanne Ann", 1},
      {"ann", "Zoë Ann", 1},
      {"ann", "Zoë\u2003Ann", 1},
      {"ann", "Zoëann", 2},
      {"y a", "Mary Ann", 2},
      {"y\u00A0a", "Mary\u00A0Ann", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(rank(c.query, c.name, "x@y.test"), c.rank) << c.query << " / " << c.name;
}

std::vector<Contact> ranked(std::string_view q, std::vector<std::vector<Contact>> lists, size_t limit) {
  std::vector<ContactBook> books;
  for (auto& l : lists) books.push_back(make_book(std::move(l)));
  std::vector<BookView> views;
  for (auto& b : books) views.push_back(&b);
  return rank_contacts(q, views, limit);
}

std::vector<std::string> emails(const std::vector<Contact>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.email);
  return out;
}

TEST(RankContacts, RankThenLowerCasedNameThenGatheringOrder) {
  std::vector<Contact> book = {{"Joanne", "jo@x.test"},       {"mary ann", "m2@x.test"}, {"Mary Ann", "m1@x.test"},
                               {"Annette", "annette@x.test"}, {"", "ann@x.test"},        {"Zed", "zed@x.test"}};
  auto out = ranked("ann", {book}, 10);
  // Rank 0: the empty name first; rank 1: equal lower-cased names keep their order.
  EXPECT_EQ(emails(out),
            (std::vector<std::string>{"ann@x.test", "annette@x.test", "m2@x.test", "m1@x.test", "jo@x.test"}));
}

TEST(RankContacts, FirstOccurrenceOfAnAddressWinsWhole) {
  std::vector<Contact> book = {{"", "Ann@X.test"}};
  std::vector<Contact> recent = {{"Ann Smith", "ann@x.test"}, {"Bo", "bo@x.test"}};
  auto out = ranked("ann", {book, recent}, 10);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Contact{"", "Ann@X.test"}));
  // The later, named copy is dropped even when only it would match.
  std::vector<Contact> first = {{"Bob", "a@x.test"}};
  std::vector<Contact> later = {{"Ann", "A@x.test"}};
  EXPECT_TRUE(ranked("ann", {first, later}, 10).empty());
}

TEST(RankContacts, LimitAndBlankQuery) {
  std::vector<Contact> book;
  for (int i = 0; i < 20; ++i) book.push_back({"Ann " + std::to_string(i), "a" + std::to_string(i) + "@x.test"});
  EXPECT_EQ(ranked("ann", {book}, 8).size(), 8u);
  EXPECT_TRUE(ranked("ann", {book}, 0).empty());
  EXPECT_TRUE(ranked(" \u3000 ", {book}, 8).empty());
}

// A limit answers the first suggestions of the whole order, whatever it cuts.
TEST(RankContacts, LimitCutsTheWholeOrder) {
  const char* names[] = {"Ann", "ann", "Joanne", "Mary Ann", "", "Annette", "Zoë Ann", "Bob"};
  std::vector<Contact> book, recent;
  for (int i = 0; i < 120; ++i) {
    Contact c{names[(i * 7) % 8], "p" + std::to_string(i) + (i % 3 ? "@ann.test" : "@x.test")};
    (i % 2 ? book : recent).push_back(c);
  }
  recent.push_back(book[5]);  // already in the book: kept there only
  auto all = ranked("ann", {book, recent}, SIZE_MAX);
  ASSERT_GT(all.size(), 60u);
  for (size_t limit : {1, 3, 8, 50}) {
    auto cut = ranked("ann", {book, recent}, limit);
    EXPECT_EQ(cut, std::vector<Contact>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit))) << limit;
  }
}

TEST(Freshness, UsableUntilThreeHundredWholeSeconds) {
  auto now = Clock::now();
  EXPECT_TRUE(is_fresh(now - std::chrono::milliseconds(299'999), now));
  EXPECT_FALSE(is_fresh(now - std::chrono::seconds(300), now));
}

}  // namespace
}  // namespace qv::contacts
