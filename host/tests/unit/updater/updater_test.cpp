// Minisign signatures against a fixed key pair (made with minisign), the
// manifest reader, version precedence, the replace step and channel ids.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/commands/updater.hpp"
#include "base/util/base64.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"

namespace qv::updater {
namespace {

using Kind = MinisignError::Kind;

const std::string kPub = R"(untrusted comment: minisign public key BFD8B289237FC0DF
RWTfwH8jibLYvwZ1Zx96PQZOdok0eTe6RtpbRcpM6qg/6xouxJ4J0uG+
)";
// Of "package bytes", prehashed (minisign's default) and in the legacy form.
const std::string kSig = R"(untrusted comment: signature from minisign secret key
RUTfwH8jibLYv/k3EdgqYcLnn5advlhgzdmAN6+wacywB1teLPJrYwl1JsMFigyBr2ecfpKrBVjhG/DQYBLyhP/M9i/kTD8bGgw=
trusted comment: timestamp:1 file:pkg
DdnUkKlsHL+yTMIx1wlzvHbGH0r8Zt4L0/WQfuKOFHOPSlZiugfFl97wJHPzXgMGpIgGXFTSVpTpeHbALst4Cg==
)";
const std::string kLegacySig = R"(untrusted comment: signature from minisign secret key
RWTfwH8jibLYv+ckYugs23b50uPQrTfbofH9DQaNv/zCY7s4jwMHOU4DDhF0jR5Mzi3qvOLkFEbFRWH47Dn6P10cpfc9s/R+CAg=
trusted comment: timestamp:1797206517	file:pkg
bIia9IWB8Yz48bJa5xfUZhcNAdaUdMoNvfV8j1MQO+AaYcFmhmJktrGoAOWPBeKGV/qlfmk1FKNFdpFR+IrqBQ==
)";

std::optional<Kind> outcome(const std::string& pub, const std::string& sig, std::string_view data) {
  auto k = parse_public_key(pub);
  if (!k) return k.error().kind;
  auto s = parse_signature(sig);
  if (!s) return s.error().kind;
  auto r = verify(*k, *s, data);
  if (!r) return r.error().kind;
  return std::nullopt;
}

std::string replace(std::string s, std::string_view from, std::string_view to) {
  auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(Minisign, VerifiesAndRefusesAsTheFileSays) {
  const std::string key_line = kPub.substr(kPub.find('\n') + 1, 56);
  const std::string other_key = "untrusted comment: x\nRWQAAAAAAAAAAAZ1Zx96PQZOdok0eTe6RtpbRcpM6qg/6xouxJ4J0uG+\n";
  struct Case {
    const char* name;
    std::string pub, sig, data;
    std::optional<Kind> want;
  } cases[] = {
      {"prehashed", kPub, kSig, "package bytes", std::nullopt},
      {"legacy", kPub, kLegacySig, "package bytes", std::nullopt},
      {"key as Base64 of its file", base64_encode(kPub), kSig, "package bytes", std::nullopt},
      {"key line alone", key_line, kSig, "package bytes", std::nullopt},
      {"signature as Base64 of its file", kPub, base64_encode(kSig), "package bytes", std::nullopt},
      {"altered data", kPub, kSig, "package bytez", Kind::BadSignature},
      {"truncated data", kPub, kSig, "package", Kind::BadSignature},
      {"altered trusted comment", kPub, replace(kSig, "timestamp:1", "timestamp:2"), "package bytes",
       Kind::BadTrustedComment},
      {"another key", other_key, kSig, "package bytes", Kind::KeyMismatch},
      {"no signature", kPub, "", "package bytes", Kind::Structure},
      {"signature line not base64", kPub, replace(kSig, "RUT", "R*T"), "package bytes", Kind::Encoding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.pub, c.sig, c.data), c.want);
  }
}

TEST(Release, VersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"0.1.84", "0.1.83", 1},
      {"0.1.83", "0.1.83", 0},
      {"0.1.9", "0.1.83", -1},
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.11", "1.0.0-beta.2", 1},
      {"1.0.0+build.5", "1.0.0+build.1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_versions(*a, *b), c.want);
    EXPECT_EQ(compare_versions(*b, *a), -c.want);
  }
}

TEST(Release, ManifestForms) {
  const std::string platform = platform_key();
  auto r = parse_release(R"({"version":"v0.2.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
      "platforms":{")" + platform +
                         R"(":{"url":"https://u.test/p","signature":"sig"}}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version.text(), "0.2.0");
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(r->url, "https://u.test/p");

  struct Case {
    std::string text;
    const char* error;
  } bad[] = {
      {"not json", "not valid JSON"},
      {R"({"version":"0.2","url":"https://u/p","signature":"s"})", "invalid version"},
      {R"({"version":"0.2.0","platforms":{"other-os":{"url":"https://u/p","signature":"s"}}})", "no package for"},
      {R"({"version":"0.2.0","url":"https://u/p"})", "no signature"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    auto e = parse_release(c.text);
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().find(c.error), std::string::npos) << e.error();
  }
}

}  // namespace
}  // namespace qv::updater

namespace qv::updater {
namespace {

TEST(Install, NewFileGetsExecutableBitsAndAFailureLeavesNothing) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("qv-install-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto r = replace_file_atomically(dir / "fresh", "new");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  // A folder that is not there: an error, and no file appears anywhere.
  auto missing = replace_file_atomically(dir / "no-such-folder" / "target", "new");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot write the update"), std::string::npos) << missing.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(UpdaterChannel, EventNames) {
  EXPECT_EQ(commands::channel_event(json::Value("updater-channel-1-2")), "updater-channel-1-2");
  EXPECT_EQ(commands::channel_event(json::Value(7)), "__channel__:7");
  EXPECT_EQ(commands::channel_event(json::Value{{"id", 3}}), "__channel__:3");
  EXPECT_EQ(commands::channel_event(json::Value("")), std::nullopt);
  EXPECT_EQ(commands::channel_event(json::Value(-1)), std::nullopt);
}

}  // namespace
}  // namespace qv::updater
