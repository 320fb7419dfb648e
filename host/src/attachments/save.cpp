#include "attachments/save.hpp"

#include <mutex>
#include <set>

#include "attachments/file_names.hpp"
#include "attachments/new_file.hpp"
#include "base/util/text.hpp"

namespace qv::attachments {

namespace {

// Searches a free name and creates it. The search and the creation are not
// one step: when another save or program takes the name in between, the
// exclusive create fails and the search goes on from the next number.
Expected<std::filesystem::path, IoError> save_free(const std::filesystem::path& folder, const std::string& name,
                                                   const std::string& data) {
  uint64_t n = 0;
  while (true) {
    std::filesystem::path path = free_download_path(folder, name, n, &n);
    auto written = write_whole_new_file(path, data);
    if (written) return path;
    if (!written.error().exists) return unexpected(std::move(written).error().io);
    ++n;
  }
}

std::mutex g_saved_mutex;
std::set<std::string>& saved_paths() {
  static std::set<std::string> paths;
  return paths;
}

}  // namespace

bool saved_by_this_app(const std::string& path) {
  std::lock_guard lock(g_saved_mutex);
  return saved_paths().count(path) > 0;
}

Task<Result<std::string>> save_attachment_content(Runtime& runtime, Desktop desktop, AttachmentContent content) {
  if (!desktop.downloads) co_return fail_plain("unknown path");
  auto folder = desktop.downloads();
  if (!folder) co_return fail_plain("unknown path");
  const std::string name = sanitize_file_name(content.name);
  auto saved =
      co_await runtime.run_blocking([&folder, &name, &content] { return save_free(*folder, name, content.data); });
  if (!saved) co_return fail(AppError::network(std::move(saved).error()));
  const std::filesystem::path path = *saved;
  content.data.clear();
  // Showing the file is a courtesy: whatever goes wrong there, it is saved.
  if (desktop.reveal) co_await runtime.run_blocking([&desktop, &path] { (void)desktop.reveal(path); });
  std::string shown = text::to_valid_utf8(path.native());
  {
    std::lock_guard lock(g_saved_mutex);
    saved_paths().insert(shown);
  }
  co_return shown;
}

}  // namespace qv::attachments
