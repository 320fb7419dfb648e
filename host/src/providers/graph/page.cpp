/*
 * Reads Graph collection pages, folder records and id records out of parsed JSON into plain
 * structs, with error texts in the form the JSON reader gives. read_struct does the shape work for
 * each record: it takes either an object, read by member name, or an array, read by position. It
 * hands each member it finds, with its index in the name list, to a per-record lambda that stores
 * it through `into`. read_page in the header builds on read_message_page, so every page kind
 * shares the same checks on "value", the next link and the count.
 */
#include "providers/graph/page.hpp"

namespace qv::providers {

namespace {

// Names the first missing position: an array of 2 read as the three-field Page gives "invalid
// length 2, expected struct Page with 3 elements".
std::string wrong_length(size_t n, const char* record, size_t fields) {
  return "invalid length " + std::to_string(n) + ", expected struct " + record + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

// Reads a struct given either as an object (by member name) or, as the
// JSON reader also accepts, as an array of its members in declared order.
// `fields` are the member names; `required[i]` says whether a missing one fails.
template <class Assign>
Expected<void, std::string> read_struct(const json::Value& v, const char* record,
                                        std::initializer_list<const char*> fields, std::initializer_list<bool> required,
                                        Assign assign) {
  std::vector<const char*> names(fields);
  std::vector<bool> req(required);
  // Members reach `assign` in the object's own order, not the name list's. Keys outside the list
  // are passed over, and `required` is checked only after every member has been seen.
  if (v.is_object()) {
    std::vector<bool> seen(names.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (it.key() != names[i]) continue;
        seen[i] = true;
        if (auto r = assign(i, it.value()); !r) return r;
      }
    }
    for (size_t i = 0; i < names.size(); ++i)
      if (!seen[i] && req[i]) return unexpected(json::missing_field(names[i]));
    return {};
  }
  // By position every listed field must be present, optional ones included; an element too many
  // fails only after all listed ones were assigned.
  if (v.is_array()) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i >= v.size()) return unexpected(wrong_length(i, record, names.size()));
      if (auto r = assign(i, v[i]); !r) return r;
    }
    if (v.size() > names.size())
      return unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return {};
  }
  return unexpected(json::invalid_type(v, std::string("struct ") + record));
}

template <class T>
Expected<void, std::string> into(const json::Value& v, T& out) {
  // `out` is written only after a successful read, so a failure leaves the record's field as it
  // was.
  auto r = json::read<T>(v);
  if (!r) return unexpected(std::move(r).error());
  out = std::move(r).value();
  return {};
}

}  // namespace

Expected<Page<json::Value>, std::string> read_message_page(const json::Value& v) {
  Page<json::Value> p;
  auto r = read_struct(v, "Page", {"value", "@odata.nextLink", "@odata.count"}, {true, false, false},
                       [&](size_t i, const json::Value& m) -> Expected<void, std::string> {
                         switch (i) {
                           case 0:
                             // The elements are copied untouched; their shape is checked only by a
                             // later reader, such as the element reader read_page applies.
                             if (!m.is_array()) return unexpected(json::invalid_type(m, "a sequence"));
                             p.value.assign(m.begin(), m.end());
                             return {};
                           case 1:
                             return into(m, p.next_link);
                           default:
                             return into(m, p.count);
                         }
                       });
  if (!r) return unexpected(std::move(r).error());
  return p;
}

Expected<GraphFolder, std::string> read_graph_folder(const json::Value& v) {
  GraphFolder f;
  // Only id and displayName are required; a missing count stays 0.
  auto r = read_struct(v, "GraphFolder", {"id", "displayName", "unreadItemCount", "totalItemCount", "childFolderCount"},
                       {true, true, false, false, false},
                       [&](size_t i, const json::Value& m) -> Expected<void, std::string> {
                         switch (i) {
                           case 0:
                             return into(m, f.id);
                           case 1:
                             return into(m, f.display_name);
                           case 2:
                             return into(m, f.unread_item_count);
                           case 3:
                             return into(m, f.total_item_count);
                           default:
                             return into(m, f.child_folder_count);
                         }
                       });
  if (!r) return unexpected(std::move(r).error());
  return f;
}

Expected<GraphId, std::string> read_graph_id(const json::Value& v) {
  GraphId id;
  auto r = read_struct(v, "Id", {"id"}, {true},
                       [&](size_t, const json::Value& m) -> Expected<void, std::string> { return into(m, id.id); });
  if (!r) return unexpected(std::move(r).error());
  return id;
}

}  // namespace qv::providers
