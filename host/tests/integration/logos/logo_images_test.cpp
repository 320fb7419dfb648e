// What a logo's picture reaches the page as: ordinary logos beside hostile
// ones, served as a BIMI logo, as a site's icon, or read from the disk
// cache that an earlier version filled. Nothing reaches the page as SVG, and
// no picture declares a size the page's decoder would spend without bound.
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/util/base64.hpp"
#include "logos/image_data.hpp"
#include "platform/files.hpp"
#include "support/logo_net.hpp"

namespace qv::logos {
namespace {
namespace fs = std::filesystem;
using test::HttpReply;

HttpReply ok(std::string body, std::string type) {
  HttpReply r;
  r.headers = {{"Content-Type", std::move(type)}};
  r.body = std::move(body);
  return r;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }

// A PNG's signature and header chunk declaring width x height, then filler.
std::string png(uint32_t width, uint32_t height, size_t filler = 64) {
  return "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5) +
         be32(0) + std::string(filler, '\0');
}

// ---- ordinary logos ---------------------------------------------------

const std::string kSvgHead = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )";

// A BIMI-style logo: a square with a title, in the Tiny profile.
const std::string kBimiSquare = kSvgHead + R"(version="1.2" baseProfile="tiny-ps" viewBox="0 0 100 100">)" +
                                R"(<title>Brand</title><rect width="100" height="100" fill="#c03"/>)" +
                                R"(<circle cx="50" cy="50" r="30" fill="#fff"/></svg>)";

// A site icon that draws one shape a few times.
const std::string kFewUses = kSvgHead + R"(viewBox="0 0 64 64"><defs><circle id="dot" r="6" fill="#06c"/></defs>)" +
                             R"(<use xlink:href="#dot" x="16" y="16"/><use href="#dot" x="48" y="16"/>)" +
                             R"(<use xlink:href="#dot" x="16" y="48"/><use xlink:href="#dot" x="48" y="48"/></svg>)";

// ---- hostile logos ----------------------------------------------------

// Seven levels of ten <use> of the level below: ten million shapes drawn
// from about 2 KB.
std::string nested_uses() {
  std::string s = kSvgHead + R"(viewBox="0 0 100 100"><defs><rect id="l0" width="1" height="1"/>)";
  for (int level = 1; level <= 7; ++level) {
    s += "<g id=\"l" + std::to_string(level) + "\">";
    for (int i = 0; i < 10; ++i) s += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
    s += "</g>";
  }
  return s + R"(</defs><use xlink:href="#l7"/></svg>)";
}

// Entities of ten of the one before: a 0.6 KB file that a parser expands
// into a billion shapes. Four levels stay below the XML parser's own guard.
std::string entity_expansion(int levels) {
  std::string s = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY e0 "<rect width='1' height='1'/>">)";
  for (int i = 1; i <= levels; ++i) {
    s += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) s += "&e" + std::to_string(i - 1) + ";";
    s += "\">";
  }
  return s + "]>" + kSvgHead + "viewBox=\"0 0 10 10\">&e" + std::to_string(levels) + ";</svg>";
}

// A 0.2 KB filter whose work per pixel has no bound: only the time limit
// ends its drawing.
const std::string kEndlessFilter =
    kSvgHead + R"(viewBox="0 0 100 100"><filter id="f"><feTurbulence baseFrequency="0.05" numOctaves="1000000"/>)" +
    R"x(</filter><rect width="100" height="100" filter="url(#f)"/></svg>)x";

std::string huge_gif() {
  return std::string("GIF89a") + le16(1) + le16(1) + std::string("\0\0\0", 3) + "\x2c" + le16(0) + le16(0) +
         le16(30000) + le16(30000) + std::string("\0\x02\x02\x4c\x01\0\x3b", 7);
}
std::string huge_jpeg() {
  return std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20) +
         std::string("\xff\xc0\0\x11\x08\x75\x30\x75\x30\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 19) +
         std::string("\xff\xd9", 2);
}
std::string ico_holding(const std::string& inner) {
  return std::string("\0\0\x01\0\x01\0", 6) + std::string("\0\0\0\0\x01\0\x20\0", 8) + le32(inner.size()) + le32(22) +
         inner;
}
std::string huge_webp() {
  std::string body =
      "VP8X" + le32(10) + std::string(4, '\0') + le32(16000 - 1).substr(0, 3) + le32(16000 - 1).substr(0, 3);
  return "RIFF" + le32(4 + body.size()) + "WEBP" + body;
}

// ---- what reached the page --------------------------------------------

struct Seen {
  std::string type;  // "none" when no logo
  uint32_t width = 0, height = 0;
};

Seen seen(const std::optional<std::string>& url) {
  if (!url) return {"none"};
  auto comma = url->find(";base64,");
  if (url->compare(0, 5, "data:") != 0 || comma == std::string::npos) return {"not a data URL"};
  Seen s{url->substr(5, comma - 5)};
  auto bytes = base64_decode_strict(std::string_view(*url).substr(comma + 8));
  if (s.type == "image/png" && bytes && bytes->size() >= 24) {
    auto at = [&](size_t i) { return uint32_t(uint8_t((*bytes)[i])); };
    s.width = (at(16) << 24) | (at(17) << 16) | (at(18) << 8) | at(19);
    s.height = (at(20) << 24) | (at(21) << 16) | (at(22) << 8) | at(23);
  }
  return s;
}

void put(const fs::path& p, const std::string& s, std::chrono::hours age) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
  timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

TEST(LogoImages, OnlyPicturesOfBoundedCostReachThePage) {
  enum class From { Bimi, SiteIcon, OldCache };
  struct Case {
    const char* name;
    From from;
    std::string bytes;
    // "image/png" 128 x 128: drawn by the host; a raster type: as served.
    Seen expected;
  } cases[] = {
      {"BIMI square", From::Bimi, kBimiSquare, {"image/png", 128, 128}},
      {"icon with a few <use>", From::SiteIcon, kFewUses, {"image/png", 128, 128}},
      {"PNG icon", From::SiteIcon, png(180, 180), {"image/png", 180, 180}},
      {"SVG cached by an earlier version", From::OldCache, kBimiSquare, {"image/png", 128, 128}},
      {"PNG cached by an earlier version", From::OldCache, png(32, 32), {"image/png", 32, 32}},
      {"nested <use> fan-out (BIMI)", From::Bimi, nested_uses(), {"none"}},
      {"nested <use> fan-out (icon)", From::SiteIcon, nested_uses(), {"none"}},
      {"entity expansion (BIMI)", From::Bimi, entity_expansion(9), {"none"}},
      {"entity expansion under the parser's guard", From::SiteIcon, entity_expansion(4), {"none"}},
      {"filter without bound", From::SiteIcon, kEndlessFilter, {"none"}},
      {"PNG declaring 30000 x 30000", From::SiteIcon, png(30000, 30000), {"none"}},
      {"GIF with a 30000 x 30000 frame", From::SiteIcon, huge_gif(), {"none"}},
      {"JPEG declaring 30000 x 30000", From::SiteIcon, huge_jpeg(), {"none"}},
      {"icon file holding a 30000 x 30000 PNG", From::SiteIcon, ico_holding(png(30000, 30000)), {"none"}},
      {"WebP canvas of 16000 x 16000", From::SiteIcon, huge_webp(), {"none"}},
      {"nested <use> cached by an earlier version", From::OldCache, nested_uses(), {"none"}},
      {"huge PNG cached by an earlier version", From::OldCache, png(30000, 30000), {"none"}},
      {"entity expansion cached by an earlier version", From::OldCache, entity_expansion(4), {"none"}},
  };
  test::LogoNet net;
  auto logos = net.logos(net.dir.path());
  fs::path cache = net.dir.path() / "logos";
  // The drawer of a second start, which notes that it was started.
  fs::path asked = net.dir.path() / "drawer-asked";
  fs::path counting = net.dir.path() / "counting-drawer";
  std::ofstream(counting) << "#!/bin/sh\n: > '" << asked.string() << "'\nexec '" << logos->drawer.string()
                          << "' \"$@\"\n";
  fs::permissions(counting, fs::perms::owner_all);
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string i = std::to_string(n++);
    std::string domain = "site" + i + ".test";
    auto type = sniff_image_type(c.bytes);
    ASSERT_TRUE(type);
    switch (c.from) {
      case From::Bimi:
        net.dns.set_txt("default._bimi." + domain, {{"v=BIMI1; l=https://cdn.test/" + i + ".svg"}});
        net.site("cdn.test", "/" + i + ".svg", ok(c.bytes, "image/svg+xml"));
        break;
      case From::SiteIcon:
        net.site(domain, "/", ok("<link rel=icon href=/logo>", "text/html"));
        net.site(domain, "/logo", ok(c.bytes, *type));
        break;
      case From::OldCache:
        put(cache / (domain + ".url"), data_url(*type, c.bytes), std::chrono::hours(24));
        break;
    }
    size_t hits = net.total_hits();
    auto r = test::run_task(net.rt, sender_logo_task(logos, domain));
    ASSERT_TRUE(r);
    Seen s = seen(*r);
    EXPECT_EQ(s.type, c.expected.type);
    EXPECT_EQ(s.width, c.expected.width);
    EXPECT_EQ(s.height, c.expected.height);
    if (c.from == From::OldCache) {
      // What the next start reads: the picture with the date the logo was
      // found, or a known miss.
      EXPECT_EQ(net.total_hits(), hits);
      if (*r) {
        EXPECT_EQ(*platform::read_file(cache / (domain + ".url")), **r);
        auto age = std::chrono::system_clock::now() -
                   std::chrono::file_clock::to_sys(fs::last_write_time(cache / (domain + ".url")));
        EXPECT_GT(age, std::chrono::hours(23));
      } else {
        EXPECT_TRUE(fs::exists(cache / (domain + ".miss")));
      }
      // The next start: the same answer, and the drawer is not asked again.
      fs::remove(asked);
      auto next = net.logos(net.dir.path());
      next->drawer = counting;
      auto again = test::run_task(net.rt, sender_logo_task(next, domain));
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *r);
      EXPECT_FALSE(fs::exists(asked)) << "the drawer was asked again at the next start";
      EXPECT_EQ(net.total_hits(), hits);
    }
  }
}

}  // namespace
}  // namespace qv::logos
