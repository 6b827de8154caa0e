/*
 * Splits a ThreadBudget's threads and bytes among parts that run at once, and runs a range body
 * over contiguous slices on threads started for the call and joined before it returns. Both
 * parallelFor and parallelForPolled use parts = min(n, threads) and give each part
 * budget.share(parts). Every part goes through runPart, which stores its exception in the part's
 * own slot, so that once all threads are joined rethrowFirst raises the failure of the
 * lowest-numbered part. The polled variant runs every part on a helper and counts the running
 * helpers under a mutex, calling poll between waits. share and withBytes carry the stop flag over,
 * and checkStop turns a set flag into Interrupted.
 */
#include "threadbudget.h"

#include "failure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kovira {

namespace {

// Part k of [0, n) split into `parts`, on `share`. A part never lets an
// exception reach its thread's top (that would be std::terminate): it is
// kept in errors[k] for the caller.
void runPart(const PartBody& body,
             std::size_t n,
             std::size_t parts,
             const ThreadBudget& share,
             std::vector<std::exception_ptr>& errors,
             std::size_t k) noexcept
{
  try {
    // The bounds tile [0, n) with no gaps and no overlaps, and the last part ends at n. For
    // example, n 10 over 3 parts gives [0,3), [3,6) and [6,10).
    body(n * k / parts, n * (k + 1) / parts, share);
  } catch (...) {
    errors[k] = std::current_exception();
  }
}

// The first failure kept, rethrown on the caller's thread.
void rethrowFirst(const std::vector<std::exception_ptr>& errors)
{
  // Slots are in part order, so the first filled one belongs to the lowest failing part. In the
  // polled variant the extra last slot holds poll's failure, so it is raised only when no part
  // failed.
  for (const std::exception_ptr& e : errors)
    if (e)
      std::rethrow_exception(e);
}

} // namespace

// A NaN or non-positive bytes fails `bytes > 0` and becomes 1e300, the same value as the member's
// default, which stands for unlimited.
ThreadBudget::ThreadBudget(std::size_t threads, double bytes)
  : m_threads(std::max<std::size_t>(1, threads))
  , m_bytes(bytes > 0 ? bytes : 1e300)
{
}

ThreadBudget::ThreadBudget(std::size_t threads)
  : ThreadBudget(threads, 0)
{
}

std::size_t machineCores()
{
  // hardware_concurrency returns 0 when the count is unknown, and the max keeps it at 1. As a
  // function-local static it is read once, on the first call.
  static const std::size_t cores =
    std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

ThreadBudget ThreadBudget::machine(double bytes)
{
  return ThreadBudget(machineCores(), bytes);
}

ThreadBudget ThreadBudget::share(std::size_t parts) const
{
  parts = std::max<std::size_t>(1, parts);
  // The thread count is rounded down by integer division: 8 threads over 3 parts gives each part
  // 2, and 2 threads over 3 parts gives each 1.
  ThreadBudget b(std::max<std::size_t>(1, m_threads / parts),
                 m_bytes / static_cast<double>(parts));
  // The constructor leaves the flag null, so it is copied explicitly. Without this, parts could no
  // longer answer a stop.
  b.m_stop = m_stop;
  return b;
}

ThreadBudget ThreadBudget::withBytes(double bytes) const
{
  // min only tightens the limit, so the result never grants more bytes than this budget has.
  ThreadBudget b(m_threads, std::min(m_bytes, bytes));
  b.m_stop = m_stop;
  return b;
}

ThreadBudget ThreadBudget::withStop(const std::atomic<bool>* stop) const
{
  ThreadBudget b = *this;
  b.m_stop = stop;
  return b;
}

void ThreadBudget::checkStop() const
{
  if (stopRequested())
    throw Interrupted();
}

void parallelFor(std::size_t n,
                 const ThreadBudget& budget,
                 const PartBody& body)
{
  if (n == 0)
    return;
  // Since parts is at most n, no slice is empty.
  const std::size_t parts = std::min(n, budget.threads());
  const ThreadBudget share = budget.share(parts);
  std::vector<std::exception_ptr> errors(parts);
  // Captures by reference are sound here because every thread is joined before these locals go out
  // of scope.
  auto part = [&](std::size_t k) noexcept {
    runPart(body, n, parts, share, errors, k);
  };
  std::vector<std::thread> helpers;
  std::vector<std::size_t> leftOver; // parts no thread could be started for
  helpers.reserve(parts);
  // k starts at 1 because part 0 is run by the caller's own thread.
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      helpers.emplace_back(part, k);
    } catch (const std::system_error&) {
      // A refused thread start is not an error: the part is queued to run on the caller's thread
      // after part 0.
      leftOver.push_back(k);
    }
  }
  part(0);
  for (std::size_t k : leftOver)
    part(k);
  // All parts have finished before errors is read, so no slot is still being written.
  for (std::thread& t : helpers)
    t.join();
  rethrowFirst(errors);
}

void parallelForPolled(std::size_t n,
                       const ThreadBudget& budget,
                       const PartBody& body,
                       const std::function<void()>& poll,
                       int everyMs)
{
  if (n == 0)
    return;
  const std::size_t parts = std::min(n, budget.threads());
  const ThreadBudget share = budget.share(parts);
  // One slot more than parts. The extra slot keeps poll's exception apart from those of the parts.
  std::vector<std::exception_ptr> errors(parts + 1); // the last: poll's
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
  auto part = [&](std::size_t k) noexcept {
    runPart(body, n, parts, share, errors, k);
  };
  auto helper = [&](std::size_t k) noexcept {
    part(k);
    {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
    }
    ended.notify_all();
  };
  std::vector<std::thread> helpers;
  std::vector<std::size_t> leftOver;
  helpers.reserve(parts);
  // Here k starts at 0, so every part runs on a helper and the caller's thread only waits and
  // polls.
  for (std::size_t k = 0; k < parts; ++k) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The count is raised before the thread starts, so a helper that finishes at once cannot
      // decrement it first. The raise is undone if the start fails.
      ++running;
    }
    try {
      helpers.emplace_back(helper, k);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      leftOver.push_back(k);
    }
  }
  bool polling = true;
  std::unique_lock<std::mutex> lock(mutex);
  while (running > 0) {
    const std::size_t before = running;
    // The wait wakes as soon as a part ends (running drops below its earlier value) or after
    // everyMs. Either way, poll then runs.
    ended.wait_for(lock, std::chrono::milliseconds(everyMs), [&] {
      return running < before;
    });
    // poll runs without the lock, so helpers that end meanwhile can still decrement running and
    // are not blocked by a slow poll.
    lock.unlock();
    if (polling) {
      try {
        poll();
      } catch (...) {
        errors[parts] = std::current_exception();
        // After poll's first throw it is not called again, but the loop keeps waiting until every
        // helper has ended.
        polling = false;
      }
    }
    lock.lock();
  }
  lock.unlock();
  // These run only after every started helper has ended, with no polling around them.
  for (std::size_t k : leftOver)
    part(k);
  for (std::thread& t : helpers)
    t.join();
  rethrowFirst(errors);
}

} // namespace kovira
