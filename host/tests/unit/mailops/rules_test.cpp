// The pure rules of the folder and message commands, as tables.
#include <gtest/gtest.h>

#include "mailbox/mail_service.hpp"
#include "providers/imap/imap_backend.hpp"
#include "providers/imap/mailbox_ops.hpp"

namespace qv {
namespace {

// Matching ignores case but takes the whole name. Sent and SENT ITEMS are Sent, Bin is Trash, Junk
// E-mail is Junk and Archives is Archive, while INBOX.Sent and the near misses Draft, Deleted and
// Flagged get no role.
TEST(MailboxNames, RolesByWholeLowerCasedName) {
  using R = mail::FolderRole;
  struct Case {
    const char* name;
    std::optional<R> role;
  };
  for (const Case& c : {Case{"Sent", R::Sent}, Case{"SENT ITEMS", R::Sent}, Case{"Bin", R::Trash},
                        Case{"Junk E-mail", R::Junk}, Case{"Archives", R::Archive}, Case{"INBOX.Sent", std::nullopt},
                        Case{"Draft", std::nullopt}, Case{"Deleted", std::nullopt}, Case{"Flagged", std::nullopt}})
    EXPECT_EQ(providers::mailbox_role_by_name(c.name), c.role) << c.name;
}

// The text is wrapped in double quotes, with a backslash put before each backslash and each quote.
// The last row, a backslash then a quote, becomes four characters inside the quotes: each source
// character is escaped once, and the backslash added for the quote is not escaped again.
TEST(Quoting, BackslashThenQuote) {
  EXPECT_EQ(providers::imap_quote(""), "\"\"");
  EXPECT_EQ(providers::imap_quote("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(providers::imap_quote("a\\b"), "\"a\\\\b\"");
  EXPECT_EQ(providers::imap_quote("\\\""), "\"\\\\\\\"\"");
}

// The first text sets \Flagged plus the colour's $MailFlagBit keywords, and the second removes the
// other bits. Red sets none, Orange bit 0, Purple bits 0 and 2, and Gray bits 1 and 2. With no
// colour, the first text removes everything and the second is empty.
TEST(Flags, ChangeTextsPerColour) {
  using C = mail::FlagColor;
  struct Case {
    std::optional<C> color;
    const char* first;
    const char* removal;
  };
  for (const Case& c :
       {Case{C::Red, "+FLAGS.SILENT (\\Flagged)", "-FLAGS.SILENT ($MailFlagBit0 $MailFlagBit1 $MailFlagBit2)"},
        Case{C::Orange, "+FLAGS.SILENT (\\Flagged $MailFlagBit0)", "-FLAGS.SILENT ($MailFlagBit1 $MailFlagBit2)"},
        Case{C::Purple, "+FLAGS.SILENT (\\Flagged $MailFlagBit0 $MailFlagBit2)", "-FLAGS.SILENT ($MailFlagBit1)"},
        Case{C::Gray, "+FLAGS.SILENT (\\Flagged $MailFlagBit1 $MailFlagBit2)", "-FLAGS.SILENT ($MailFlagBit0)"},
        Case{std::nullopt, "-FLAGS.SILENT (\\Flagged $MailFlagBit0 $MailFlagBit1 $MailFlagBit2)", ""}}) {
    auto [first, removal] = providers::flag_change_texts(c.color);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(removal, c.removal);
  }
}

// With IMAP, offset 0 and a cached page, the limit grows to the cached page's size, but not past
// 1000 unless the asked limit is already larger. So 200 with 350 cached gives 350, 200 with 1500
// gives 1000, and 1200 with 1500 gives 1200. Without a cache, without IMAP, or at a nonzero
// offset, the asked limit stands.
TEST(PageRules, EffectiveLimitWithACachedPage) {
  auto page = [](size_t n) {
    mail::MessagePage p;
    p.messages.resize(n);
    return std::optional<mail::MessagePage>(p);
  };
  struct Case {
    uint32_t limit, offset;
    std::optional<mail::MessagePage> cached;
    bool imap;
    uint32_t expected;
  };
  for (const Case& c :
       {Case{200, 0, std::nullopt, true, 200}, Case{200, 0, page(350), true, 350}, Case{200, 0, page(1500), true, 1000},
        Case{1200, 0, page(1500), true, 1200}, Case{200, 0, page(350), false, 200}, Case{50, 50, page(350), true, 50}})
    EXPECT_EQ(mailbox::effective_limit(c.limit, c.offset, c.cached, c.imap), c.expected);
}

// Reuse needs all of these: offset 0, a known current UID validity equal to the page's stored one
// (5 here), at least one message, and numeric message ids. A current validity of 6, offset 1,
// nullopt, or an id of x7 each refuses the page.
TEST(PageRules, CachedPageReusedOnlyUnderTheSameUidValidity) {
  mail::MessagePage p;
  p.messages.resize(1);
  p.messages[0].id = "7";
  p.sync = mail::SyncState{5, 8};
  EXPECT_TRUE(providers::reusable_cached_page(p, 0, 5));
  EXPECT_FALSE(providers::reusable_cached_page(p, 0, 6));
  EXPECT_FALSE(providers::reusable_cached_page(p, 1, 5));
  EXPECT_FALSE(providers::reusable_cached_page(p, 0, std::nullopt));
  auto no_validity = p;
  no_validity.sync->uid_validity.reset();
  EXPECT_FALSE(providers::reusable_cached_page(no_validity, 0, 5));
  auto no_uid = p;
  no_uid.messages[0].id = "x7";
  EXPECT_FALSE(providers::reusable_cached_page(no_uid, 0, 5));
  EXPECT_FALSE(providers::reusable_cached_page(mail::MessagePage{{}, 0, false, mail::SyncState{5, 8}}, 0, 5));
}

// The expected notes hard-code totals that assume kRawTextLimit is 2097152 (one past it is
// 2097153), so changing the limit means changing these strings. Text past the limit is dropped,
// and the note gives the dropped count and the full length.
TEST(RawText, LimitDecodingAndLineEnds) {
  const size_t limit = mailbox::kRawTextLimit;
  EXPECT_EQ(mailbox::raw_message_text(std::string(limit, 'a')), std::string(limit, 'a'));
  EXPECT_EQ(mailbox::raw_message_text(std::string(limit + 1, 'a')),
            std::string(limit, 'a') + "\n\n[\u2026 1 more bytes not shown, of 2097153 in all]\n");
  // A character cut by the limit becomes one U+FFFD.
  std::string cut = std::string(limit - 1, 'a') + "\xC3\xA9";
  EXPECT_EQ(mailbox::raw_message_text(cut),
            std::string(limit - 1, 'a') + "\xEF\xBF\xBD" + "\n\n[\u2026 1 more bytes not shown, of 2097153 in all]\n");
  // So does a 3- or 4-byte character of which the limit keeps 2 or 3 bytes.
  for (std::string_view character : {"\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // kept is how many bytes of the character fall inside the limit, and n is the whole input
    // length. For example, a 4-byte character with 1 kept gives n = limit + 3 and a note of 3 more
    // bytes.
    for (size_t kept = 1; kept < character.size(); ++kept) {
      const size_t n = limit - kept + character.size();
      EXPECT_EQ(mailbox::raw_message_text(std::string(limit - kept, 'a') + std::string(character)),
                std::string(limit - kept, 'a') + "\xEF\xBF\xBD" + "\n\n[\u2026 " +
                    std::to_string(character.size() - kept) + " more bytes not shown, of " + std::to_string(n) +
                    " in all]\n")
          << character.size() << "-byte character, " << kept << " kept";
    }
  }
  EXPECT_EQ(mailbox::raw_message_text("a\xE9z"), "a\xEF\xBF\xBDz");
  // Only a CR LF pair becomes LF, so CR CR LF keeps its first CR, and a bare CR stays as it is.
  EXPECT_EQ(mailbox::raw_message_text("a\r\r\nb\rc\n"), "a\r\nb\rc\n");
}

// Every case runs from a copy and again from a moved string, and both must give the same text.
// This covers line ends rewritten inside the string the function was handed.
TEST(RawText, LineEndsRewrittenInPlace) {
  const size_t limit = mailbox::kRawTextLimit;
  const struct {
    std::string source, want;
  } cases[] = {
      {"", ""},
      {"\r\n", "\n"},
      {"\r\n\r\nbody\r\n", "\n\nbody\n"},
      {"\r\r\n\n\r", "\r\n\n\r"},
      {"no line end", "no line end"},
      // An ill-formed byte beside CR LF: the copy that repairs it loses no line end.
      {"a\xFF\r\nb\r\n", "a\xEF\xBF\xBD\nb\n"},
      // A CR that the limit parts from its LF stays.
      {std::string(limit - 1, 'a') + "\r\n",
       std::string(limit - 1, 'a') + "\r" + "\n\n[\u2026 1 more bytes not shown, of 2097153 in all]\n"},
      {std::string(limit - 2, 'a') + "\r\n\r\n",
       std::string(limit - 2, 'a') + "\n" + "\n\n[\u2026 2 more bytes not shown, of 2097154 in all]\n"},
  };
  // In the last case, limit - 2 bytes plus one whole CR LF fit; that pair becomes one LF, and the
  // second pair is the 2 bytes dropped, of 2097154.
  for (const auto& c : cases) {
    EXPECT_EQ(mailbox::raw_message_text(c.source), c.want);
    std::string moved = c.source;
    EXPECT_EQ(mailbox::raw_message_text(std::move(moved)), c.want);
  }
}

}  // namespace
}  // namespace qv
