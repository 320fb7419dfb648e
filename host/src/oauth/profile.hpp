// The signed-in user's name and address: Microsoft Graph "/me" and Google's
// OpenID Connect userinfo. Each request is bounded by `time_limit`.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "oauth/config.hpp"
#include "oauth/token_set.hpp"

namespace qv::oauth {

struct Profile {
  std::string display_name;
  std::string email;
};

// GET {graph}/me?$select=displayName,mail,userPrincipalName. The address is
// `mail` when it is a text (even empty), else `userPrincipalName`, else
// empty; the name is `displayName` when it is a text, else the address.
Task<Result<Profile>> graph_profile(const std::string& access_token, const Endpoints& endpoints = {},
                                    std::chrono::milliseconds time_limit = std::chrono::seconds(30));

// GET the userinfo endpoint. The address is `email` when it is a text, else
// empty; the name is `name` when it is a text, else the address.
Task<Result<Profile>> fetch_google_userinfo(const std::string& access_token, const Endpoints& endpoints = {},
                                            std::chrono::milliseconds time_limit = std::chrono::seconds(30));

// Whether the granted scope lists `wanted` exactly; a set without a scope passes.
bool scope_granted(const TokenSet& tokens, std::string_view wanted);

}  // namespace qv::oauth
