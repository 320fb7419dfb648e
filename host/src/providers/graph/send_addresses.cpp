#include "providers/graph/send_addresses.hpp"

#include "providers/graph/request.hpp"

namespace qv::providers {

namespace {

const json::Value* array_under(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_array()) return nullptr;
  return &*it;
}

}  // namespace

std::vector<mail::EmailAddress> proxy_send_addresses(const json::Value& me) {
  std::vector<mail::EmailAddress> out;
  const json::Value* list = array_under(me, "proxyAddresses");
  if (!list) return out;
  for (const auto& entry : *list) {
    if (!entry.is_string()) continue;
    const auto& s = entry.get_ref<const std::string&>();
    // Exactly "smtp:": the capitalised type marks the primary address.
    if (s.size() < 5 || s.compare(0, 5, "smtp:") != 0) continue;
    out.push_back(mail::EmailAddress{std::nullopt, s.substr(5)});
  }
  return out;
}

Task<Result<std::vector<mail::EmailAddress>>> graph_send_addresses(GraphProvider& p) {
  auto me = co_await graph_get_json(p, graph_url(p, "/me?$select=proxyAddresses"));
  if (!me) co_return fail(std::move(me).error());
  co_return proxy_send_addresses(*me);
}

}  // namespace qv::providers
