// A token source that hands out one fixed token (or fails) and counts its
// calls.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "providers/account.hpp"

namespace qv::test {

class FixedTokens : public providers::AccessTokenSource {
 public:
  explicit FixedTokens(std::string token) : token_(std::move(token)) {}
  Task<Result<std::string>> access_token() override {
    ++calls;
    if (failure) co_return fail(*failure);
    co_return token_;
  }
  std::atomic<int> calls{0};
  std::optional<AppError> failure;

 private:
  std::string token_;
};

}  // namespace qv::test
