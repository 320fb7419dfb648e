// What the link opener hands to the system handler.
#include "shell/config/opener_url.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Spaces, CR and LF, tab, NUL, DEL and ESC are each refused. The NUL case needs its explicit
// length of 11 to keep the b after it.
TEST(OpenerUrl, RefusesControlCharactersAndSpaces) {
  for (std::string bad : {std::string("https://a.example/x y"), std::string("https://a.example/\r\nx"),
                          std::string("mailto:a@b.example\t"), std::string("https://a\0b", 11),
                          std::string("tel:+1\x7f"), std::string("https://a.example/\x1b[0m")}) {
    SCOPED_TRACE(bad);
    auto r = url_for_opener(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Not allowed to open url ", 0), 0u);
  }
  // Even with a megabyte of input, the error stays under 100 characters, so the URL is not echoed
  // in full.
  auto huge = url_for_opener("https://a.example/ " + std::string(1 << 20, 'x'));
  ASSERT_FALSE(huge);
  EXPECT_LT(huge.error().size(), 100u);
}

// Only mailto URLs lose parameters, whatever the case of their scheme. attach and attachment are
// removed in any case, even when percent-encoded, while attachments stays. Empty parameters from
// && vanish, and a query left empty loses its question mark.
TEST(OpenerUrl, MailtoLosesAttachmentParameters) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {
           Case{"https://a.example/?attach=x", "https://a.example/?attach=x"},
           Case{"mailto:a@b.example", "mailto:a@b.example"},
           Case{"mailto:a@b.example?subject=Hi&body=There", "mailto:a@b.example?subject=Hi&body=There"},
           Case{"mailto:a@b.example?attach=/etc/passwd", "mailto:a@b.example"},
           Case{"mailto:a@b.example?subject=Hi&ATTACHMENT=~/.ssh/id_rsa&body=x",
                "mailto:a@b.example?subject=Hi&body=x"},
           Case{"MAILTO:a@b.example?%61ttach=f&cc=c@d.example", "MAILTO:a@b.example?cc=c@d.example"},
           Case{"mailto:?attach=f&attachment=g", "mailto:"},
           Case{"mailto:a@b.example?attachments=kept&&x=1", "mailto:a@b.example?attachments=kept&x=1"},
       }) {
    SCOPED_TRACE(c.in);
    auto r = url_for_opener(c.in);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.out);
  }
}

}  // namespace
}  // namespace qv
