/*
 * Parses the capabilities JSON into an access list and answers two questions: whether a window
 * label may call a plugin operation, and whether a URL lies in the link opener's scope. parse
 * stores grants in order and, for every key of each set a grant names, records that grant's index
 * under the key. allows then looks the key up once and checks only the window patterns of the
 * grants listed there. label_matches serves both window labels and URLs.
 */
#include "shell/config/access_list.hpp"
#include "base/util/text.hpp"

#include <algorithm>

#include "base/json/json.hpp"
#include "shell/config/config_reader.hpp"

namespace qv {

bool label_matches(std::string_view pattern, std::string_view label) {
  // A trailing "*" compares only the prefix: "compose-*" against "compose-7" compares "compose-"
  // with the label's first eight characters, and a lone "*" matches everything. A shorter label is
  // clamped by substr and simply fails.
  if (!pattern.empty() && pattern.back() == '*') {
    auto prefix = pattern.substr(0, pattern.size() - 1);
    return label.substr(0, prefix.size()) == prefix;
  }
  return pattern == label;
}

std::string not_allowed_by_acl_text(std::string_view key) {
  return "Command " + text::clip(key) + " not allowed by ACL";
}

bool AccessList::allows(std::string_view key, std::string_view window_label) const {
  auto it = ops.find(std::string(key));
  // A key that no grant lists is refused.
  if (it == ops.end()) return false;
  for (size_t g : it->second)
    for (const auto& p : grants[g].windows)
      if (label_matches(p, window_label)) return true;
  return false;
}

bool AccessList::url_in_opener_scope(std::string_view url) const {
  return std::any_of(opener_scope.begin(), opener_scope.end(),
                     [&](const std::string& p) { return label_matches(p, url); });
}

Expected<AccessList, std::string> AccessList::parse(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return unexpected("capabilities: " + doc.error());
  const json::Value& d = *doc;
  if (!d.is_object() || !d.contains("grants") || !d["grants"].is_array() || !d.contains("sets") ||
      !d["sets"].is_object())
    return unexpected(std::string("capabilities: expected `grants` and `sets`"));
  AccessList acl;
  for (const auto& g : d["grants"]) {
    Grant grant;
    Reader r{g, "grants", {}};
    r.get("identifier", grant.identifier);
    r.get("windows", grant.windows);
    std::vector<std::string> sets;
    r.get("sets", sets);
    if (!r.error.empty()) return unexpected("capabilities: " + r.error);
    // The index is taken before push_back, so it equals the grant's position in grants.
    size_t index = acl.grants.size();
    acl.grants.push_back(grant);
    for (const auto& s : sets) {
      auto it = d["sets"].find(s);
      // A set name absent from `sets` fails the whole list; it is not skipped.
      if (it == d["sets"].end()) return unexpected("capabilities: unknown set `" + s + "`");
      auto keys = json::read<std::vector<std::string>>(*it);
      if (!keys) return unexpected("capabilities: set `" + s + "`: " + keys.error());
      for (const auto& k : *keys) {
        auto& list = acl.ops[k];
        // A grant that reaches the same key through two sets is listed only once.
        if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
      }
    }
  }
  // Without scopes.opener, opener_scope stays empty and no URL is in scope.
  if (d.contains("scopes") && d["scopes"].contains("opener")) {
    auto scope = json::read<std::vector<std::string>>(d["scopes"]["opener"]);
    if (!scope) return unexpected("capabilities: scopes.opener: " + scope.error());
    acl.opener_scope = *scope;
  }
  return acl;
}

}  // namespace qv
