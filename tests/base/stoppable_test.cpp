#include "base/failure.h"
#include "base/stoppable.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kovira;

namespace {

// A task's own gate: it blocks until opened, and says when it has begun.
struct Gate
{
  std::atomic<bool> begun{ false };
  std::atomic<bool> open{ false };
};

void waitFor(const std::atomic<bool>& flag)
{
  while (!flag)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::size_t threadsNow()
{
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    n += e.path().filename().string()[0] != '.';
  return n;
}

} // namespace

TEST(Stoppable, RunsTheTaskAndReturnsItsResultOrFailure)
{
  std::atomic<bool> stop{ false };
  const struct
  {
    const char* name;
    ThreadBudget budget;
    bool ownThread; // a stop flag sends the task to a thread of its own
  } cases[] = {
    { "no stop flag", ThreadBudget(1), false },
    { "stop flag not set", ThreadBudget(1).withStop(&stop), true },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::thread::id caller = std::this_thread::get_id();
    const auto [value, where] = runStoppable(c.budget, [] {
      return std::make_pair(std::vector<double>{ 1.5, -2 },
                            std::this_thread::get_id());
    });
    EXPECT_EQ(value, (std::vector<double>{ 1.5, -2 }));
    EXPECT_EQ(where != caller, c.ownThread);
    EXPECT_THROW(
      runStoppable(c.budget,
                   []() -> int { throw std::runtime_error("block failed"); }),
      std::runtime_error);
  }
  stop = true;
  bool ran = false;
  EXPECT_THROW(runStoppable(ThreadBudget(1).withStop(&stop),
                            [&ran] { return ran = true; }),
               Interrupted);
  EXPECT_FALSE(ran) << "a stop set beforehand starts nothing";
}

// The caller leaves at once while the task is still inside its work; the
// task keeps what it owns until it ends, and the caller's frame may be gone
// by then.
TEST(Stoppable, AStopAbandonsTheTaskWhichEndsOnItsOwn)
{
  const std::size_t threadsBefore = threadsNow();
  auto gate = std::make_shared<Gate>();
  auto owned = std::make_shared<std::vector<double>>(1000, 1.0);
  const std::weak_ptr<std::vector<double>> watch = owned;
  std::atomic<bool> stop{ false };
  std::thread caller([&stop, gate, data = std::move(owned)]() mutable {
    EXPECT_THROW(runStoppable(ThreadBudget(1).withStop(&stop),
                              [gate, data = std::move(data)] {
                                gate->begun = true;
                                waitFor(gate->open);
                                double sum = 0;
                                for (double v : *data)
                                  sum += v;
                                return sum;
                              }),
                 Interrupted);
  });
  waitFor(gate->begun);
  stop = true;
  caller.join(); // returned with the task still blocked
  EXPECT_EQ(abandonedRunning(), 1u);
  EXPECT_FALSE(watch.expired()) << "the task still owns its data";
  gate->open = true;
  joinAbandoned();
  EXPECT_EQ(abandonedRunning(), 0u);
  EXPECT_TRUE(watch.expired()) << "an ended task lets go of its data";
  EXPECT_EQ(threadsNow(), threadsBefore) << "its thread was joined";
}

// As many abandoned tasks as cores still running hold a new task back; a
// stop while it waits is answered without starting it.
TEST(Stoppable, ANewTaskWaitsWhileAbandonedOnesFillTheMachine)
{
  auto gate = std::make_shared<Gate>();
  std::atomic<bool> stop{ false };
  const ThreadBudget budget = ThreadBudget(1).withStop(&stop);
  for (std::size_t k = 0; k < machineCores(); ++k) {
    gate->begun = false;
    stop = false;
    std::thread leave([&] {
      waitFor(gate->begun);
      stop = true;
    });
    EXPECT_THROW(runStoppable(budget,
                              [gate] {
                                gate->begun = true;
                                waitFor(gate->open);
                                return 0;
                              }),
                 Interrupted);
    leave.join();
  }
  EXPECT_EQ(abandonedRunning(), machineCores());
  stop = false;
  std::atomic<bool> ran{ false };
  std::thread later([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  EXPECT_THROW(runStoppable(budget, [&ran] { return ran = true; }),
               Interrupted);
  later.join();
  EXPECT_FALSE(ran);
  // With a slot free again, work proceeds.
  gate->open = true;
  joinAbandoned();
  stop = false;
  EXPECT_EQ(runStoppable(budget, [] { return 7; }), 7);
}
