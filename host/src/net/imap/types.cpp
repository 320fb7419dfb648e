/*
 * Lookup helpers for the response data model. Each one scans its vector from the start, matches
 * names ASCII-case-insensitively through iequals, and returns the first match. When nothing
 * matches, each returns nullptr, false or nullopt.
 */
#include "net/imap/types.hpp"

namespace qv::net::imap {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only a to z are folded, by subtracting 32. Bytes at or above 0x80 must match exactly, so
    // non-ASCII letters of different case never compare equal.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Ranges are inclusive at both ends; with `*` kept as UINT32_MAX, a range 5:* holds every n from 5
// up.
bool SeqSet::contains(uint32_t n) const {
  for (const auto& r : ranges)
    if (n >= r.lo && n <= r.hi) return true;
  return false;
}

const std::string* BodyStructure::param(std::string_view name) const {
  for (const auto& [k, v] : params)
    if (iequals(k, name)) return &v;
  return nullptr;
}

const BodySection* FetchData::section(std::string_view spec, std::string_view item) const {
  for (const auto& s : sections)
    if (iequals(s.item, item) && iequals(s.section, spec)) return &s;
  return nullptr;
}

bool ListEntry::has_attribute(std::string_view a) const {
  for (const auto& x : attributes)
    if (iequals(x, a)) return true;
  return false;
}

std::optional<uint64_t> StatusData::get(std::string_view name) const {
  for (const auto& [k, v] : items)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

}  // namespace qv::net::imap
