// The signature library: signatures.json in the configuration folder, read
// whole on every request and replaced whole on every save. The host never
// interprets its content.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "base/json/describe.hpp"
#include "base/json/json.hpp"

namespace qv::settings {

struct Signature {
  std::string id;
  std::string name;
  std::string html;
  bool operator==(const Signature&) const = default;
};

struct SignatureSettings {
  std::vector<Signature> signatures;
  // Account id → signature id, in the order given.
  std::vector<std::pair<std::string, std::string>> account_defaults;
  bool place_above_quote = true;
  bool match_font = false;
  bool operator==(const SignatureSettings&) const = default;
};

// The form of signatures.json, which the interface exchanges as it is.
constexpr std::string_view record_name(const Signature&) { return "Signature"; }
template <class W>
void describe(const Signature& s, W& w) {
  w.member("id", s.id);
  w.member("name", s.name);
  w.member("html", s.html);
}
constexpr std::string_view record_name(const SignatureSettings&) { return "SignatureSettings"; }
template <class W>
void describe(const SignatureSettings& s, W& w) {
  w.member("signatures", s.signatures);
  w.member("accountDefaults", s.account_defaults);
  w.member("placeAboveQuote", s.place_above_quote);
  w.member("matchFont", s.match_font);
}
// Missing keys take their defaults, unknown keys are skipped; a wrong type
// or a signature without one of its three keys fails the whole record.
Expected<SignatureSettings, std::string> read_signature_settings(const json::Value& v);

Result<std::filesystem::path> signatures_path(const AppHandle& app);
// A missing, unreadable or invalid file reads as the defaults.
Result<SignatureSettings> load_signatures(const AppHandle& app);
// Pretty JSON written to a temporary sibling, then renamed over the file.
Result<void> save_signatures(const AppHandle& app, const SignatureSettings& s);

}  // namespace qv::settings
