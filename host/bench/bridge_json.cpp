// The host's JSON work for one bridge answer: writing the answer of a
// 200-message page (about 43 KB), cutting it into the page's scripts, and
// reading a call, beside the floor of a tiny answer. The crossing to the page and the page's parsing are measured
// in the real executable by bridge_page.py.
// Run: build/host/bench/bench_bridge_json
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bridge_message.hpp"
#include "base/json/json.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// Builds a message page object for a page of n rows. Ids run from 10000 upward, so n = 200 gives
// "10000" to "10199". Every third row (i % 3 == 0) is unread and every fifth (i % 5 == 0) has
// attachments, so the booleans are not all alike.
qv::json::Value page_of(int n) {
  qv::json::Value messages = qv::json::Value::array();
  for (int i = 0; i < n; ++i) {
    qv::json::Value m = qv::json::Value::object();
    m["id"] = std::to_string(10000 + i);
    m["folderId"] = "INBOX";
    m["subject"] = "Results, part " + std::to_string(i);
    m["from"] = {{"name", "Sender " + std::to_string(i)}, {"email", "s" + std::to_string(i) + "@example.org"}};
    m["date"] = "2026-12-12T10:16:56Z";
    m["preview"] = "The figures are attached";
    m["unread"] = i % 3 == 0;
    m["flagged"] = false;
    m["flagColor"] = nullptr;
    m["hasAttachments"] = i % 5 == 0;
    messages.push_back(std::move(m));
  }
  return {{"messages", std::move(messages)}, {"total", n}, {"hasMore", false}};
}

template <class F>
double median_us(F f, int reps = 200, int rounds = 7) {
  std::vector<double> per;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    per.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count() / reps);
  }
  std::sort(per.begin(), per.end());
  return per[per.size() / 2];
}

}  // namespace

int main() {
  const qv::json::Value page = page_of(200);
  size_t size = 0;
  // The answer and the empty answer share one shape and differ only in "value". The floor is
  // therefore the same writing with a null in place of the page.
  const qv::json::Value answer = {{"ok", true}, {"value", page}};
  const qv::json::Value empty = {{"ok", true}, {"value", nullptr}};
  // The size is taken inside the timed call so the result is used; it is printed as the answer's
  // byte count.
  const double write = median_us([&] { size = qv::json::to_compact(answer).size(); });
  // The text is written once, outside any timing, so the split's timing covers only the cutting
  // into scripts.
  const std::string answer_text = qv::json::to_compact(answer);
  size_t scripts = 0;
  const double split = median_us([&] { scripts = qv::bridge_answer_scripts("k3.7", answer_text).size(); });
  const double floor = median_us([&] { (void)qv::json::to_compact(empty).size(); });
  const std::string call =
      R"({"token":"0123456789abcdef","cmd":"cached_messages","payload":{"accountId":"2b7c3a52-0f43-4c41-9d55-3f1e0c0de001","folderId":"INBOX"}})";
  const double read = median_us([&] { (void)qv::read_bridge_message(call, "0123456789abcdef"); });
  const std::string text = qv::json::to_compact(page);
  // Parsing uses 50 calls per round instead of 200, so 350 parses in all.
  const double parse = median_us([&] { (void)qv::json::parse(text); }, 50);
  std::printf("answer of %zu bytes written: %.1f us (floor, a null answer: %.2f us; ratio %.0f)\n", size, write, floor,
              write / floor);
  std::printf("a call read: %.2f us; the page's text read back by the host: %.1f us\n", read, parse);
  // The split is also reported as a fraction of the time to write the same answer.
  std::printf("the answer as %zu scripts for the page: %.1f us (ratio to its writing %.2f)\n", scripts, split,
              split / write);
}
