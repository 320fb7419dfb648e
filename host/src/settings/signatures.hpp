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
#include "base/json/json.hpp"

namespace qv::signatures {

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

// The form of signatures.json, which the interface exchanges as it is. Keys
// in the order signatures, accountDefaults, placeAboveQuote, matchFont; each
// signature id, name, html.
json::Value to_json(const SignatureSettings& s);
// Missing keys take their defaults, unknown keys are skipped; a wrong type
// or a signature without one of its three keys fails the whole record.
Expected<SignatureSettings, std::string> read_signature_settings(const json::Value& v);

Result<std::filesystem::path> signatures_path(const AppHandle& app);
// A missing, unreadable or invalid file reads as the defaults.
Result<SignatureSettings> load_signatures(const AppHandle& app);
// Pretty JSON written to signatures.json.tmp, then renamed over the file.
Result<void> save_signatures(const AppHandle& app, const SignatureSettings& s);

}  // namespace qv::signatures
