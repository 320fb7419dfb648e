// The refresh of a cached first page after mail arrived or went: the page is
// what a listing without the cache answers, and summaries are fetched only
// for the messages it shows that the cache lacks, however many arrived.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/mailops_env.hpp"

namespace qv::test {
namespace {

using json::Value;

struct ListingNewMail : MailOpsFixture {
  void SetUp() override { start(/*via_proxy=*/true); }
};

std::vector<std::string> messages(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(test_message(i));
  return out;
}

// Server answers that carry a message's summary items.
size_t summaries_fetched(const FaultProxy& proxy) {
  size_t n = 0;
  for (const auto& line : proxy.transcript())
    n += line.rfind("S: * ", 0) == 0 && line.find("BODYSTRUCTURE") != std::string::npos;
  return n;
}

TEST_F(ListingNewMail, OnlyTheMessagesThePageShowsAreSummarised) {
  constexpr int kLimit = 5;
  struct Case {
    const char* name;
    int gone;     // of the cached page, newest first, removed behind the cache
    int arrived;  // after the page was cached
    size_t summaries;
  } cases[] = {
      {"a flood far past the page", 0, 40, kLimit},
      {"fewer new than a page", 0, 3, 3},
      {"nothing new", 0, 0, 0},
      {"a flood, and the whole cached page gone", kLimit, 40, kLimit},
      {"some of the cached page gone, nothing new", 2, 0, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "Arrivals" + std::to_string(++n);
    put(folder, messages(1, 10));
    const Value listing = {{"folderId", folder}, {"offset", 0}, {"limit", kLimit}};
    const Value cached = ok("list_messages", listing);
    if (c.gone > 0) {
      const auto listed = ids(cached);
      ok("delete_messages",
         {{"folderId", folder}, {"messageIds", std::vector<std::string>(listed.begin(), listed.begin() + c.gone)}});
    }
    if (c.arrived > 0) put(folder, messages(11, 10 + c.arrived));
    proxy->clear_transcript();
    const Value again = ok("list_messages", listing);
    EXPECT_EQ(summaries_fetched(*proxy), c.summaries);
    // The refreshed page equals what a listing without a cache answers.
    std::filesystem::remove_all(state->mailboxes_root);
    EXPECT_EQ(ok("list_messages", listing), again);
  }
}

}  // namespace
}  // namespace qv::test
