// The shared memory through which large bridge answers reach the page's web
// process: one region per window, mapped once by the host and once by the
// page's web extension, written as a ring. The host writes an answer's JSON
// text into the ring and sends a short message (call name, where the text
// lies); the extension makes the page's string straight from the region and
// then stores how far it has read, so that the host never writes over text
// not yet read. The engine's own messages between its processes carry up to
// 4 KiB inline and copy anything longer through a fresh shared memory each
// time, which costs more than the whole answer; this message stays short.
//
// Header only with the standard library: the extension (a module of its
// own, loaded into the web process) includes it as well.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qv {

// Raised whenever the layout or the messages change: an extension of another
// version stays silent, and the host keeps to the scripts.
inline constexpr uint32_t kBridgeRegionVersion = 1;

// The host's message to the page: (s call, t end, t offset, t length); the
// first one after the region was made carries its file descriptor.
inline constexpr const char* kBridgeAnswerMessage = "quorvane.answer";
// The extension's message to the host when it serves a new page: (u version).
inline constexpr const char* kBridgeReadyMessage = "quorvane.ready";

// The region starts with this header; the ring follows it.
struct BridgeRegionHeader {
  // The ring position up to which the extension has read (it stores `end` of
  // each answer once the page's string is made). Only the extension writes it.
  std::atomic<uint64_t> consumed;
  uint64_t reserved[7];
};
static_assert(sizeof(BridgeRegionHeader) == 64);
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the counter is shared between processes");

// Regions are made at least this large, and none larger than the maximum:
// an answer that does not fit in one goes as scripts.
inline constexpr size_t kBridgeRegionMin = 1u << 20;
inline constexpr size_t kBridgeRegionMax = 16u << 20;

// The ring size of a new region for an answer of `length` bytes: a power of
// two with room for it twice, within the limits; 0 when it would not fit in
// the largest region. A region grown for one large answer is made again at
// the size the next answer needs once everything in it was read, so that a
// window keeps no megabytes of shared memory for a single answer.
size_t bridge_region_size_for(size_t length);

// The host's side of the ring: where the next answer goes.
class BridgeRing {
 public:
  struct Place {
    size_t offset;  // from the start of the ring (after the header)
    uint64_t end;   // the ring position after the answer, which the reader stores
  };

  explicit BridgeRing(size_t capacity = 0) : capacity_(capacity) {}
  size_t capacity() const { return capacity_; }

  // Where `length` bytes go, given the position the reader has stored; none
  // when they would cover text it has not read yet (or never fit). The text
  // never wraps: when it would pass the ring's end it starts at its
  // beginning, and the bytes skipped count as written. A `consumed` that
  // cannot be (the reader's memory is not trusted) places nothing.
  std::optional<Place> place(size_t length, uint64_t consumed);
  // Whether the reader has read everything placed so far.
  bool read_all(uint64_t consumed) const { return consumed == written_; }

 private:
  size_t capacity_;
  uint64_t written_ = 0;
};

}  // namespace qv
