#include "framework/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace orvanel::framework {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it.
class Gate {
 public:
  void wait() const { m_opened.wait(); }
  void open() { m_open.set_value(); }

 private:
  std::promise<void> m_open;
  std::shared_future<void> m_opened = m_open.get_future().share();
};

TEST(AsyncRuntime, BlockedTasksNeverDelayANewOne) {
  Gate gate;  // outlives the runtime, which waits for the blocked tasks
  AsyncRuntime runtime(AsyncRuntime::Limits{.core_workers = 2});
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(runtime.spawn([&gate] { gate.wait(); }));

  std::promise<void> ran;
  ASSERT_TRUE(runtime.spawn([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  gate.open();
}

TEST(AsyncRuntime, RunsEveryTaskAndSurvivesAThrowingOne) {
  std::atomic<int> done = 0;
  {
    AsyncRuntime runtime(AsyncRuntime::Limits{.core_workers = 2});
    ASSERT_TRUE(runtime.spawn([] { throw std::runtime_error("task failed"); }));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(runtime.spawn([&] { ++done; }));
  }
  EXPECT_EQ(done.load(), 200);
}

// Thousands of calls at once from several threads: the pool never holds more
// threads than its bound, and every task that was taken runs once.
TEST(AsyncRuntime, ManyConcurrentCallsStayWithinTheBoundAndNoneIsLost) {
  constexpr int kSpawners = 8;
  constexpr int kPerSpawner = 625;  // 5,000 calls
  constexpr std::size_t kMaxWorkers = 16;
  std::atomic<int> ran = 0, running = 0, most_running = 0;
  std::atomic<std::size_t> most_workers = 0;
  int refused = 0;
  {
    AsyncRuntime runtime(AsyncRuntime::Limits{.core_workers = 4, .max_workers = kMaxWorkers});
    auto task = [&] {
      const int now = ++running;
      for (int seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(100us);  // long enough for calls to pile up
      --running;
      ++ran;
    };
    std::vector<std::thread> spawners;
    std::vector<int> refusals(kSpawners, 0);
    for (int s = 0; s < kSpawners; ++s)
      spawners.emplace_back([&, s] {
        for (int i = 0; i < kPerSpawner; ++i) {
          if (!runtime.spawn(task)) ++refusals[s];
          std::size_t workers = runtime.worker_count();
          for (std::size_t seen = most_workers;
               workers > seen && !most_workers.compare_exchange_weak(seen, workers);) {
          }
        }
      });
    for (auto& spawner : spawners) spawner.join();
    for (int r : refusals) refused += r;
  }
  EXPECT_EQ(refused, 0);  // the queue holds them all
  EXPECT_EQ(ran.load(), kSpawners * kPerSpawner);
  EXPECT_LE(most_workers.load(), kMaxWorkers);
  EXPECT_LE(most_running.load(), static_cast<int>(kMaxWorkers));
  EXPECT_GT(most_running.load(), 1);
}

// Every worker busy and the queue full: the next task is refused and never
// runs; what was taken runs once the workers are free.
TEST(AsyncRuntime, ARefusedTaskNeverRuns) {
  std::atomic<int> started = 0, ran = 0;
  std::atomic<bool> refused_ran = false;
  Gate gate;
  auto blocked = [&] {
    ++started;
    gate.wait();
    ++ran;
  };
  {
    AsyncRuntime runtime(
        AsyncRuntime::Limits{.core_workers = 1, .max_workers = 2, .max_queued = 3});
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(runtime.spawn(blocked));
    while (started < 2) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(runtime.spawn(blocked)) << i;
    EXPECT_FALSE(runtime.spawn([&] { refused_ran = true; }));
    EXPECT_EQ(runtime.worker_count(), 2u);
    gate.open();
  }
  EXPECT_EQ(ran.load(), 5);
  EXPECT_FALSE(refused_ran.load());
}

// A thread that cannot be created: with no worker to run the task later it
// is refused and never runs; with a busy worker it waits for that one.
TEST(AsyncRuntime, NoThreadMeansRefusedUnlessAWorkerRemains) {
  std::atomic<int> allowed_threads = 0;
  auto starter = [&](std::function<void()> body) {
    if (allowed_threads.fetch_sub(1) <= 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(body)).detach();
  };
  std::atomic<bool> refused_ran = false;
  std::atomic<int> ran = 0;
  Gate gate;
  {
    AsyncRuntime runtime(AsyncRuntime::Limits{}, starter);
    EXPECT_FALSE(runtime.spawn([&] { refused_ran = true; }));
    EXPECT_EQ(runtime.worker_count(), 0u);

    allowed_threads = 1;
    ASSERT_TRUE(runtime.spawn([&] {
      gate.wait();
      ++ran;
    }));
    // No second thread, but the first worker takes this one when it is free.
    ASSERT_TRUE(runtime.spawn([&] { ++ran; }));
    EXPECT_EQ(runtime.worker_count(), 1u);
    gate.open();
  }
  EXPECT_EQ(ran.load(), 2);
  EXPECT_FALSE(refused_ran.load());
}

}  // namespace
}  // namespace orvanel::framework
