/*
 * Tests the coroutine runtime: AsyncMutex, AsyncRwLock and Semaphore under contention, hops to the
 * blocking pool and the main loop, and with_deadline. Tasks are spawned on the Runtime's executor
 * while the test thread blocks until they end, either through run_all or through run_task.
 * Counters that a lock guards are plain ints; counters touched outside any exclusive lock are
 * atomics.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>

#include <boost/asio/as_tuple.hpp>

#include "base/runtime/deadline.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/sync.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {
using namespace std::chrono_literals;
using test::run_task;

// Waits on a steady_timer bound to the coroutine's own executor. This suspends the task rather
// than its thread, which the one-thread test depends on.
Task<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// Spawns `n` tasks made by `make(i)` and waits until all of them ended.
template <class Make>
void run_all(Runtime& rt, int n, Make make) {
  std::atomic<int> left{n};
  std::promise<void> done;
  for (int i = 0; i < n; ++i) {
    // Every completion handler counts down, whatever the task ended with, because the
    // exception_ptr is ignored. The handler that brings the count to zero fulfils the promise.
    asio::co_spawn(rt.executor(), make(i), [&](std::exception_ptr) {
      if (--left == 0) done.set_value();
    });
  }
  done.get_future().get();
}

TEST(AsyncMutex, ExcludesAcrossSuspensionsAndThreads) {
  Runtime rt(4, 1);
  AsyncMutex m;
  int inside = 0, max_inside = 0, counter = 0;
  run_all(rt, 64, [&](int) -> Task<void> {
    for (int k = 0; k < 20; ++k) {
      auto g = co_await m.lock();
      max_inside = std::max(max_inside, ++inside);
      // Reading counter, yielding, then writing seen + 1 would lose an increment if another task
      // got in during the yield. Then counter would fall short of 64 × 20 = 1280, and max_inside
      // would exceed 1.
      int seen = counter;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // yield while holding
      counter = seen + 1;
      --inside;
    }
  });
  EXPECT_EQ(max_inside, 1);
  EXPECT_EQ(counter, 64 * 20);
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrderAndDoNotBlockTheirThread) {
  Runtime rt(1, 1);  // one thread: a blocking waiter would stall everything
  AsyncMutex m;
  std::vector<int> order;
  std::atomic<bool> bystander_ran{false};
  run_task(rt, [&]() -> Task<void> {
    auto first = co_await m.lock();
    for (int i = 0; i < 5; ++i) {
      asio::co_spawn(
          rt.executor(),
          [&, i]() -> Task<void> {
            auto g = co_await m.lock();
            order.push_back(i);
          },
          asio::detached);
      // Let task i reach its lock() before task i+1 starts.
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    // While five tasks wait for the lock, the only thread still runs other work.
    asio::co_spawn(
        rt.executor(),
        [&]() -> Task<void> {
          bystander_ran = true;
          co_return;
        },
        asio::detached);
    // The sleep lets the bystander run and all five waiters queue up. order must still be empty
    // because first still holds the lock.
    co_await sleep_for(20ms);
    EXPECT_TRUE(bystander_ran);
    EXPECT_TRUE(order.empty());
    first.unlock();
    // Polls every 10 ms, for at most 500 rounds, until all five waiters have run. Each waiter
    // releases its guard when its body ends, which lets the next one in.
    for (int k = 0; k < 500 && order.size() < 5; ++k) co_await sleep_for(10ms);
  }());
  // The order 0 to 4 is arrival order, and the post after each spawn is what fixed that order.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AsyncRwLock, ReadersShareWritersExclude) {
  Runtime rt(4, 1);
  AsyncRwLock l;
  std::atomic<int> readers{0}, writers{0}, max_readers{0};
  std::atomic<bool> violation{false};
  run_all(rt, 40, [&](int i) -> Task<void> {
    for (int k = 0; k < 10; ++k) {
      // Tasks with i % 4 == 0 write, which is 10 of the 40; the rest read.
      if (i % 4 == 0) {
        auto g = co_await l.write();
        if (++writers != 1 || readers != 0) violation = true;
        co_await sleep_for(1ms);
        --writers;
      } else {
        auto g = co_await l.read();
        int r = ++readers;
        int prev = max_readers;
        // Raises max_readers to r unless another reader already stored something at least as
        // large. compare_exchange_weak reloads prev after each failed attempt.
        while (r > prev && !max_readers.compare_exchange_weak(prev, r)) {}
        if (writers != 0) violation = true;
        co_await sleep_for(1ms);
        --readers;
      }
    }
  });
  EXPECT_FALSE(violation);
  // A peak above 1 shows that readers overlap; each holds its lock for 1 ms to give them the
  // chance.
  EXPECT_GT(max_readers, 1);
}

TEST(AsyncRwLock, AWaitingWriterIsNotStarvedByLaterReaders) {
  Runtime rt(2, 1);
  AsyncRwLock l;
  std::vector<std::string> events;
  std::mutex em;
  auto log = [&](std::string e) {
    std::lock_guard g(em);
    events.push_back(std::move(e));
  };
  run_task(rt, [&]() -> Task<void> {
    // r1 holds a read lock, so the writer queues behind it. Ten milliseconds later a second reader
    // arrives. If readers could join r1 while the writer waits, "late reader" would already be
    // logged when events is checked.
    auto r1 = co_await l.read();
    asio::co_spawn(
        rt.executor(),
        [&]() -> Task<void> {
          auto g = co_await l.write();
          log("writer");
        },
        asio::detached);
    co_await sleep_for(10ms);
    asio::co_spawn(
        rt.executor(),
        [&]() -> Task<void> {
          auto g = co_await l.read();  // arrives after the writer: must wait for it
          log("late reader");
        },
        asio::detached);
    co_await sleep_for(10ms);
    {
      std::lock_guard g(em);
      EXPECT_TRUE(events.empty());
    }
    r1.unlock();
    for (int k = 0; k < 500; ++k) {
      {
        std::lock_guard g(em);
        if (events.size() == 2) break;
      }
      co_await sleep_for(10ms);
    }
  }());
  // The writer had to get the lock before the reader that arrived after it.
  EXPECT_EQ(events, (std::vector<std::string>{"writer", "late reader"}));
}

TEST(Semaphore, BoundsConcurrencyAndEarlyRelease) {
  Runtime rt(4, 1);
  Semaphore s(3);
  std::atomic<int> in{0}, max_in{0};
  run_all(rt, 30, [&](int) -> Task<void> {
    auto p = co_await s.acquire();
    int now = ++in;
    int prev = max_in;
    while (now > prev && !max_in.compare_exchange_weak(prev, now)) {}
    co_await sleep_for(2ms);
    --in;
    // The permit goes back while the task still sleeps another millisecond, so a new task can
    // enter early, yet the peak stays at 3.
    p.release();  // released before the task ends
    co_await sleep_for(1ms);
  });
  EXPECT_EQ(max_in, 3);
  // All three permits are back and no more, so a permit released by hand is not returned a second
  // time when p is destroyed.
  EXPECT_EQ(s.available(), 3u);
}

TEST(Runtime, BlockingPoolAndMainHopResumeOnTheRuntime) {
  test::ThreadMainLoop main;
  Runtime rt(2, 1);
  std::thread::id pool_thread, main_thread, after;
  run_task(rt, [&]() -> Task<void> {
    // The lambda runs on a blocking-pool thread, and its result, 41, resumes the coroutine.
    int v = co_await rt.run_blocking([&] {
      pool_thread = std::this_thread::get_id();
      return 41;
    });
    EXPECT_EQ(v, 41);
    co_await run_on_main(main, [&] { main_thread = std::this_thread::get_id(); });
    after = std::this_thread::get_id();
  }());
  EXPECT_EQ(main_thread, main.thread_id());
  EXPECT_NE(pool_thread, main_thread);
  // After run_on_main the coroutine is back on a runtime thread, which is neither the main loop's
  // thread nor the pool thread.
  EXPECT_NE(after, main_thread);
  EXPECT_NE(after, pool_thread);
}

// The one timeout mechanism: the operation's value when it finishes first;
// nothing, with the operation cancelled, when the limit passes first.
TEST(Deadline, TheFirstToFinishWinsAndTheLoserIsCancelled) {
  Runtime rt(2);
  // Gives v if the timer expired, or -1 if the wait ended with an error such as cancellation.
  auto sleep_then = [](std::chrono::milliseconds d, int v) -> Task<int> {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    auto [ec] = co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return ec ? -1 : v;
  };
  EXPECT_EQ(run_task(rt, with_deadline(sleep_then(std::chrono::milliseconds(0), 7), std::chrono::seconds(30))),
            std::optional<int>(7));
  auto start = std::chrono::steady_clock::now();
  // The 10 ms limit passes long before the hour does, so the result is nullopt.
  EXPECT_EQ(run_task(rt, with_deadline(sleep_then(std::chrono::hours(1), 7), std::chrono::milliseconds(10))),
            std::nullopt);
  // The hour-long wait was cancelled, not left running until the runtime stops.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
  std::atomic<bool> done{false};
  auto void_op = [&]() -> Task<void> {
    done = true;
    co_return;
  };
  // The void form still gives a value that tests true when the operation finishes in time, and
  // done shows the operation ran.
  EXPECT_TRUE(run_task(rt, with_deadline(void_op(), std::chrono::seconds(30))));
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace qv
