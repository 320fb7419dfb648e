/*
 * Sizes new answer regions and places each answer in the host's ring without wrapping or covering
 * unread text.
 */
#include "app/bridge_region.hpp"

namespace qv {

size_t bridge_region_size_for(size_t length) {
  if (length > kBridgeRegionMax - sizeof(BridgeRegionHeader)) return 0;
  size_t size = kBridgeRegionMin;
  while (size - sizeof(BridgeRegionHeader) < 2 * length && size < kBridgeRegionMax) size *= 2;
  return size - sizeof(BridgeRegionHeader);
}

std::optional<BridgeRing::Place> BridgeRing::place(size_t length, uint64_t consumed) {
  if (length == 0 || length > capacity_) return std::nullopt;
  if (consumed > written_ || written_ - consumed > capacity_) return std::nullopt;
  uint64_t start = written_;
  size_t offset = static_cast<size_t>(start % capacity_);
  if (offset + length > capacity_) {
    start += capacity_ - offset;
    offset = 0;
  }
  const uint64_t end = start + length;
  if (end - consumed > capacity_) return std::nullopt;
  written_ = end;
  return Place{offset, end};
}

}  // namespace qv
