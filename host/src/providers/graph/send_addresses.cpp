/*
 * Reads the mailbox's proxyAddresses through graph_get_json and keeps the lower-case "smtp:"
 * entries as addresses the mailbox may send from, without names.
 */
#include "providers/graph/send_addresses.hpp"

#include "providers/graph/request.hpp"

namespace qv::providers {

std::vector<mail::EmailAddress> proxy_send_addresses(const json::Value& me) {
  std::vector<mail::EmailAddress> out;
  const json::Value* list = json::member(me, "proxyAddresses");
  // A missing or non-array member gives an empty list, and entries that are not strings are
  // skipped.
  if (!list || !list->is_array()) return out;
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
