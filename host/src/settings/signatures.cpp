/*
 * Reads signatures.json into SignatureSettings, taking each record either as an object keyed by
 * field name or as a positional array, and loads and saves the file through the settings-file
 * helpers. read_field maps positions 0 to 3 onto the four settings members and serves both forms,
 * the object form finding the position through kFields, so kFields and read_field's cases must
 * keep the same order. An error in any field or any signature fails the whole read.
 */
#include "settings/signatures.hpp"

#include "settings/settings_file.hpp"

namespace qv::settings {
namespace {

using Err = std::string;

// out is assigned only on success; on failure it keeps its earlier value.
Expected<void, Err> read_text(const json::Value& v, std::string& out) {
  auto t = json::read<std::string>(v);
  if (!t) return unexpected(std::move(t).error());
  out = std::move(t).value();
  return {};
}

Expected<void, Err> read_bool(const json::Value& v, bool& out) {
  auto b = json::read<bool>(v);
  if (!b) return unexpected(std::move(b).error());
  out = *b;
  return {};
}

std::string too_long(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

// The object form needs all three keys and skips others; the array form needs exactly three
// strings.
Expected<Signature, Err> read_signature(const json::Value& v) {
  Signature s;
  if (v.is_object()) {
    bool id = false, name = false, html = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& k = it.key();
      std::string* field = nullptr;
      if (k == "id")
        field = &s.id, id = true;
      else if (k == "name")
        field = &s.name, name = true;
      else if (k == "html")
        field = &s.html, html = true;
      if (!field) continue;
      auto r = read_text(it.value(), *field);
      if (!r) return unexpected(std::move(r).error());
    }
    if (!id) return unexpected(Err(json::missing_field("id")));
    if (!name) return unexpected(Err(json::missing_field("name")));
    if (!html) return unexpected(Err(json::missing_field("html")));
    return s;
  }
  if (v.is_array()) {
    std::string* fields[] = {&s.id, &s.name, &s.html};
    for (std::size_t i = 0; i < 3; ++i) {
      // A short array reports how many it had: ["a", "b"] fails with "invalid length 2".
      if (i >= v.size())
        return unexpected("invalid length " + std::to_string(i) + ", expected struct Signature with 3 elements");
      auto r = read_text(v[i], *fields[i]);
      if (!r) return unexpected(std::move(r).error());
    }
    // The length is checked only after the first three read, so a wrong type among them is
    // reported before an overlong array.
    if (v.size() > 3) return unexpected(too_long(v.size()));
    return s;
  }
  return unexpected(json::invalid_type(v, "struct Signature"));
}

// The list is cleared first; on a failed item the partly filled list is dropped along with the
// failed record.
Expected<void, Err> read_signature_list(const json::Value& v, std::vector<Signature>& out) {
  if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
  out.clear();
  for (const auto& item : v) {
    auto s = read_signature(item);
    if (!s) return unexpected(std::move(s).error());
    out.push_back(std::move(s).value());
  }
  return {};
}

// Each key is paired with its string value in the object's iteration order; any non-string value
// fails the whole map.
Expected<void, Err> read_defaults(const json::Value& v, std::vector<std::pair<std::string, std::string>>& out) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "a map"));
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string value;
    auto r = read_text(it.value(), value);
    if (!r) return unexpected(std::move(r).error());
    out.emplace_back(it.key(), std::move(value));
  }
  return {};
}

Expected<void, Err> read_field(SignatureSettings& s, std::size_t i, const json::Value& v) {
  switch (i) {
    case 0:
      return read_signature_list(v, s.signatures);
    case 1:
      return read_defaults(v, s.account_defaults);
    case 2:
      return read_bool(v, s.place_above_quote);
    // Only index 3 reaches here: the object loop stops at 4 and arrays longer than 4 are refused.
    default:
      return read_bool(v, s.match_font);
  }
}

// Name i is read by read_field case i.
constexpr const char* kFields[] = {"signatures", "accountDefaults", "placeAboveQuote", "matchFont"};

}  // namespace

Expected<SignatureSettings, std::string> read_signature_settings(const json::Value& v) {
  SignatureSettings s;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Unknown keys match no name and are skipped; a missing key leaves its member at the
      // default.
      for (std::size_t i = 0; i < 4; ++i) {
        if (it.key() != kFields[i]) continue;
        auto r = read_field(s, i, it.value());
        if (!r) return unexpected(std::move(r).error());
      }
    }
    return s;
  }
  if (v.is_array()) {
    // Shorter arrays fill the leading members only: [[], {}] sets the list and the defaults map
    // and leaves both flags at their defaults.
    if (v.size() > 4) return unexpected(too_long(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto r = read_field(s, i, v[i]);
      if (!r) return unexpected(std::move(r).error());
    }
    return s;
  }
  return unexpected(json::invalid_type(v, "struct SignatureSettings"));
}

Result<std::filesystem::path> signatures_path(const AppHandle& app) {
  return settings_file_path(app, "signatures.json");
}

Result<SignatureSettings> load_signatures(const AppHandle& app) {
  QV_TRY(auto path, signatures_path(app));
  // Anything wrong gives the defaults for the whole library.
  return read_settings_record<SignatureSettings>(path, read_signature_settings);
}

Result<void> save_signatures(const AppHandle& app, const SignatureSettings& s) {
  QV_TRY(auto path, signatures_path(app));
  // A file that does not read back as SignatureSettings is set aside before this save replaces it.
  return save_settings_file(path, json::to_value(s), reads_as(read_signature_settings));
}

}  // namespace qv::settings
