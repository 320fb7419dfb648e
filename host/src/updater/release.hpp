// The release manifest at the update address (the updater's published JSON
// form) and how its version compares with the running one.
//
//   {"version": "0.1.84", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
//
// A manifest without "platforms" carries "url" and "signature" at the top.
// The signature is the minisign signature file's text or its Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.hpp"
#include "base/util/expected.hpp"
#include "base/util/semver.hpp"

namespace qv::updater {

// (clang-tidy 14 takes the implicit members of a record holding a json::Value
// for ones that may throw.)
struct Release {  // NOLINT(bugprone-exception-escape)
  SemVer version;
  std::string notes;                // "" when the manifest has none
  std::optional<std::string> date;  // "pub_date"
  std::string url;                  // the package for this platform
  std::string signature;
  json::Value raw;  // the manifest as it came
};

// "linux-x86_64", "linux-aarch64": the manifest's key for this build.
std::string platform_key();

// The file name a release's package is published and signed under, less
// its extension: "quorvane-0.1.84-linux-x86_64".
std::string package_name(const SemVer& version, std::string_view platform);

// Whether a signature's trusted comment names the package of `version` for
// `platform`: one of its words (minisign writes
// "timestamp:…<TAB>file:quorvane-0.1.84-linux-x86_64<TAB>hashed"), less
// a "file:" in front, is that name, alone or followed by an extension.
bool names_package(std::string_view trusted_comment, const SemVer& version, std::string_view platform);

Expected<Release, std::string> parse_release(std::string_view manifest_text);

// Semantic-version precedence: <0, 0 or >0. Build metadata does not count;
// a pre-release ranks below its release.
int compare_versions(const SemVer& a, const SemVer& b);

}  // namespace qv::updater
