// A Graph provider pointed at the local Graph server, with a token source
// of fixed tokens.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "base/runtime/runtime.hpp"
#include "providers/graph/graph_provider.hpp"
#include "support/fixed_tokens.hpp"
#include "support/graph_server.hpp"
#include "support/test_app.hpp"

namespace qv::test {

class GraphTest : public ::testing::Test {
 protected:
  // A short retry unit keeps the provider's retries and backoff fast in tests.
  static constexpr std::chrono::milliseconds kUnit{20};

  void SetUp() override {
    server.accept_token("token-a");
    provider = make_provider("token-a");
  }

  // Each provider gets its own fixed-token source, kept in `tokens` under its token so a test can
  // reach it later; a second provider with the same token replaces that map entry.
  std::shared_ptr<providers::GraphProvider> make_provider(const std::string& token) {
    auto p = std::make_shared<providers::GraphProvider>();
    p->settings.base = server.base_url();
    p->settings.timing.retry_unit = kUnit;
    p->settings.timing.silence = std::chrono::seconds(10);
    auto t = std::make_shared<FixedTokens>(token);
    p->tokens = t;
    tokens[token] = t;
    return p;
  }

  template <class T>
  T run(Task<T> t) {
    return run_task(rt, std::move(t));
  }

  Runtime rt{4};
  GraphServer server;
  std::shared_ptr<providers::GraphProvider> provider;
  std::map<std::string, std::shared_ptr<FixedTokens>> tokens;
};

}  // namespace qv::test
