// libFuzzer target: Graph answers through the page reader, the message
// record conversions (summary, attachment entries, references, media type
// check, cid: replacement) and the Retry-After reading.
// fuzz-layers: providers mail base
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "providers/graph/page.hpp"
#include "providers/graph/records.hpp"
#include "providers/graph/retry_after.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)providers::parse_retry_after(bytes);
  (void)providers::safe_media_type(bytes);
  auto v = json::parse(bytes);
  if (!v) return 0;
  (void)providers::read_page<providers::GraphFolder>(*v, providers::read_graph_folder);
  (void)providers::read_page<providers::GraphId>(*v, providers::read_graph_id);
  auto page = providers::read_message_page(*v);
  std::vector<json::Value> messages = page ? page->value : std::vector<json::Value>{*v};
  for (auto& m : messages) {
    auto s = providers::graph_message_summary(m, "folder");
    std::string out;
    mail::serialize_message_page(mail::MessagePage{{s}, 1, false, std::nullopt}, out);
    (void)providers::graph_references(m);
    (void)providers::graph_attachment_record(m);
    std::string html = "<img src=\"cid:x\">cid:";
    providers::replace_cid(html, {{s.subject, "image/png", s.preview}});
  }
  return 0;
}
