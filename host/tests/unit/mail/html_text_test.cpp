/*
 * Checks html_to_text against expected plain text for whole documents, tags that break lines,
 * comments, scripts, frames, quoted attributes holding ">", character references and an unclosed
 * tag, plus text_to_html's escaping. It then checks that named references match only as written in
 * case, are looked for only up to a bounded length, and that numeric references to zero or a
 * surrogate stay as written.
 */
#include <gtest/gtest.h>

#include "mime/message.hpp"

namespace qv::mime {
namespace {

TEST(HtmlText, Renderings) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><p>One</p><p>Two &amp; three</p></body></html>",
       "One\nTwo & three"},
      {"a<br>b<div>c</div>", "a\nb\nc"},
      {"x <!-- hidden --> y", "x y"},
      {"<script>var a = '<p>';</script>shown", "shown"},
      {"<p>caf&eacute; &#233; &#x20AC;</p>", "caf\u00e9 \u00e9 \u20ac"},
      {"<span>a</span>   <span>b</span>", "a b"},
      {"unclosed <b", "unclosed"},
      {"<p>a<iframe srcdoc='<b>x</b>'></iframe>b</p>", "ab"},
      {"<a title=\"a > b\">link</a> <div title='1>0'>next</div>", "link\nnext"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
  // A CRLF becomes "<br>" plus a newline, while "<", "&" and the double quote are escaped and the
  // whole text is wrapped in html and body tags.
  EXPECT_EQ(text_to_html("a < b\r\nc & \"d\""), "<html><body>a &lt; b<br>\nc &amp; &quot;d&quot;</body></html>");
}

// Every name of HTML's list is read, as written (names are case-sensitive),
// and only up to the longest name's length ahead of the "&".
TEST(HtmlText, NamedReferences) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"&Eacute;t&eacute; &hellip; &frac12; &rarr; &nbsp;", "\u00c9t\u00e9 \u2026 \u00bd \u2192 \u00a0"},
      {"&CounterClockwiseContourIntegral; &NotNestedGreaterGreater;", "\u2233 \u2aa2\u0338"},
      {"&EACUTE; &eacute &unknown; &;", "&EACUTE; &eacute &unknown; &;"},
      {"a & b && c; &amp&lt;", "a & b && c; &amp<"},
      {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; &lt;", "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; <"},
      {"&#x1F600; &#0; &#xD800;", "\U0001F600 &#0; &#xD800;"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace qv::mime
