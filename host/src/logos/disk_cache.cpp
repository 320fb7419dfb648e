#include "logos/disk_cache.hpp"

#include <sys/stat.h>

#include "base/util/text.hpp"
#include "platform/files.hpp"

namespace qv::logos {

namespace {

bool fresh(const std::filesystem::path& file, std::chrono::seconds limit, std::chrono::system_clock::time_point now) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  auto age = now - mtime;
  return age >= std::chrono::system_clock::duration::zero() && age < limit;
}

}  // namespace

DiskEntry read_disk_entry(const std::filesystem::path& dir, const std::string& domain,
                          std::chrono::system_clock::time_point now) {
  auto url_file = dir / (domain + ".url");
  if (fresh(url_file, kLogoFresh, now)) {
    auto text = platform::read_own_file(url_file);
    // Only an image data: URL is ever handed to the interface: a file that
    // holds anything else is treated like an unreadable one.
    if (text && text::valid_utf8(*text) && text->compare(0, 11, "data:image/") == 0)
      return {DiskEntry::Kind::Logo, std::move(*text)};
    return {};  // unreadable: search again, whatever ".miss" says
  }
  if (fresh(dir / (domain + ".miss"), kMissFresh, now)) return {DiskEntry::Kind::Miss, {}};
  return {};
}

void write_disk_entry(const std::filesystem::path& dir, const std::string& domain,
                      const std::optional<std::string>& value) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An entry replaces the other kind: the ".url" is read first, so a miss
  // left beside it (a stored logo the drawer refused) would count for
  // nothing, and every start would ask the drawer again.
  auto url_file = dir / (domain + ".url");
  auto miss_file = dir / (domain + ".miss");
  if (value) {
    if (platform::write_atomic(url_file, *value, platform::Durability::Cache)) std::filesystem::remove(miss_file, ec);
  } else if (platform::write_atomic(miss_file, "", platform::Durability::Cache)) {
    std::filesystem::remove(url_file, ec);
  }
}

void redraw_disk_logo(const std::filesystem::path& dir, const std::string& domain, const std::string& url) {
  auto file = dir / (domain + ".url");
  std::error_code ec;
  auto found = std::filesystem::last_write_time(file, ec);
  if (ec) return;
  if (!platform::write_atomic(file, url, platform::Durability::Cache)) return;
  std::filesystem::last_write_time(file, found, ec);
}

}  // namespace qv::logos
