// The small JSON settings files of the configuration folder (ai.json,
// signatures.json; zoom.json finds its path here too): where they are, how
// they read, how they are replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "base/json/json.hpp"

namespace qv::settings {

// `name` in the configuration folder; the resolver's text when it has none.
Result<std::filesystem::path> settings_file_path(const AppHandle& app, std::string_view name);

// The file's JSON value; none when it is missing, unreadable or not JSON.
std::optional<json::Value> read_settings_file(const std::filesystem::path& path);

// The file at `path` read, but not as its owner's record: it is set aside
// before the next save replaces it (platform::did_not_read).
void not_a_record(const std::filesystem::path& path);

// The record `read` makes of the file's JSON value; the defaults, T{}, when
// the file is missing, unreadable, not JSON or not such a record. There is
// no partial recovery, and the file is left as it is.
template <class T, class Read>
T read_settings_record(const std::filesystem::path& path, Read read) {
  auto value = read_settings_file(path);
  if (!value) return T{};
  auto record = read(*value);
  if (!record) {
    not_a_record(path);
    return T{};
  }
  return std::move(record).value();
}

// Creates the folder, keeps aside a file there that `reads` would not take
// back (unreadable, not JSON, or not such a record: a hand-edited file, or
// one a later version wrote), writes the two-space form to a uniquely named
// temporary sibling and moves it over the file (platform::write_atomic).
// Failures are Network errors; no temporary file stays behind.
Result<void> save_settings_file(const std::filesystem::path& path, const json::Value& value,
                                const std::function<bool(const json::Value&)>& reads);

// `reads` for a record that `read` makes of a JSON value.
template <class Read>
std::function<bool(const json::Value&)> reads_as(Read read) {
  return [read](const json::Value& v) { return read(v).has_value(); };
}

}  // namespace qv::settings
