// The access list: which plugin operations each kind of window may call.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/expected.hpp"

namespace qv {

// Which plugin operation each kind of window may call. Application
// commands are not in it.
class AccessList {
 public:
  struct Grant {
    std::string identifier;
    std::vector<std::string> windows;  // label patterns; a trailing "*" matches any rest
  };
  // The grants that allow each operation key ("plugin:name|op").
  std::map<std::string, std::vector<size_t>> ops;
  std::vector<Grant> grants;
  std::vector<std::string> opener_scope;  // URL patterns of the link opener

  // True when a grant of `key` matches the calling window. Callers refuse
  // pages of any other origin before asking.
  bool allows(std::string_view key, std::string_view window_label) const;
  // The link opener's scope: "mailto:*", "tel:*", "http://*", "https://*".
  bool url_in_opener_scope(std::string_view url) const;

  static Expected<AccessList, std::string> parse(std::string_view capabilities_json);
};

// "Command {} not allowed by ACL"
std::string not_allowed_by_acl_text(std::string_view key);
// A window-label glob: "compose-*" matches any label beginning "compose-";
// other patterns match only themselves.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace qv
