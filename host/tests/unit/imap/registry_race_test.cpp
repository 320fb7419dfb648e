// The provider registry against account commands that run while a look-up
// builds: a provider built from a record that was edited or removed in the
// meantime must not stay in the registry.
#include <gtest/gtest.h>

#include <functional>

#include "providers/provider.hpp"
#include "support/imap_test_env.hpp"
#include "support/provider_access.hpp"
#include "support/test_app.hpp"

namespace qv::providers {
namespace {

// Copies the record, then lets the test change the world before the
// look-up goes on (once).
class SlowDirectory : public AccountDirectory {
 public:
  std::vector<AccountSettings> list;
  std::function<Task<void>()> after_copy;
  Task<std::optional<AccountSettings>> find(const std::string& id) override {
    std::optional<AccountSettings> found;
    for (const auto& a : list)
      if (a.id == id) found = a;
    if (auto hook = std::exchange(after_copy, nullptr)) co_await hook();
    co_return found;
  }
};

struct RegistryRace : ::testing::Test {
  Runtime rt{2};
  std::shared_ptr<ImapEnvironment> env = std::make_shared<ImapEnvironment>();
  ProviderRegistry registry;
  SlowDirectory dir;

  RegistryRace() {
    env->credentials = std::make_shared<test::MemoryCredentials>();
    dir.list.push_back(test::account("acc", "old.example", 993, Security::Tls));
  }
  Result<std::shared_ptr<Provider>> get() {
    return test::run_task(rt, provider_for_account(registry, dir, env, "acc"));
  }
  std::shared_ptr<Provider> stored() {
    auto it = registry.value().find("acc");
    return it == registry.value().end() ? nullptr : it->second;
  }
};

TEST_F(RegistryRace, AccountRemovedWhileBuildingIsNotPutBack) {
  dir.after_copy = [this]() -> Task<void> {
    dir.list.clear();
    co_await forget_provider(registry, "acc");
  };
  auto p = get();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().display(), "Account not found: acc");
  EXPECT_TRUE(registry.value().empty());
}

TEST_F(RegistryRace, AccountEditedWhileBuildingGetsTheNewRecord) {
  dir.after_copy = [this]() -> Task<void> {
    dir.list[0].imap->host = "new.example";
    co_await forget_provider(registry, "acc");
  };
  auto p = get();
  ASSERT_TRUE(p) << p.error().display();
  ASSERT_NE(ProviderAccess::imap(**p), nullptr);
  EXPECT_EQ(ProviderAccess::imap(**p)->account.imap->host, "new.example");
  ASSERT_NE(stored(), nullptr);
  EXPECT_EQ(ProviderAccess::imap(*stored())->account.imap->host, "new.example");
  // Later look-ups share it.
  EXPECT_EQ(get()->get(), stored().get());
}

TEST_F(RegistryRace, UnrelatedLookupsStillShareOneProvider) {
  auto a = get();
  auto b = get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(stored().get(), a->get());
}

}  // namespace
}  // namespace qv::providers
