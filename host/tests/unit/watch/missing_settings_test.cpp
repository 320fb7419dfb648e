// An IMAP account without IMAP settings: every cycle fails at once with the
// same line, at growing intervals, and the task never ends by itself.
#include "support/watch_env.hpp"

namespace qv::test {
namespace {

struct NoSettings : WatchFixture {};

TEST_F(NoSettings, EveryCycleFailsWithTheSameLine) {
  AccountConfig a;
  a.kind = AccountKind::Imap;
  a.name = "Broken";
  a.email = "broken@example.test";
  setup(a);
  env = std::make_shared<providers::ImapEnvironment>();
  env->credentials = creds;
  register_mail_states(*app, env);
  start();
  const std::string line = "[watch] watching account " + id + " stopped: failure";
  ASSERT_TRUE(eventually([&] { return diag->count(line) >= 5; })) << joined();
  for (const auto& l : diag->all())
    EXPECT_TRUE(l == line || l == "[watch] inbox refresh for account " + id + " failed: failure") << l;
  std::lock_guard g(watchers->m);
  EXPECT_FALSE(watchers->tasks[id].finished());
}

}  // namespace
}  // namespace qv::test
