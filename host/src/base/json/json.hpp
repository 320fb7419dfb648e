// Strict JSON: our own reader (duplicate keys are errors, exact error texts
// with line and column), typed reading of values, and the two writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/util/expected.hpp"

namespace qv::json {

using Value = nlohmann::ordered_json;

// Parses one JSON text. White space around the value is space, tab, line feed
// and carriage return; anything else before or after it fails. A key repeated
// within one object fails. Errors read like "trailing characters at line 1
// column 3".
Expected<Value, std::string> parse(std::string_view text);

// Compact form (command replies).
std::string to_compact(const Value& v);
// Two-space indented form with no final newline (settings files).
std::string to_pretty(const Value& v);

// How a value is described in mismatch texts: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);

// "invalid type: {found}, expected {what}"
std::string invalid_type(const Value& found, std::string_view expected);
// "invalid value: {found}, expected {what}"
std::string invalid_value(const Value& found, std::string_view expected);
// "missing field `{key}`"
std::string missing_field(std::string_view key);

// The member `key` of an object; null when `v` is no object or has no such member.
const Value* member(const Value& v, std::string_view key);

// Typed reading of a parsed value. Each reader answers the value or the
// reason why the value is not of the type.
template <class T>
struct FromJson;

template <class T>
Expected<T, std::string> read(const Value& v) {
  return FromJson<T>::read(v);
}

template <>
struct FromJson<std::string> {
  static Expected<std::string, std::string> read(const Value& v);
};
template <>
struct FromJson<bool> {
  static Expected<bool, std::string> read(const Value& v);
};
template <>
struct FromJson<uint32_t> {
  static Expected<uint32_t, std::string> read(const Value& v);
};
template <>
struct FromJson<uint64_t> {
  static Expected<uint64_t, std::string> read(const Value& v);
};
template <>
struct FromJson<uint16_t> {
  static Expected<uint16_t, std::string> read(const Value& v);
};
template <>
struct FromJson<std::vector<std::string>> {
  static Expected<std::vector<std::string>, std::string> read(const Value& v);
};
// Null reads as none; anything else must read as T.
template <class T>
struct FromJson<std::optional<T>> {
  static Expected<std::optional<T>, std::string> read(const Value& v);
};

}  // namespace qv::json

#include <nlohmann/json.hpp>

namespace qv::json {
template <class T>
Expected<std::optional<T>, std::string> FromJson<std::optional<T>>::read(const Value& v) {
  if (v.is_null()) return std::optional<T>{};
  auto r = FromJson<T>::read(v);
  if (!r) return unexpected(std::move(r).error());
  return std::optional<T>(std::move(r).value());
}
}  // namespace qv::json
