// Fuzz target: the raster headers a sender's logo is judged by before it
// reaches the page (PNG, JPEG segments, GIF frames and blocks, icon
// directories with the pictures inside, WebP chunks).
// fuzz-layers: logos mail net platform base
#include <cstdint>
#include <string_view>

#include "logos/image_data.hpp"
#include "logos/logo_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Every reader sees every input, whatever its magic bytes say: a header
  // read under the wrong type must still stay inside the bytes.
  for (std::string_view type : {"image/png", "image/jpeg", "image/gif", "image/x-icon", "image/webp"})
    (void)qv::logos::raster_size(type, in);
  if (auto type = qv::logos::sniff_image_type(in)) (void)qv::logos::raster_size(*type, in);
  return 0;
}
