// BIMI logos, web-site icons and the sender-logo lookup with its caches,
// against a local DNS responder and local https sites.
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "base/util/base64.hpp"
#include "logos/bimi.hpp"
#include "logos/image_data.hpp"
#include "logos/logo_image.hpp"
#include "logos/site_icon.hpp"
#include "platform/files.hpp"
#include "support/logo_net.hpp"

namespace qv::logos {
namespace {
using test::HttpReply;
namespace fs = std::filesystem;

// Builds a reply that keeps HttpReply's default status and carries the body with one Content-Type
// header. The type defaults to SVG because most tests serve BIMI logos.
HttpReply ok(std::string body, std::string type = "image/svg+xml") {
  HttpReply r;
  r.headers = {{"Content-Type", std::move(type)}};
  r.body = std::move(body);
  return r;
}
// A redirect carries only a Location header and no body. The status can be overridden for other
// redirect codes.
HttpReply redirect(std::string to, int status = 302) {
  HttpReply r;
  r.status = status;
  r.headers = {{"Location", std::move(to)}};
  return r;
}
// A GIF and an icon file whose headers declare a small size.
const std::string kGif("GIF89a\x01\0\x01\0\0\0\0;", 14);
// The icon bytes are joined from three pieces with explicit lengths (22, 12 and 28, 62 bytes in
// all). A plain C string literal would stop at the first embedded NUL.
const std::string kIco = std::string("\0\0\x01\0\x01\0\x10\x10\0\0\x01\0\x20\0\x28\0\0\0\x16\0\0\0", 22) +
                         std::string("\x28\0\0\0\x10\0\0\0\x20\0\0\0", 12) + std::string(28, '\0');

// Each test gets a fresh LogoNet, and `logos` and `cache` are built from it. `net` is declared
// first, so it is already set up when they are initialised. `cache` is the subdirectory where
// lookups write their .url and .miss files.
struct LogoTest : ::testing::Test {
  test::LogoNet net;
  std::shared_ptr<Logos> logos = net.logos(net.dir.path());
  fs::path cache = net.dir.path() / "logos";

  // An SVG logo reaches the page as the picture the drawer makes of it.
  std::string svg_url(const std::string& svg) {
    // The expected value is made by running the same drawer on the same SVG. Tests therefore
    // compare against the drawer's own output rather than fixed PNG bytes.
    auto url = test::run_task(net.rt, logo_data_url(logos->drawer, svg));
    EXPECT_TRUE(url && url->rfind("data:image/png;base64,", 0) == 0) << "not drawn";
    // A failed drawing yields an empty string, so the comparisons that follow fail instead of
    // dereferencing an empty optional.
    return url.value_or("");
  }

  std::optional<std::string> bimi(const std::string& d) { return test::run_task(net.rt, bimi_logo(*logos, d)); }
  std::optional<std::string> icon(const std::string& s) { return test::run_task(net.rt, site_icon(*logos, s)); }
  // Runs the whole sender-logo lookup to completion on the test runtime. A null `l` falls back to
  // the fixture's Logos instance.
  Result<std::optional<std::string>> lookup(const std::string& d, std::shared_ptr<Logos> l = nullptr) {
    return test::run_task(net.rt, sender_logo_task(l ? l : logos, d));
  }
  // Publishes one TXT record with a single string at the name a BIMI lookup asks for.
  void bimi_record(const std::string& name, const std::string& record) {
    net.dns.set_txt("default._bimi." + name, {{record}});
  }
};

// ---- BIMI -------------------------------------------------------------

// The HTTP client starts curl and the TLS library: it is built by the first
// request that needs it, once, and not with the state at start-up.
TEST(LogosClient, BuiltOnFirstUseOnly) {
  Runtime rt{1};
  int built = 0;
  // The factory counts its calls. The cache path does not exist because this test never touches
  // disk.
  Logos l("/nonexistent/logos",
          [&] {
            ++built;
            return net::http::Client::create(rt.executor(), {});
          },
          rt.executor(), {});
  // Building the Logos object alone must not call the factory.
  EXPECT_EQ(built, 0);
  auto first = l.http();
  auto again = l.http();
  // A second http() call reuses the first client: one build, same pointer.
  EXPECT_EQ(built, 1);
  EXPECT_EQ(first, again);
  ASSERT_NE(first, nullptr);
}

TEST_F(LogoTest, BimiLogoFromTheDomainsRecord) {
  bimi_record("brand.test", "v=BIMI1; l=https://cdn.test/brand.svg; a=");
  net.site("cdn.test", "/brand.svg", ok(test::svg_logo()));
  EXPECT_EQ(bimi("brand.test"), svg_url(test::svg_logo()));
  // The logo came from the domain's own record, so no other name is queried.
  EXPECT_EQ(net.dns.queries(), std::vector<std::string>{"default._bimi.brand.test"});
}

// missing.svg is never served, so the subdomain's fetch fails. The query order then shows the
// fallback to brand.test.
TEST_F(LogoTest, BimiTriesTheRegistrableDomainAfterTheSubdomain) {
  // The subdomain's record exists but its logo cannot be fetched.
  bimi_record("mail.brand.test", "v=BIMI1; l=https://cdn.test/missing.svg");
  bimi_record("brand.test", "v=BIMI1; l=https://cdn.test/brand.svg");
  net.site("cdn.test", "/brand.svg", ok(test::svg_logo()));
  EXPECT_EQ(bimi("mail.brand.test"), svg_url(test::svg_logo()));
  EXPECT_EQ(net.dns.queries(), (std::vector<std::string>{"default._bimi.mail.brand.test", "default._bimi.brand.test"}));
}

// Checked per case: TXT strings are joined before parsing; tags and version are read
// case-insensitively after leading spaces; only the first BIMI record counts even when its logo
// fails; other TXT records are skipped; http and a host-less https location give no logo.
TEST_F(LogoTest, BimiRecordChoice) {
  net.site("cdn.test", "/a.svg", ok(test::svg_logo()));
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> records;
    bool logo;
  } cases[] = {
      {"split across strings", {{"v=BIMI1; l=https://cdn.te", "st/a.svg"}}, true},
      {"leading space, capitals", {{"  V=Bimi1;L=https://cdn.test/a.svg"}}, true},
      {"first BIMI record only",
       {{"v=BIMI1; l=https://cdn.test/none.svg"}, {"v=BIMI1; l=https://cdn.test/a.svg"}},
       false},
      {"other TXT first", {{"google-site-verification=x"}, {"v=BIMI1; l=https://cdn.test/a.svg"}}, true},
      {"http location", {{"v=BIMI1; l=http://cdn.test/a.svg"}}, false},
      {"bare https", {{"v=BIMI1; l=https://"}}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the whole record set at the same name.
    net.dns.set_txt("default._bimi.brand.test", c.records);
    EXPECT_EQ(bimi("brand.test").has_value(), c.logo);
  }
}

// The answer mixes an A record with the TXT record; the A record is ignored and the TXT record
// still gives a logo.
TEST_F(LogoTest, BimiSkipsRecordsOfOtherTypes) {
  test::DnsAnswer a;
  a.records = {test::DnsRecord::a("192.0.2.1"), test::DnsRecord::txt({"v=BIMI1; l=https://cdn.test/a.svg"})};
  net.dns.set("default._bimi.brand.test", a);
  net.site("cdn.test", "/a.svg", ok(test::svg_logo()));
  EXPECT_TRUE(bimi("brand.test"));
}

// The case names put the limit at 32,768 bytes. `exact` is padded with spaces to kMaxBimiBytes and
// `over` is one byte past it.
TEST_F(LogoTest, BimiBodyRules) {
  std::string exact = test::svg_logo();
  exact.resize(kMaxBimiBytes, ' ');
  std::string over = exact + " ";
  HttpReply declared_over = ok(test::svg_logo());
  // The raw response declares Content-Length 32769, the size of `over`. This covers refusal by
  // declared length, separately from the counted and chunked cases.
  declared_over.raw = "HTTP/1.1 200 OK\r\nContent-Length: 32769\r\nConnection: close\r\n\r\n" + over;
  struct Case {
    const char* name;
    HttpReply reply;
    bool logo;
  } cases[] = {
      {"32,768 bytes pass", ok(exact), true},
      {"32,769 bytes do not", ok(over), false},
      {"32,769 bytes without a declared length", test::chunked(over, "image/svg+xml"), false},
      {"declared 32,769", declared_over, false},
      {"marker in capitals",
       ok("<!--<SVG-->" + std::string(2048, ' ') + R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"), true},
      {"marker after 2,048 bytes", ok("<!--" + std::string(2048, '-') + "--><svg/>"), false},
      {"html page", ok("<html><body>Not here</body></html>", "text/html"), false},
      {"404 with an svg body",
       [] {
         auto r = ok(test::svg_logo());
         r.status = 404;
         return r;
       }(),
       false},
      {"served as text/plain", ok(test::svg_logo(), "text/plain"), true},
  };
  // The record stays fixed; each case swaps the reply served at /logo.svg.
  bimi_record("brand.test", "v=BIMI1; l=https://cdn.test/logo.svg");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.site("cdn.test", "/logo.svg", c.reply);
    EXPECT_EQ(bimi("brand.test").has_value(), c.logo);
  }
}

TEST_F(LogoTest, ResolverThatCannotBeBuiltIsTriedAgainEachCall) {
  // The server list "not an address" makes resolver creation fail. Each call tries to build it
  // again, and no DNS query leaves.
  auto broken = net.logos(net.dir.path(), true, {"not an address"});
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(test::run_task(net.rt, bimi_logo(*broken, "brand.test")));
  EXPECT_EQ(broken->resolver_builds(), 2u);
  EXPECT_TRUE(net.dns.queries().empty());
  // A working resolver is built once and kept.
  for (int i = 0; i < 2; ++i) bimi("brand.test");
  // The fixture's working resolver is built once across both calls.
  EXPECT_EQ(logos->resolver_builds(), 1u);
}

// ---- web-site icons ---------------------------------------------------

TEST_F(LogoTest, SiteIconBestCandidateFirst) {
  // The apple-touch icon declares 180x180 and the plain icon 16x16. The larger one is fetched
  // first, and the small one is never requested.
  net.site("shop.test", "/",
           ok(R"(<link rel=icon href=/small.png sizes=16x16>
                                   <link rel="apple-touch-icon" sizes="180x180" href="/touch.png">)",
              "text/html"));
  net.site("shop.test", "/touch.png", ok(test::png_icon(), "image/png"));
  net.site("shop.test", "/small.png", ok(test::png_icon(100), "image/png"));
  EXPECT_EQ(icon("shop.test"), data_url("image/png", test::png_icon()));
  EXPECT_EQ(net.hits("shop.test", "/small.png"), 0u);
}

TEST_F(LogoTest, SiteIconFallsThroughUnusableCandidates) {
  // The candidates rank by declared size: 64, 48, 32, 24, then none. The http URL is never
  // requested, the data URL is passed over, /html.ico returns HTML under an icon type, and
  // /gone.png is not served. Only /real.gif remains.
  net.site("shop.test", "/",
           ok(R"(<link rel=icon href="http://shop.test/a.png" sizes=64x64>
                                   <link rel=icon href="data:image/png;base64,AAAA" sizes=48x48>
                                   <link rel=icon href="/html.ico" sizes=32x32>
                                   <link rel=icon href="/gone.png" sizes=24x24>
                                   <link rel=icon href="/real.gif">)",
              "text/html"));
  net.site("shop.test", "/html.ico", ok("<html>error</html>", "image/x-icon"));
  net.site("shop.test", "/real.gif", ok(kGif, "image/gif"));
  EXPECT_EQ(icon("shop.test"), data_url("image/gif", kGif));
  EXPECT_EQ(net.hits("shop.test", "/a.png"), 0u);  // http is never asked
}

TEST_F(LogoTest, SiteIconPageChoice) {
  // 404 on the bare name: the www page is used.
  net.site("www.shop.test", "/", ok("<link rel=icon href=/i.png>", "text/html"));
  net.site("www.shop.test", "/i.png", ok(test::png_icon(), "image/png"));
  EXPECT_EQ(icon("shop.test"), data_url("image/png", test::png_icon()));
  // A bare page without usable icons ends the search: www is not asked.
  net.site("plain.test", "/", ok("<html>no icons</html>", "text/html"));
  net.site("www.plain.test", "/", ok("<link rel=icon href=/i.png>", "text/html"));
  EXPECT_FALSE(icon("plain.test"));
  EXPECT_EQ(net.hits("www.plain.test"), 0u);
  EXPECT_EQ(net.hits("plain.test", "/favicon.ico"), 1u);
}

TEST_F(LogoTest, SiteIconResolvesAgainstTheFinalUrlAfterRedirects) {
  net.site("moved.test", "/", redirect("https://www.moved.test/en/"));
  net.site("www.moved.test", "/en/", ok("<html>nothing</html>", "text/html"));
  net.site("www.moved.test", "/favicon.ico", ok(kIco, "image/x-icon"));
  EXPECT_EQ(icon("moved.test"), data_url("image/x-icon", kIco));

  net.site("icons.test", "/", redirect("https://www.icons.test/a/b"));
  // The relative href "i.png" resolves against the final URL /a/b, giving /a/i.png.
  net.site("www.icons.test", "/a/b", ok("<link rel=icon href=i.png>", "text/html"));
  net.site("www.icons.test", "/a/i.png", ok(test::png_icon(), "image/png"));
  EXPECT_TRUE(icon("icons.test"));
}

TEST_F(LogoTest, SiteIconSizeLimit) {
  net.site("shop.test", "/", ok("<link rel=icon href=/exact.png><link rel=icon href=/over.png sizes=99>", "text/html"));
  // /over.png is sent chunked, so no length is known up front. It is requested once and refused
  // when its body passes kMaxIconBytes. The icon exactly at the limit is accepted.
  net.site("shop.test", "/over.png", test::chunked(test::png_icon(kMaxIconBytes + 1)));
  net.site("shop.test", "/exact.png", ok(test::png_icon(kMaxIconBytes), "image/png"));
  EXPECT_EQ(icon("shop.test"), data_url("image/png", test::png_icon(kMaxIconBytes)));
  EXPECT_EQ(net.hits("shop.test", "/over.png"), 1u);
}

TEST_F(LogoTest, SiteIconPageReadingStopsAtTheLimit) {
  // An icon link well after the first 512 KiB of the page is never seen
  // (the chunk that crosses the mark is kept whole, chunks are at most 16 KiB).
  std::string page = "<link rel=icon href=/early.png sizes=1>" + std::string(kPageReadLimit + 65536, ' ') +
                     "<link rel=icon href=/late.png sizes=999>";
  net.site("shop.test", "/", test::chunked(page, "text/html"));
  // late.png declares the larger size and would win if its link were read. The answer from
  // early.png shows the page was cut off.
  net.site("shop.test", "/late.png", ok(test::png_icon(70), "image/png"));
  net.site("shop.test", "/early.png", ok(test::png_icon(), "image/png"));
  EXPECT_EQ(icon("shop.test"), data_url("image/png", test::png_icon()));
}

TEST_F(LogoTest, SiteIconCandidatesAreCapped) {
  std::string page;
  // There are twenty icon links and none of them is served.
  for (int i = 0; i < 20; ++i) page += "<link rel=icon href=/c" + std::to_string(i) + ".png>";
  net.site("shop.test", "/", ok(page, "text/html"));
  EXPECT_FALSE(icon("shop.test"));
  size_t candidates = 0;
  for (int i = 0; i < 20; ++i) candidates += net.hits("shop.test", "/c" + std::to_string(i) + ".png");
  // Only kMaxIconCandidates of the links are requested. /favicon.ico is then tried once.
  EXPECT_EQ(candidates, kMaxIconCandidates);
  EXPECT_EQ(net.hits("shop.test", "/favicon.ico"), 1u);
}

// ---- safety -----------------------------------------------------------

TEST_F(LogoTest, RedirectsMustStayOnHttpsAndPublicAddresses) {
  // Each case redirects cdn.test/start.svg elsewhere. Every case must end without a logo and
  // without reaching the target.
  struct Case {
    const char* name;
    std::string location;
  } cases[] = {
      {"to plain http", "http://cdn.test/logo.svg"},
      {"to a loopback server not admitted", "https://blocked.test/logo.svg"},
      {"to a loopback address", "https://127.0.0.1:" + std::to_string(net.blocked_port()) + "/logo.svg"},
  };
  net.site("blocked.test", "/logo.svg", ok(test::svg_logo()));
  net.site("cdn.test", "/logo.svg", ok(test::svg_logo()));
  bimi_record("brand.test", "v=BIMI1; l=https://cdn.test/start.svg");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.site("cdn.test", "/start.svg", redirect(c.location));
    EXPECT_FALSE(bimi("brand.test"));
  }
  // Neither the blocked server nor the plain-http target at cdn.test/logo.svg is ever requested.
  EXPECT_EQ(net.hits("blocked.test"), 0u);
  EXPECT_EQ(net.hits("cdn.test", "/logo.svg"), 0u);
}

TEST_F(LogoTest, LoopbackIsRefusedWithoutTheTestOverride) {
  // Passing false leaves loopback refused. The separate "strict" directory keeps its cache apart
  // from the fixture's.
  auto strict = net.logos(net.dir.path() / "strict", false);
  bimi_record("brand.test", "v=BIMI1; l=https://cdn.test/logo.svg");
  net.site("cdn.test", "/logo.svg", ok(test::svg_logo()));
  EXPECT_FALSE(test::run_task(net.rt, bimi_logo(*strict, "brand.test")));
  // Zero total hits means the refusal happens before any request goes out.
  EXPECT_EQ(net.total_hits(), 0u);
  EXPECT_TRUE(bimi("brand.test"));  // the same record through the admitted server
}

// ---- sender_logo --------------------------------------------------------

TEST_F(LogoTest, InvalidDomains) {
  // The list covers a single label, a leading dot, a leading hyphen, an empty label, an
  // underscore, a space, non-ASCII bytes, an over-long name, an empty string and whitespace only.
  for (const std::string& d :
       std::vector<std::string>{"localhost", ".brand.test", "-brand.test", "a..b.test", "a_b.test", "a b.test",
                                "b\xc3\xa4r.test", std::string(250, 'a') + ".com", "", "   "}) {
    auto r = lookup(d);
    ASSERT_FALSE(r) << d;
    EXPECT_EQ(r.error().display(), "invalid domain");
  }
  // Rejection comes before any cache directory is created or memory entry made.
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(logos->memory.empty());
}

TEST_F(LogoTest, SearchStoresLogoOnDiskAndInMemory) {
  bimi_record("brand.test", "v=BIMI1; l=https://cdn.test/brand.svg");
  net.site("cdn.test", "/brand.svg", ok(test::svg_logo()));
  // Spaces are trimmed, the name is lowercased and trailing dots are dropped, so the cache file is
  // named brand.test.url.
  auto r = lookup("  Brand.TEST.. ");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, svg_url(test::svg_logo()));
  EXPECT_EQ(*platform::read_file(cache / "brand.test.url"), svg_url(test::svg_logo()));
  EXPECT_EQ(net.hits("brand.test"), 0u);  // BIMI answered: no web site asked
  // Memory answers every spelling of the domain without touching disk or network.
  fs::remove(cache / "brand.test.url");
  // The disk file was removed, so an unchanged hit count and no recreated file show the answer
  // came from memory.
  size_t before = net.total_hits();
  EXPECT_EQ(*lookup("brand.test."), svg_url(test::svg_logo()));
  EXPECT_EQ(net.total_hits(), before);
  EXPECT_FALSE(fs::exists(cache / "brand.test.url"));
}

TEST_F(LogoTest, NoBimiFallsBackToTheOrganisationsSite) {
  // With no BIMI record, the icon comes from brand.test's site, while the cache file keeps the
  // asked name.
  net.site("brand.test", "/", ok("<link rel=icon href=/i.png>", "text/html"));
  net.site("brand.test", "/i.png", ok(test::png_icon(), "image/png"));
  auto r = lookup("mail.brand.test");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, data_url("image/png", test::png_icon()));
  EXPECT_EQ(net.hits("mail.brand.test"), 0u);
  EXPECT_TRUE(fs::exists(cache / "mail.brand.test.url"));
}

TEST_F(LogoTest, UnreachableGivesNullAndAMissFile) {
  // A search that finds nothing is a success holding no logo, and it leaves an empty .miss file.
  auto r = lookup("nowhere.test");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(fs::file_size(cache / "nowhere.test.miss"), 0u);
  // Written through a temporary sibling and a rename: nothing else is left.
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(cache)) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"nowhere.test.miss"});
}

// Sets both access and modification times to `by` before now. A negative `by` dates the file in
// the future.
void age(const fs::path& p, std::chrono::seconds by) {
  auto t = std::chrono::system_clock::now() - by;
  timeval tv[2];
  tv[0].tv_sec = tv[1].tv_sec = std::chrono::system_clock::to_time_t(t);
  tv[0].tv_usec = tv[1].tv_usec = 0;
  // utimes takes two timevals: access time, then modification time.
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

// Creates the cache directory first, since no lookup may have made it yet.
void put(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Logos go stale at 30 days (2592000 s) and misses at 7 days (604800 s), while 29 and 6 days are
// fresh. A future date counts as stale. A stale logo beside a fresh miss gives no logo and no
// search. Stored text that is not UTF-8 or not an image data URL forces a search.
TEST_F(LogoTest, DiskFreshness) {
  const std::string stored = data_url("image/png", test::png_icon());
  using std::chrono::hours;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::optional<std::string> url;  // ".url" content
    seconds url_age{0};
    bool miss = false;
    seconds miss_age{0};
    bool searches;
    std::optional<std::string> answer;
  } cases[] = {
      {"fresh logo", stored, hours(24 * 29), false, {}, false, stored},
      {"logo at 30 days", stored, seconds(2592000), false, {}, true, std::nullopt},
      {"logo dated in the future", stored, -hours(1), false, {}, true, std::nullopt},
      {"fresh miss", std::nullopt, {}, true, hours(24 * 6), false, std::nullopt},
      {"miss at 7 days", std::nullopt, {}, true, seconds(604800), true, std::nullopt},
      {"logo not UTF-8 beside a fresh miss", "data:image/png;base64,\xff", hours(1), true, hours(1), true,
       std::nullopt},
      {"stale logo beside a fresh miss", stored, hours(24 * 31), true, hours(1), false, std::nullopt},
      {"stored text that is no image data URL", "javascript:alert(1)", hours(1), false, {}, true, std::nullopt},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own domain, because the fixture's Logos and its memory persist across
    // cases.
    std::string d = "site" + std::to_string(n++) + ".test";
    if (c.url) {
      put(cache / (d + ".url"), *c.url);
      age(cache / (d + ".url"), c.url_age);
    }
    if (c.miss) {
      put(cache / (d + ".miss"), "");
      age(cache / (d + ".miss"), c.miss_age);
    }
    auto r = lookup(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.answer);
    // A search is seen as one BIMI query plus one request to the site root.
    EXPECT_EQ(net.dns.count("default._bimi." + d), c.searches ? 1u : 0u);
    EXPECT_EQ(net.hits(d, "/"), c.searches ? 1u : 0u);
    if (c.searches) {
      // The search found nothing: the miss file is (re)written now.
      EXPECT_LT(std::chrono::system_clock::now() -
                    std::chrono::file_clock::to_sys(fs::last_write_time(cache / (d + ".miss"))),
                std::chrono::minutes(5));
    }
  }
}

// A fresh disk answer is returned as it stands: same modification time, no miss file and no
// network.
TEST_F(LogoTest, FreshDiskLogoWritesNothing) {
  const std::string stored = data_url("image/png", test::png_icon());
  put(cache / "brand.test.url", stored);
  age(cache / "brand.test.url", std::chrono::hours(1));
  auto before = fs::last_write_time(cache / "brand.test.url");
  EXPECT_EQ(*lookup("brand.test"), stored);
  EXPECT_EQ(fs::last_write_time(cache / "brand.test.url"), before);
  EXPECT_FALSE(fs::exists(cache / "brand.test.miss"));
  EXPECT_EQ(net.total_hits(), 0u);
}

TEST_F(LogoTest, WebmailAsksOnlyBimiAndStoresNothingOnDisk) {
  // Only the BIMI record is asked for these webmail domains. yahoo.co.uk's icon page is never
  // fetched.
  bimi_record("gmail.com", "v=BIMI1; l=https://cdn.test/g.svg");
  net.site("cdn.test", "/g.svg", ok(test::svg_logo()));
  net.site("yahoo.co.uk", "/", ok("<link rel=icon href=/i.png>", "text/html"));
  EXPECT_EQ(*lookup("gmail.com"), svg_url(test::svg_logo()));
  EXPECT_EQ(*lookup("yahoo.co.uk"), std::nullopt);
  EXPECT_EQ(net.hits("yahoo.co.uk"), 0u);
  EXPECT_EQ(net.hits("gmail.com"), 0u);
  // Neither answer reaches disk, so not even the cache directory exists. Both, including the empty
  // one, are kept in memory.
  EXPECT_FALSE(fs::exists(cache));
  // Both are remembered in memory.
  EXPECT_EQ(logos->memory.size(), 2u);
}

TEST_F(LogoTest, ConcurrentLookupsOfOneDomainShareOneSearch) {
  bimi_record("brand.test", "v=BIMI1; l=https://cdn.test/slow.svg");
  auto slow = ok(test::svg_logo());
  // The 300 ms delay keeps the first search open while the other seven lookups start.
  slow.delay = std::chrono::milliseconds(300);
  net.site("cdn.test", "/slow.svg", slow);
  std::vector<std::promise<std::optional<std::string>>> answers(8);
  for (auto& p : answers)
    asio::co_spawn(
        net.rt.executor(),
        [this, &p]() -> Task<void> {
          auto r = co_await sender_logo_task(logos, "brand.test");
          // Errors become the string "error" so they fail the comparison below.
          p.set_value(r ? *r : std::optional<std::string>("error"));
        },
        asio::detached);
  for (auto& p : answers) EXPECT_EQ(p.get_future().get(), svg_url(test::svg_logo()));
  // All eight share one fetch and one DNS query. The searches table is empty again once they
  // finish.
  EXPECT_EQ(net.hits("cdn.test", "/slow.svg"), 1u);
  EXPECT_EQ(net.dns.count("default._bimi.brand.test"), 1u);
  EXPECT_TRUE(logos->searches.empty());
}

}  // namespace
}  // namespace qv::logos

namespace qv::logos {
namespace {

TEST(SenderLogoCommand, AnswersDataUrlNullOrInvalidDomain) {
  test::LogoNet net;
  auto app = std::make_shared<test::TestApp>();
  // The command reaches Logos through the app's managed state, with its cache under the app root.
  app->states().manage(net.logos(app->root() / "cache"));
  net.dns.set_txt("default._bimi.brand.test", {{"v=BIMI1; l=https://cdn.test/b.svg"}});
  // The reply sets only the body, with no Content-Type header, and the logo is still accepted.
  net.site("cdn.test", "/b.svg", [] {
    test::HttpReply r;
    r.body = test::svg_logo();
    return r;
  }());
  auto found = test::call(app, "sender_logo", json::Value{{"domain", "brand.test"}});
  ASSERT_TRUE(found.ok);
  auto drawn = test::run_task(net.rt, logo_data_url(QV_LOGO_DRAWER, test::svg_logo()));
  ASSERT_TRUE(drawn);
  EXPECT_EQ(found.value, json::Value(*drawn));
  auto none = test::call(app, "sender_logo", json::Value{{"domain", "nothing.test"}});
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());
  // The single-label "nodot" fails as a command error whose value is the message "invalid domain".
  auto bad = test::call(app, "sender_logo", json::Value{{"domain", "nodot"}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, json::Value("invalid domain"));
  test::wait_sole_owner(app);
}

}  // namespace
}  // namespace qv::logos
