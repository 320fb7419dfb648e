// The loopback redirect: reading the browser's request and deciding what it
// means for the sign-in. Pure functions over bytes, no sockets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/core/error.hpp"

namespace qv::oauth {

using QueryMap = std::map<std::string, std::string>;

// application/x-www-form-urlencoded pairs: "+" is a space, percent escapes
// decoded (a malformed escape stays as written), invalid UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query);

// The query parameters of the request in the first read of a connection.
// None when the bytes hold no request line with a target that forms a URL
// (such a connection is closed without an answer). For a repeated name the
// last value counts.
std::optional<QueryMap> redirect_parameters(std::string_view request_bytes);

// What a redirect decides. `state` is checked first: a request that does not
// carry this sign-in's state cannot end it with an error text of its choosing.
struct RedirectDecision {
  Result<std::string> outcome;  // the code, or the failure
  bool success_page() const { return outcome.has_value(); }
};
RedirectDecision decide_redirect(const QueryMap& params, std::string_view expected_state);

// Removes every Unicode White_Space character, wherever it stands.
std::string remove_white_space(std::string_view text);

// The full HTTP answers the listener writes.
std::string not_found_answer();
std::string page_answer(bool success);

}  // namespace qv::oauth
