// The Graph collection page and the small records read from it, with the
// JSON reader's texts ("missing field `value`", "invalid type: null,
// expected u32"). Pure: no Asio.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "base/util/expected.hpp"

namespace qv::providers {

template <class T>
struct Page {
  std::vector<T> value;
  std::optional<std::string> next_link;  // "@odata.nextLink"
  std::optional<uint32_t> count;         // "@odata.count"
};

template <class T>
using ElementReader = std::function<Expected<T, std::string>(const json::Value&)>;

// "value", "@odata.nextLink", "@odata.count" of a page; the elements are
// taken as they stand (message pages).
Expected<Page<json::Value>, std::string> read_message_page(const json::Value& v);

template <class T>
Expected<Page<T>, std::string> read_page(const json::Value& v, const ElementReader<T>& element) {
  auto raw = read_message_page(v);
  if (!raw) return unexpected(std::move(raw).error());
  Page<T> out;
  out.next_link = std::move(raw->next_link);
  out.count = raw->count;
  out.value.reserve(raw->value.size());
  for (auto& e : raw->value) {
    auto r = element(e);
    if (!r) return unexpected(std::move(r).error());
    out.value.push_back(std::move(r).value());
  }
  return out;
}

struct GraphFolder {
  std::string id;
  std::string display_name;
  uint32_t unread_item_count = 0;
  uint32_t total_item_count = 0;
  uint32_t child_folder_count = 0;
};
Expected<GraphFolder, std::string> read_graph_folder(const json::Value& v);

// {"id": text}: the elements of the id pages of folder emptying.
struct GraphId {
  std::string id;
};
Expected<GraphId, std::string> read_graph_id(const json::Value& v);

}  // namespace qv::providers
