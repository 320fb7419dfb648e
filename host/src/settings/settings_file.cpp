#include "settings/settings_file.hpp"

#include "platform/files.hpp"

namespace qv::settings {

Result<std::filesystem::path> settings_file_path(const AppHandle& app, std::string_view name) {
  auto dir = app.config_dir();
  if (!dir) return fail(AppError::plain(dir.error()));
  return *dir / name;
}

std::optional<json::Value> read_settings_file(const std::filesystem::path& path) {
  auto bytes = platform::read_own_file(path);
  if (!bytes) return std::nullopt;
  auto parsed = json::parse(*bytes);
  if (!parsed) {
    platform::did_not_read(path);
    return std::nullopt;
  }
  return std::move(parsed).value();
}

void not_a_record(const std::filesystem::path& path) { platform::did_not_read(path); }

Result<void> save_settings_file(const std::filesystem::path& path, const json::Value& value,
                                const std::function<bool(const json::Value&)>& reads) {
  if (path.has_parent_path()) {
    auto made = platform::create_dirs(path.parent_path());
    if (!made) return fail(AppError::network(std::move(made).error()));
  }
  // What the person kept there is never lost to a file that did not read:
  // the window showed the defaults, and the save would have replaced it.
  auto kept = platform::keep_aside_unless(path, [&reads](std::string_view bytes) {
    auto parsed = json::parse(bytes);
    return parsed && reads(*parsed);
  });
  if (!kept) return fail(AppError::network(std::move(kept).error()));
  // A temporary name of its own: two saves at once (two windows, or a copy
  // of the app on another session) never write into each other's file.
  auto w = platform::write_atomic(path, json::to_pretty(value));
  if (!w) return fail(AppError::network(std::move(w).error()));
  return {};
}

}  // namespace qv::settings
