/*
 * Reads the update manifest into a Release, choosing the entry for this build's platform when the
 * manifest lists platforms. It ranks semantic versions, pre-release identifiers included, for the
 * newer-than-running test, and checks whether a signed trusted comment names the expected package
 * file.
 */
#include "updater/release.hpp"

#include <cstdlib>

namespace qv::updater {

namespace {

// Empty both when the key is absent and when its value is not a string, so callers cannot tell the
// two apart.
std::string text_field(const json::Value& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only ASCII digits count; an empty identifier is not numeric.
bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One dot-separated pre-release identifier against another.
int compare_identifier(std::string_view a, std::string_view b) {
  bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Numeric identifiers compare by length first, then digit by digit, so "9" ranks below "10"
    // though it sorts higher as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank lower
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Picked at compile time from the target architecture's predefined macros.
std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::string package_name(const SemVer& version, std::string_view platform) {
  return "quorvane-" + version.text() + "-" + std::string(platform);
}

bool names_package(std::string_view comment, const SemVer& version, std::string_view platform) {
  const std::string name = package_name(version, platform);
  constexpr std::string_view kSpace = " \t";
  constexpr std::string_view kFile = "file:";
  while (!comment.empty()) {
    const size_t start = comment.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    std::string_view word = comment.substr(0, comment.find_first_of(kSpace));
    comment.remove_prefix(word.size());
    if (word.substr(0, kFile.size()) == kFile) word.remove_prefix(kFile.size());
    // The character after the name must be a dot or nothing: "quorvane-0.1.84-linux-x86_64.tar.gz"
    // matches, "quorvane-0.1.84-linux-x86_64-debug" does not.
    if (word.substr(0, name.size()) == name && (word.size() == name.size() || word[name.size()] == '.')) return true;
  }
  return false;
}

int compare_versions(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // With a pre-release on one side only, that side ranks lower: 1.0.0-alpha is below 1.0.0.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  std::string_view pa = a.pre, pb = b.pre;
  for (;;) {
    size_t da = pa.find('.'), db = pb.find('.');
    int c = compare_identifier(pa.substr(0, da), pb.substr(0, db));
    if (c != 0) return c;
    // When one list runs out with all identifiers so far equal, the shorter ranks lower: "alpha"
    // is below "alpha.1".
    if (da == std::string_view::npos || db == std::string_view::npos)
      return da == db ? 0 : da == std::string_view::npos ? -1 : 1;
    pa.remove_prefix(da + 1);
    pb.remove_prefix(db + 1);
  }
}

Expected<Release, std::string> parse_release(std::string_view manifest_text) {
  auto doc = json::parse(manifest_text);
  if (!doc) return unexpected("the update manifest is not valid JSON: " + doc.error());
  if (!doc->is_object()) return unexpected(std::string("the update manifest is not a JSON object"));
  Release r;
  std::string version = text_field(*doc, "version");
  std::string_view v = version;
  // A leading "v" is dropped, so "v0.1.84" parses as 0.1.84; `v` points into `version`, which
  // outlives the parse.
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  auto parsed = parse_semver(v);
  if (!parsed) return unexpected("the update manifest has " + parsed.error());
  r.version = *parsed;
  r.notes = text_field(*doc, "notes");
  if (auto d = text_field(*doc, "pub_date"); !d.empty()) r.date = d;

  const json::Value* target = &*doc;
  // With "platforms" present, a missing or non-object entry for this platform is an error rather
  // than a fall-back to the top-level fields.
  if (auto p = doc->find("platforms"); p != doc->end()) {
    if (!p->is_object()) return unexpected(std::string("the update manifest's platforms are not an object"));
    auto it = p->find(platform_key());
    if (it == p->end() || !it->is_object())
      return unexpected("the update manifest has no package for " + platform_key());
    target = &*it;
  }
  r.url = text_field(*target, "url");
  r.signature = text_field(*target, "signature");
  if (r.url.empty()) return unexpected(std::string("the update manifest names no package address"));
  if (r.signature.empty()) return unexpected(std::string("the update manifest carries no signature"));
  // Moved only after url and signature are read, since `target` points into the document.
  r.raw = std::move(*doc);
  return r;
}

}  // namespace qv::updater
