/*
 * Tests `notification_text`, which builds a notification's summary and body. Only when the server
 * takes markup is the body escaped: ampersand, angle brackets, double quote and apostrophe each
 * become an entity. The summary is never escaped. In both texts, each ill-formed byte becomes one
 * U+FFFD, so the two bytes "\xC0\x80" give two replacements.
 */
#include "platform/notification_text.hpp"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(NotificationText, BodyIsEscapedOnlyForMarkupServers) {
  struct Case {
    const char* name;
    std::string title, body;
    bool markup;
    std::string summary_out, body_out;
  };
  const Case cases[] = {
      {"markup in a subject", "Ann", "<b>Sale</b> & more", true, "Ann", "&lt;b&gt;Sale&lt;/b&gt; &amp; more"},
      {"quotes and apostrophes", "Ann", "\"Hi\" it's", true, "Ann", "&quot;Hi&quot; it&apos;s"},
      {"an entity is not kept as one", "Ann", "&amp; &#60;", true, "Ann", "&amp;amp; &amp;#60;"},
      {"a sender name stays plain in the summary", "<Ann & Bob>", "x", true, "<Ann & Bob>", "x"},
      {"plain-text server shows the body as it stands", "Ann", "<b>Sale</b> & more", false, "Ann",
       "<b>Sale</b> & more"},
      {"non-ASCII passes", "Zoë", "Grüße – 5 €", true, "Zoë", "Grüße – 5 €"},
      {"ill-formed bytes become U+FFFD", "A\xFF", "b\xC0\x80", true, "A\xEF\xBF\xBD", "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty texts", "", "", true, "", ""},
  };
  for (const auto& c : cases) {
    NotificationText t = notification_text(c.title, c.body, c.markup);
    EXPECT_EQ(t.summary, c.summary_out) << c.name;
    EXPECT_EQ(t.body, c.body_out) << c.name;
  }
}

TEST(NotificationText, EscapesEachMarkupCharacter) {
  EXPECT_EQ(escape_notification_markup("&<>\"'"), "&amp;&lt;&gt;&quot;&apos;");
  EXPECT_EQ(escape_notification_markup("plain"), "plain");
}

}  // namespace
}  // namespace qv::platform
