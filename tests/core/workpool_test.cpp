#include "base/workpool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace kovira;

TEST(WorkPool, CoversTheRangeOnceForAnyThreadCount)
{
  for (std::size_t threads : { 1u, 2u, 0u }) {
    setWorkerLimit(threads);
    for (std::size_t n : { 0u, 1u, 7u, 1000u }) {
      std::vector<int> hits(n, 0);
      parallelFor(n, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i)
          ++hits[i];
      });
      for (int h : hits)
        EXPECT_EQ(h, 1);
    }
  }
  setWorkerLimit(0);
}

// A parallelFor inside a body, or from a second thread while one runs,
// runs its whole range on its own thread: every index once, no deadlock.
TEST(WorkPool, CallsWhileOneRunsRunSerially)
{
  setWorkerLimit(2);
  const std::size_t n = 64;
  std::vector<std::atomic<int>> hits(n * n);
  parallelFor(n, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i)
      parallelFor(n, [&](std::size_t b2, std::size_t e2) {
        for (std::size_t j = b2; j < e2; ++j)
          ++hits[i * n + j];
      });
  });
  setWorkerLimit(0);
  for (const auto& h : hits)
    EXPECT_EQ(h.load(), 1);
}

// A throw must not leave helpers running on a body that is gone: the
// program ends instead, on the caller's thread as on a helper's.
TEST(WorkPoolDeathTest, ThrowingBodyEndsTheProgram)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (std::size_t thrower : { 0u, 1u }) {
    SCOPED_TRACE(thrower);
    EXPECT_DEATH(
      {
        setWorkerLimit(2);
        parallelFor(2, [thrower](std::size_t b, std::size_t) {
          if (b == thrower)
            throw std::runtime_error("a part failed");
        });
      },
      "");
  }
}
