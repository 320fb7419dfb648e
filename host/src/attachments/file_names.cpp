#include "attachments/file_names.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/util/text.hpp"
#include "mail/bidi_controls.hpp"

namespace qv::attachments {

namespace {
// The longest start of `s` that has at most `bytes` bytes and does not end
// inside a UTF-8 sequence.
std::string_view whole_chars(std::string_view s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// "{stem}{middle}{extension}" within kMaxNameBytes.
std::string fitted(std::string_view stem, std::string_view middle, std::string_view extension) {
  if (stem.size() + middle.size() + extension.size() <= kMaxNameBytes)
    return std::string(stem) + std::string(middle) + std::string(extension);
  if (middle.size() + extension.size() < kMaxNameBytes) {
    auto cut = whole_chars(stem, kMaxNameBytes - middle.size() - extension.size());
    // (Never an empty stem: the name would start with the extension's dot.)
    if (!cut.empty()) return std::string(cut) + std::string(middle) + std::string(extension);
  }
  // The extension does not fit. No part of it may stay behind as the name's
  // type ("a.desktopXXX…" cut to "a.desktop"), so the shortened name keeps
  // no dot at all.
  std::string whole = std::string(stem) + std::string(extension);
  std::string cut(whole_chars(whole, kMaxNameBytes - middle.size()));
  std::replace(cut.begin(), cut.end(), '.', '_');
  return cut + std::string(middle);
}
}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string replaced = mail::without_bidi_controls(name);
  for (char& c : replaced)
    if (c == '/' || c == ':' || c == '\\' || c == '\0') c = '_';
  std::string out(text::trim_unicode_ws(replaced));
  if (out.empty() || out == "." || out == "..") return "attachment";
  for (char& c : out) {
    if (c != '.') break;
    c = '_';
  }
  if (out.size() <= kMaxNameBytes) return out;
  const SplitName split = split_file_name(out);
  return fitted(split.stem, "", split.extension);
}

SplitName split_file_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string numbered_name(const SplitName& split, std::string_view name, uint64_t n) {
  if (n == 0) return std::string(name);
  return fitted(split.stem, " (" + std::to_string(n) + ")", split.extension);
}

namespace {
// Something is there (stat follows links); an entry that cannot be
// examined counts as free.
bool taken(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
}  // namespace

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name, uint64_t first,
                                         uint64_t* n) {
  const SplitName split = split_file_name(name);
  uint64_t i = first;
  std::filesystem::path candidate = folder / numbered_name(split, name, i);
  while (taken(candidate)) candidate = folder / numbered_name(split, name, ++i);
  if (n) *n = i;
  return candidate;
}

bool is_calendar_file_name(std::string_view name) {
  const std::string lower = text::to_lower_ascii(name);
  for (std::string_view ext : {".ics", ".ical", ".icalendar", ".ifb", ".vcs"})
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  return false;
}

bool is_calendar_attachment(std::string_view mime_type, std::string_view name) {
  const std::string lower = text::to_lower_ascii(mime_type);
  if (lower.rfind("text/calendar", 0) == 0 || lower.rfind("application/ics", 0) == 0) return true;
  return is_calendar_file_name(name);
}

std::string opened_file_name(std::string_view mime_type, std::string_view name) {
  if (is_calendar_attachment(mime_type, name) && !is_calendar_file_name(name)) return std::string(name) + ".ics";
  return std::string(name);
}

}  // namespace qv::attachments
