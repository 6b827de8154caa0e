#pragma once
#include "threadbudget.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kovira {

// Work that cannot check a stop flag midway (one LAPACK call on a large
// block may take seconds) answered within a poll all the same: it runs on
// a thread of its own while the caller waits, and on a stop the caller
// leaves it (it is "abandoned"): it runs on to its end in the background,
// its result is dropped, and its thread is joined later.

// Runs task() to its end and returns. Without a stop flag on the budget it
// runs on the caller's thread, as any call. With one, it runs on a thread
// started for it while the caller checks the flag about every `everyMs` ms: a
// stop throws Interrupted at once and abandons the task. The task must own all
// it reads and writes (captured by value, or by shared pointer), since the
// caller's frame and objects may be gone before it ends. An exception from
// a task waited for is rethrown on the caller's thread; an abandoned
// task's is dropped. While as many abandoned tasks as the machine has
// cores still run, a new task waits for one of them to end (the stop flag
// still answered), so that repeated interrupts cannot pile work up. A
// thread the system refuses to start leaves the task to the caller,
// unpolled. No thread outlives the call but an abandoned task's.
void runStoppableTask(const ThreadBudget& budget,
                      std::function<void()> task,
                      int everyMs = 50);

// As runStoppableTask, returning task()'s result. The task is moved into
// shared ownership, so that what it captured lives as long as it runs.
template<class F>
auto runStoppable(const ThreadBudget& budget, F task, int everyMs = 50)
  -> decltype(task())
{
  if (!budget.stoppable())
    return task();
  using R = decltype(task());
  struct Job
  {
    F task;
    std::optional<R> result;
  };
  auto job = std::make_shared<Job>(Job{ std::move(task), std::nullopt });
  runStoppableTask(
    budget, [job] { job->result.emplace(job->task()); }, everyMs);
  return std::move(*job->result);
}

// Abandoned tasks still running.
std::size_t abandonedRunning();

// Waits until every task abandoned so far has ended, and joins its thread.
// A program calls it before it exits, while everything the tasks may use
// is still alive.
void joinAbandoned();

} // namespace kovira
