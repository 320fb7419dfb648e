#include "recent/collection_json.hpp"

#include <limits>

#include "base/json/json.hpp"

namespace qv::recent {

namespace {

Expected<std::string, std::string> string_member(const json::Value& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return unexpected(json::missing_field(key));
  if (!it->is_string()) return unexpected(json::invalid_type(*it, "a string"));
  return it->get<std::string>();
}

Expected<int64_t, std::string> i64_member(const json::Value& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return unexpected(json::missing_field(key));
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(it->get<uint64_t>());
  return unexpected(json::invalid_type(*it, "i64"));
}

}  // namespace

std::string serialize_collection(const Collection& c) {
  // The map's keys are unique and in order: each member is appended, not
  // looked for among those before it.
  json::Value out = json::Value::object();
  auto& members = out.get_ref<json::Value::object_t&>();
  members.reserve(c.size());
  for (const auto& [key, e] : c)
    members.json::Value::object_t::Container::emplace_back(
        key, json::Value{{"name", e.name}, {"email", e.email}, {"last", e.last}});
  return json::to_compact(out);
}

Expected<Collection, std::string> parse_collection(std::string_view text) {
  auto v = json::parse(text);  // duplicate keys fail here, at any depth
  if (!v) return unexpected(std::move(v).error());
  if (!v->is_object()) return unexpected(json::invalid_type(*v, "a map"));
  Collection out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    const json::Value& entry = it.value();
    if (!entry.is_object()) return unexpected(json::invalid_type(entry, "struct Entry"));
    auto name = string_member(entry, "name");
    if (!name) return unexpected(std::move(name).error());
    auto email = string_member(entry, "email");
    if (!email) return unexpected(std::move(email).error());
    auto last = i64_member(entry, "last");
    if (!last) return unexpected(std::move(last).error());
    // Member names are the keys as written; they are not lower-cased again.
    // A file this store wrote has its keys in order: each goes in at the end.
    out.emplace_hint(out.end(), it.key(), Entry{std::move(*name), std::move(*email), *last});
  }
  return out;
}

}  // namespace qv::recent
