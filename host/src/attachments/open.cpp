#include "attachments/open.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "attachments/file_names.hpp"
#include "attachments/new_file.hpp"
#include "base/util/uuid.hpp"
#include "message/mime_builder.hpp"
#include "platform/opener.hpp"

namespace qv::attachments {

namespace {

// The content types (shared-mime-info) whose default handler runs code:
// native and Windows executables, scripts, desktop launchers, Java and
// AppImage bundles. Subclasses count too (text/x-python is an
// application/x-executable there).
constexpr const char* kProgramTypes[] = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
};

Expected<std::filesystem::path, IoError> write_opened_file(const std::filesystem::path& folder, const std::string& name,
                                                           const std::string& data) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return unexpected(IoError::from_error_code(ec));
  // The folder is the user's alone: other users need not read what was opened.
  if (::mkdir(folder.c_str(), 0700) != 0) return unexpected(IoError::from_errno(errno));
  std::filesystem::path path = folder / name;
  auto written = write_new_file(path, data, 0600);
  if (!written) return unexpected(std::move(written).error().io);
  return path;
}

}  // namespace

bool could_run_programs(std::string_view name, std::string_view data) {
  for (const std::string& type : platform::guess_content_types(name, data))
    for (const char* program : kProgramTypes)
      if (platform::content_type_is_a(type, program)) return true;
  return false;
}

std::string program_refusal(std::string_view name) {
  return std::string(name) +
         " is a program or script, so it isn't opened here. Save it and open it yourself if you trust it.";
}

Task<Result<void>> open_temp_file(Runtime& runtime, Desktop desktop,
                                  Expected<std::filesystem::path, std::string> cache_dir, std::string name,
                                  std::string data) {
  if (!cache_dir) co_return fail_plain("unknown path");
  const std::string file_name = sanitize_file_name(name);
  if (could_run_programs(file_name, data)) co_return fail_plain(program_refusal(file_name));
  const std::filesystem::path folder = *cache_dir / "attachments" / new_uuid_v4();
  auto path = co_await runtime.run_blocking([&] { return write_opened_file(folder, file_name, data); });
  if (!path) co_return fail(AppError::network(std::move(path).error()));
  data.clear();
  if (!desktop.open) co_return fail_plain("no application could open the file");
  auto opened = co_await runtime.run_blocking([&] { return desktop.open(*path); });
  if (!opened) co_return fail_plain(opened.error());
  co_return Result<void>{};
}

Task<Result<void>> open_attachment_content(Runtime& runtime, Desktop desktop,
                                           Expected<std::filesystem::path, std::string> cache_dir,
                                           AttachmentContent content) {
  std::string name = opened_file_name(content.mime_type, content.name);
  co_return co_await open_temp_file(runtime, std::move(desktop), std::move(cache_dir), std::move(name),
                                    std::move(content.data));
}

Task<Result<void>> open_file_data(Runtime& runtime, Desktop desktop,
                                  Expected<std::filesystem::path, std::string> cache_dir, std::string name,
                                  std::string base64_data) {
  message::OutgoingAttachment a;
  a.name = name;
  a.data = std::move(base64_data);
  auto bytes = message::decode_attachment_data(a);
  if (!bytes) co_return fail(std::move(bytes).error());
  co_return co_await open_temp_file(runtime, std::move(desktop), std::move(cache_dir), std::move(name),
                                    std::move(*bytes));
}

}  // namespace qv::attachments
