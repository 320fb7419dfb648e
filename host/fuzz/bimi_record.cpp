// Fuzz target: the BIMI record reader (TXT strings joined as UTF-8, the
// version test and the `l` tag search).
// fuzz-layers: logos mail net platform base
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "logos/bimi_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Split the input into character-strings at every 0x00 byte, as a record
  // split across strings arrives.
  std::vector<std::string> strings(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      strings.emplace_back();
    else
      strings.back() += static_cast<char>(data[i]);
  }
  std::string text = qv::logos::txt_record_text(strings);
  (void)qv::logos::is_bimi_record(text);
  if (auto addr = qv::logos::bimi_logo_address(text)) {
    if (addr->size() < 8 || addr->size() > text.size()) std::abort();
    if (text.find(*addr) == std::string::npos) std::abort();
  }
  return 0;
}
