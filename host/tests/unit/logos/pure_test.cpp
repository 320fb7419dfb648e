// The pure parts of the logo lookup: domain rules, the icon-link scanner,
// URL resolution, BIMI records, image sniffing, the address check.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "logos/bimi_record.hpp"
#include "logos/icon_links.hpp"
#include "logos/image_data.hpp"
#include "logos/sender_domain.hpp"
#include "logos/url_ref.hpp"
#include "net/http/address_policy.hpp"

namespace qv::logos {
namespace {

// Normalising trims white space, including a no-break space, lower-cases the name and drops
// trailing dots. Inner faults stay as written and are left for valid_domain to refuse. Validity
// needs at least two labels of ASCII letters, digits and hyphens, with no empty label and no
// leading hyphen; a trailing hyphen is accepted. The whole name may be at most 253 bytes: 249
// letters plus ".com" is 253 and passes, while 250 letters plus ".com" is 254 and fails.
TEST(SenderDomain, NormalisesAndValidates) {
  struct Case {
    const char* name;
    std::string input;
    std::string normalised;
    bool valid;
  } cases[] = {
      {"plain", "example.com", "example.com", true},
      {"white space, case, trailing dots", " \u00a0Example.COM...\t", "example.com", true},
      {"one label", "localhost", "localhost", false},
      {"only dots", "...", "", false},
      {"leading dot", ".example.com", ".example.com", false},
      {"leading hyphen", "-example.com", "-example.com", false},
      {"double dot", "a..example.com", "a..example.com", false},
      {"underscore", "a_b.example.com", "a_b.example.com", false},
      {"inner space", "a b.example.com", "a b.example.com", false},
      {"non-ASCII", "b\xc3\xa4r.example.com", "b\xc3\xa4r.example.com", false},
      {"label ending in hyphen", "a-.example.com", "a-.example.com", true},
      {"253 bytes", std::string(249, 'a') + ".com", std::string(249, 'a') + ".com", true},
      {"254 bytes", std::string(250, 'a') + ".com", std::string(250, 'a') + ".com", false},
  };
  // Validity is checked on the normalised form, so " Example.COM..." is judged as "example.com".
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalise_domain(c.input), c.normalised);
    EXPECT_EQ(valid_domain(normalise_domain(c.input)), c.valid);
  }
}

// A listed provider matches itself or any subdomain of it, across country endings such as .co.uk,
// .de and .at. The match needs a dot boundary, so "notgmail.com" fails. A provider name used as
// the leftmost label of another domain does not count either.
TEST(SenderDomain, WebmailRule) {
  struct Case {
    const char* domain;
    bool webmail;
  } cases[] = {
      {"gmail.com", true},     {"mail.gmail.com", true},
      {"yahoo.co.uk", true},   {"outlook.de", true},
      {"gmx.at", true},        {"web.de", true},
      {"notgmail.com", false}, {"gmail.example.com", false},
      {"brand.test", false},   {"news.brand.co.uk", false},
  };
  for (auto& c : cases) EXPECT_EQ(is_webmail_domain(c.domain), c.webmail) << c.domain;
}

// The list holds the domain itself, then its registrable domain when that differs. "co.uk" counts
// as one suffix, so "news.brand.co.uk" stops at "brand.co.uk".
TEST(SenderDomain, BimiNames) {
  EXPECT_EQ(bimi_names("brand.test"), (std::vector<std::string>{"brand.test"}));
  EXPECT_EQ(bimi_names("mail.brand.test"), (std::vector<std::string>{"mail.brand.test", "brand.test"}));
  EXPECT_EQ(bimi_names("news.brand.co.uk"), (std::vector<std::string>{"news.brand.co.uk", "brand.co.uk"}));
}

// Attribute names match case-insensitively and only as whole names, so "data-href" is passed over.
// Values may be double-quoted, single-quoted or unquoted up to white space, and space, tab or
// newline may surround "=". A vertical tab does not separate attributes. An unclosed quote, or a
// name without "=", gives no value. An empty quoted value is present as "".
TEST(IconLinks, HtmlAttr) {
  struct Case {
    const char* name;
    const char* tag;
    const char* attr;
    std::optional<std::string> value;
  } cases[] = {
      {"double quotes", R"(<link rel="icon" href="/A.png")", "href", "/A.png"},
      {"single quotes", "<link href='/b.png'", "href", "/b.png"},
      {"unquoted to space", "<link href=/c.png rel=icon", "href", "/c.png"},
      {"spaces around =", "<link href \t= \n\"/d.png\"", "href", "/d.png"},
      {"empty value", "<link href=\"\"", "href", ""},
      {"unclosed quote", "<link href=\"/e.png", "href", std::nullopt},
      {"inside another name", "<link data-href=\"/x\" href=\"/f\"", "href", "/f"},
      {"vertical tab does not separate", "<link\vhref=\"/g\"", "href", std::nullopt},
      {"name without =", "<link href rel=icon", "href", std::nullopt},
      {"upper-case name", "<LINK HREF=\"/H.png\"", "href", "/H.png"},
      {"absent", "<link rel=icon", "href", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html_attr(c.tag, c.attr), c.value);
  }
}

// The width is the number before "x", or a lone number. A leading "+" is accepted and a leading
// "-" refused. The number must fit in 32 bits: 4294967295 passes, 4294967296 does not. "any" and a
// missing width give nothing.
TEST(IconLinks, ParseIconSize) {
  struct Case {
    const char* token;
    std::optional<uint32_t> width;
  } cases[] = {{"48x48", 48},
               {"64", 64},
               {"+32x32", 32},
               {"any", std::nullopt},
               {"x16", std::nullopt},
               {"-1x1", std::nullopt},
               {"4294967295", 4294967295u},
               {"4294967296x1", std::nullopt},
               {"", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(parse_icon_size(c.token), c.width) << c.token;
}

// The trailing numbers in the expected list are rank scores. An apple-touch-icon scores 10000 plus
// its size (10180 here). An SVG, known by type or by path, scores 5000. Any other icon scores its
// largest listed size, or 16 when none is listed. Equal scores keep page order. The mask-icon, the
// near-miss rel, the stylesheet and the link without href are all dropped.
TEST(IconLinks, RanksAndFilters) {
  const char* page = R"(<html><head>
    <link rel="icon" href="/small.png" sizes="32x32">
    <LINK REL="Shortcut Icon" HREF="/Fav.ICO">
    <link rel="mask-icon" href="/mask.svg">
    <link rel="icon" type="image/svg+xml" href="/vector">
    <link rel="apple-touch-icon" sizes="180x180" href="touch.png">
    <link rel="apple-touch-icon-precomposed-x" href="/skip.png">
    <link rel="stylesheet" href="/style.css">
    <link rel="icon" href="http://brand.test/plain.png" sizes="16x16 any 64x64">
    <link rel="icon" href="data:image/png;base64,AAAA">
    <link rel=icon href="//cdn.test/a/../logo.svg">
    <link rel="icon">
  )";
  // The page address sets the base: "touch.png" resolves under /home/, and
  // "//cdn.test/a/../logo.svg" takes https with its dot segment removed.
  auto links = icon_links(page, "https://brand.test/home/index.html");
  std::vector<std::string> expected = {
      "https://brand.test/home/touch.png",  // 10180
      "https://brand.test/vector",          // 5000 (type)
      "https://cdn.test/logo.svg",          // 5000 (path)
      "http://brand.test/plain.png",        // 64
      "https://brand.test/small.png",       // 32
      "https://brand.test/Fav.ICO",         // 16, href keeps its case
      "data:image/png;base64,AAAA",         // 16
  };
  EXPECT_EQ(links, expected);
}

// A tag with no closing ">" runs to the end of the input and is still read. In the second call the
// rel quote never closes, so rel has no value and no link is kept.
TEST(IconLinks, TagWithoutCloseRunsToTheEnd) {
  EXPECT_EQ(icon_links("<link rel=icon href=/a.png", "https://x.test/"),
            std::vector<std::string>{"https://x.test/a.png"});
  EXPECT_TRUE(icon_links("<link rel=\"icon href=/a.png>", "https://x.test/").empty());
}

// Dot segments stop at the root, so ../../../x gives /x. A query-only ref replaces the query, an
// empty ref returns the base, and fragments are dropped. Scheme and host are lower-cased, and an
// empty path becomes "/". Spaces are percent-encoded and a backslash counts as a slash. data: URLs
// pass through unchanged, and the port is kept. A scheme or "//" with no host gives nothing, as
// does a base that is not a URL.
TEST(UrlRef, Resolves) {
  struct Case {
    const char* base;
    const char* ref;
    std::optional<std::string> out;
  } cases[] = {
      {"https://a.test/b/c", "d.png", "https://a.test/b/d.png"},
      {"https://a.test/b/c", "/d.png", "https://a.test/d.png"},
      {"https://a.test/b/c", "//CDN.test/x", "https://cdn.test/x"},
      {"https://a.test/b/c", "../../../x", "https://a.test/x"},
      {"https://a.test/b/c?q", "?r", "https://a.test/b/c?r"},
      {"https://a.test/b/c", "", "https://a.test/b/c"},
      {"https://a.test/b/c", "#frag", "https://a.test/b/c"},
      {"https://a.test/", "HTTPS://B.test", "https://b.test/"},
      {"https://a.test/", "a b\\c.png", "https://a.test/a%20b/c.png"},
      {"https://a.test/", "data:image/png;base64,AA", "data:image/png;base64,AA"},
      {"https://a.test/", "https://", std::nullopt},
      {"https://a.test/", "//", std::nullopt},
      {"not a url", "x", std::nullopt},
      {"https://a.test:8443/x", "/favicon.ico", "https://a.test:8443/favicon.ico"},
  };
  for (auto& c : cases) EXPECT_EQ(resolve_url(c.base, c.ref), c.out) << c.base << " + " << c.ref;
}

// After leading white space, including a no-break space, the record must begin with "v=bimi1" in
// any case. The check is a prefix match, so "v=bimi10" passes. The version tag must come first.
TEST(BimiRecord, Version) {
  struct Case {
    const char* record;
    bool bimi;
  } cases[] = {{"v=BIMI1; l=https://x", true},
               {"  \u00a0V=bimi1;", true},
               {"v=bimi10", true},
               {"v=bimi", false},
               {"x=1; v=bimi1", false},
               {"", false},
               {"   ", false}};
  for (auto& c : cases) EXPECT_EQ(is_bimi_record(c.record), c.bimi) << c.record;
}

TEST(BimiRecord, LogoAddress) {
  struct Case {
    const char* name;
    const char* record;
    std::optional<std::string> address;
  } cases[] = {
      {"plain", "v=BIMI1; l=https://b.test/logo.svg; a=", "https://b.test/logo.svg"},
      {"upper-case tag", "v=BIMI1;L=https://b.test/L.svg", "https://b.test/L.svg"},
      {"spaces around tag", "v=BIMI1; \tl \t= https://b.test/s.svg ;", "https://b.test/s.svg"},
      {"capital scheme kept", "v=BIMI1; l=HTTPS://B.test/x.svg", "HTTPS://B.test/x.svg"},
      {"http refused", "v=BIMI1; l=http://b.test/x.svg", std::nullopt},
      {"empty value", "v=BIMI1; l=", std::nullopt},
      {"no scheme", "v=BIMI1; l=b.test/x.svg", std::nullopt},
      {"bare scheme qualifies", "v=BIMI1; l=https://", "https://"},
      {"first unusable passed over", "v=BIMI1; l=http://a; l=https://b.test/2.svg", "https://b.test/2.svg"},
      {"first of two usable", "v=BIMI1; l=https://b.test/1.svg; l=https://b.test/2.svg", "https://b.test/1.svg"},
      {"longer tag name", "v=BIMI1; ll=https://b.test/x.svg", std::nullopt},
      {"value with =", "v=BIMI1; l=https://b.test/x.svg?a=b", "https://b.test/x.svg?a=b"},
      {"no tags", "v=BIMI1", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bimi_logo_address(c.record), c.address);
  }
}

// TXT strings are joined with no separator, so a URL split across two strings comes back whole.
// The invalid byte 0xFF becomes the UTF-8 form of U+FFFD.
TEST(BimiRecord, StringsJoinWithoutSeparator) {
  EXPECT_EQ(txt_record_text({"v=BIMI1; l=https://b.te", "st/logo.svg"}), "v=BIMI1; l=https://b.test/logo.svg");
  EXPECT_EQ(txt_record_text({"a\xff", "b"}),
            "a\xef\xbf\xbd"
            "b");
}

// Types come from leading bytes. PNG needs the full eight-byte signature. WEBP needs RIFF, four
// size bytes, "WEBP" and at least one more byte: the 12-byte case fails and the 13-byte one
// passes. SVG needs "<svg" in any case to end within the first 2048 bytes: after 2044 spaces it
// fills bytes 2044 to 2047, after 2045 it reaches byte 2048 and is missed. An HTML error page
// gives nothing.
TEST(ImageData, SniffsByBytes) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> type;
  } cases[] = {
      {"png", "\x89PNG\r\n\x1a\n"s, "image/png"},
      {"png too short", "\x89PNG\r\n\x1a"s, std::nullopt},
      {"jpeg", "\xff\xd8\xff"s, "image/jpeg"},
      {"gif", "GIF89a"s, "image/gif"},
      {"ico", "\x00\x00\x01\x00"s, "image/x-icon"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPV"s, "image/webp"},
      {"webp too short", "RIFF\x10\x00\x00\x00WEBP"s, std::nullopt},
      {"svg any case", "<?xml?><SVG/>"s, "image/svg+xml"},
      {"svg marker at byte 2044", std::string(2044, ' ') + "<svg"s, "image/svg+xml"},
      {"svg marker after 2048", std::string(2045, ' ') + "<svg"s, std::nullopt},
      {"html page", "<html><body>404</body></html>"s, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_image_type(c.bytes), c.type);
  }
  // The payload is base64-encoded: the three bytes "abc" become "YWJj".
  EXPECT_EQ(data_url("image/png", "abc"), "data:image/png;base64,YWJj");
}

TEST(AddressPolicy, PublicAddresses) {
  struct Case {
    const char* address;
    bool is_public;
  } cases[] = {
      {"93.184.216.34", true},
      {"127.0.0.1", false},
      {"127.1.2.3", false},
      {"10.0.0.1", false},
      {"172.16.0.1", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"0.0.0.0", false},
      {"100.64.0.1", false},
      {"2606:4700::1", true},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false},
  };
  for (auto& c : cases) {
    // A zeroed storage block fits either family. The family is chosen by whether the literal
    // contains ':'. ASSERT_EQ stops the test if a literal fails to parse, rather than checking a
    // zero address.
    sockaddr_storage ss{};
    if (std::string(c.address).find(':') == std::string::npos) {
      auto* in = reinterpret_cast<sockaddr_in*>(&ss);
      in->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address, &in->sin_addr), 1);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
      in6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &in6->sin6_addr), 1);
    }
    // The sockaddr's family field decides which address layout the check reads.
    EXPECT_EQ(net::http::is_public_address(reinterpret_cast<sockaddr*>(&ss)), c.is_public) << c.address;
  }
}

}  // namespace
}  // namespace qv::logos
