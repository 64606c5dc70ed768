/*
 * Checks that run_on_context_thread runs a closure on a thread named "context-builder" with an 8
 * MiB stack and joins it before returning, and that a refused thread creation comes back as an
 * error that includes the OS error.
 */
#include "lib/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>

namespace orvanel {
namespace {

TEST(ContextThread, IsNamedWithAnEightMebibyteStackAndJoined) {
  std::string name;
  std::size_t stack = 0;
  bool ran = false;
  // Capturing locals by reference works only because the call joins before returning. `ran` being
  // true afterward shows that it did.
  auto joined = run_on_context_thread([&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    ran = true;
  });
  ASSERT_TRUE(joined);
  EXPECT_TRUE(ran);
  EXPECT_EQ(name, "context-builder");
  EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST(ContextThread, ReportsWhenTheSystemRefusesTheThread) {
  // No system grants a stack of half the address space.
  auto joined = run_on_context_thread([] {}, std::numeric_limits<std::size_t>::max() / 2);
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().starts_with("unable to create thread with 8MiB stack: "))
      << joined.error();
  EXPECT_NE(joined.error().find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace orvanel
