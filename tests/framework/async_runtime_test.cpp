#include "framework/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace orvanel::framework {
namespace {

TEST(AsyncRuntime, BlockedTasksNeverDelayANewOne) {
  AsyncRuntime runtime(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 6; ++i) runtime.spawn([released] { released.wait(); });

  std::promise<void> ran;
  runtime.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

TEST(AsyncRuntime, RunsEveryTaskAndSurvivesAThrowingOne) {
  std::atomic<int> done = 0;
  {
    AsyncRuntime runtime(2);
    runtime.spawn([] { throw std::runtime_error("task failed"); });
    for (int i = 0; i < 200; ++i) runtime.spawn([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 200);
}

}  // namespace
}  // namespace orvanel::framework
