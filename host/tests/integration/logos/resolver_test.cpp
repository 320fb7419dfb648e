// The c-ares TXT resolver against a local DNS responder.
#include <future>

#include <gtest/gtest.h>

#include "net/dns/txt_resolver.hpp"
#include "support/dns_server.hpp"
#include "support/test_app.hpp"

namespace qv::net::dns {
namespace {
using test::DnsAnswer;
using test::DnsRecord;

// Each resolver asks only the local server, with a 200 ms timeout and a single try, so the silent
// case fails quickly as a timeout.
struct ResolverTest : ::testing::Test {
  Runtime rt{2};
  test::DnsServer server;
  std::shared_ptr<TxtResolver> resolver() {
    ResolverOptions o;
    o.servers = {server.address()};
    o.timeout = std::chrono::milliseconds(200);
    o.tries = 1;
    auto r = TxtResolver::create(rt.executor(), o);
    EXPECT_TRUE(r);
    return *r;
  }
  Expected<std::vector<TxtRecord>, DnsError> lookup(std::shared_ptr<TxtResolver> r, std::string name) {
    return test::run_task(rt, r->txt(std::move(name)));
  }
};

TEST_F(ResolverTest, RecordsInAnswerOrderWithTheirStrings) {
  DnsAnswer a;
  // The A record between the two TXT records is dropped. The others keep their order, and each
  // string, including the empty one, stays separate.
  a.records = {DnsRecord::txt({"first"}), DnsRecord::a("192.0.2.1"), DnsRecord::txt({"split ", "in two", ""})};
  server.set("multi.test", a);
  auto r = lookup(resolver(), "multi.test.");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].strings, std::vector<std::string>{"first"});
  EXPECT_EQ((*r)[1].strings, (std::vector<std::string>{"split ", "in two", ""}));
  // The absolute name is asked as it stands.
  EXPECT_EQ(server.queries(), std::vector<std::string>{"multi.test"});
}

// An unknown name gives NotFound and rcode 2 (SERVFAIL) gives ServerFailure. No reply gives
// Timeout. An empty answer and one with only A records both give NoData.
TEST_F(ResolverTest, FailuresByKind) {
  DnsAnswer servfail;
  servfail.rcode = 2;
  server.set("broken.test", servfail);
  DnsAnswer silent;
  silent.silent = true;
  server.set("silent.test", silent);
  DnsAnswer only_a;
  only_a.records = {DnsRecord::a("192.0.2.1")};
  server.set("a-only.test", only_a);
  server.set("empty.test", DnsAnswer{});
  struct Case {
    const char* name;
    DnsError::Kind kind;
  } cases[] = {
      {"missing.test.", DnsError::Kind::NotFound}, {"broken.test.", DnsError::Kind::ServerFailure},
      {"silent.test.", DnsError::Kind::Timeout},   {"empty.test.", DnsError::Kind::NoData},
      {"a-only.test.", DnsError::Kind::NoData},
  };
  auto res = resolver();
  for (auto& c : cases) {
    auto r = lookup(res, c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text();
  }
}

TEST_F(ResolverTest, ConcurrentLookupsOnOneResolver) {
  for (int i = 0; i < 20; ++i) server.set_txt("n" + std::to_string(i) + ".test", {{"v" + std::to_string(i)}});
  auto res = resolver();
  // The counter is atomic because it is bumped inside the coroutines and read on the test thread
  // after the promises settle.
  std::atomic<int> ok{0};
  std::vector<std::promise<void>> ps(20);
  // Twenty lookups run on one resolver at once, and each must get back its own name's string.
  for (int i = 0; i < 20; ++i) {
    asio::co_spawn(
        rt.executor(),
        [&, i]() -> Task<void> {
          auto r = co_await res->txt("n" + std::to_string(i) + ".test.");
          if (r && r->size() == 1 && (*r)[0].strings[0] == "v" + std::to_string(i)) ++ok;
          ps[i].set_value();
        },
        asio::detached);
  }
  for (auto& p : ps) p.get_future().wait();
  EXPECT_EQ(ok.load(), 20);
}

TEST_F(ResolverTest, BadServerListIsAnInitError) {
  ResolverOptions o;
  // A server list that does not parse fails in create itself, with kind Init, before any lookup.
  o.servers = {"not an address"};
  auto r = TxtResolver::create(rt.executor(), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DnsError::Kind::Init);
}

}  // namespace
}  // namespace qv::net::dns
