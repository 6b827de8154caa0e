#include "base/threadbudget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kovira;

TEST(ThreadBudget, SharesNeverAddUpToMore)
{
  struct Case
  {
    std::size_t threads, parts, shareThreads;
    double bytes, shareBytes;
  };
  for (const Case& c : { Case{ 7, 2, 3, 700, 350 },
                         Case{ 2, 8, 1, 800, 100 },
                         Case{ 64, 64, 1, 64, 1 },
                         Case{ 5, 0, 5, 10, 10 } }) {
    const ThreadBudget s = ThreadBudget(c.threads, c.bytes).share(c.parts);
    EXPECT_EQ(s.threads(), c.shareThreads) << c.threads << "/" << c.parts;
    EXPECT_EQ(s.bytes(), c.shareBytes);
  }
  EXPECT_EQ(ThreadBudget(0).threads(), 1u);
  EXPECT_EQ(ThreadBudget::machine(0).threads(), machineCores());
}

TEST(ThreadBudget, CoversTheRangeOnceForAnyBudget)
{
  for (std::size_t threads : { 1u, 2u, 3u, 16u })
    for (std::size_t n : { 0u, 1u, 7u, 1000u }) {
      std::vector<std::atomic<int>> hits(n);
      parallelFor(n,
                  ThreadBudget(threads),
                  [&](std::size_t b, std::size_t e, const ThreadBudget&) {
                    for (std::size_t i = b; i < e; ++i)
                      ++hits[i];
                  });
      for (const auto& h : hits)
        EXPECT_EQ(h.load(), 1) << threads << " threads, n = " << n;
    }
}

// Nested parallel work within a budget larger than the machine never has
// more bodies running at once than the budget: it holds by construction,
// not by the core count.
TEST(ThreadBudget, NestedWorkStaysWithinTheBudget)
{
  const std::size_t N = 4 * machineCores() + 3;
  std::atomic<int> running{ 0 }, most{ 0 };
  std::atomic<long> done{ 0 };
  auto leaf = [&](std::size_t b, std::size_t e, const ThreadBudget&) {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    done += static_cast<long>(e - b);
    --running;
  };
  parallelFor(5,
              ThreadBudget(N),
              [&](std::size_t b, std::size_t e, const ThreadBudget& share) {
                for (std::size_t i = b; i < e; ++i)
                  parallelFor(37, share, [&](auto b2, auto e2, const auto& s) {
                    for (std::size_t j = b2; j < e2; ++j)
                      parallelFor(1, s, leaf);
                  });
              });
  EXPECT_EQ(done.load(), 5 * 37);
  EXPECT_LE(most.load(), static_cast<int>(N));
  EXPECT_GT(most.load(), 1); // and it did run in parallel
}

// A failing part no longer ends the program: every part runs to its end,
// and the lowest failing part's exception reaches the caller's thread.
TEST(ThreadBudget, FailuresReachTheCaller)
{
  for (const std::vector<std::size_t>& throwers :
       { std::vector<std::size_t>{ 0 },
         std::vector<std::size_t>{ 1 },
         std::vector<std::size_t>{ 3, 2 } }) {
    std::vector<std::atomic<int>> ran(4);
    auto body = [&](std::size_t b, std::size_t, const ThreadBudget&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(b == 0 ? 20 : 1));
      ++ran[b];
      if (std::find(throwers.begin(), throwers.end(), b) != throwers.end())
        throw std::runtime_error("part " + std::to_string(b));
    };
    const std::string want =
      "part " +
      std::to_string(*std::min_element(throwers.begin(), throwers.end()));
    try {
      parallelFor(4, ThreadBudget(4), body);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), want);
    }
    try {
      parallelForPolled(
        4, ThreadBudget(4), body, [] {}, 5);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), want);
    }
    for (const auto& r : ran)
      EXPECT_EQ(r.load(), 2);
  }
}

// The polled form keeps the caller's thread for polling while the parts
// run, all of them on threads of their own.
TEST(ThreadBudget, PolledRunsBesideThePolls)
{
  const auto caller = std::this_thread::get_id();
  std::atomic<int> onCaller{ 0 }, polls{ 0 };
  parallelForPolled(
    3,
    ThreadBudget(3),
    [&](std::size_t, std::size_t, const ThreadBudget&) {
      if (std::this_thread::get_id() == caller)
        ++onCaller;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    },
    [&] { ++polls; },
    2);
  EXPECT_EQ(onCaller.load(), 0);
  EXPECT_GE(polls.load(), 2);
}
