#pragma once
#include <atomic>
#include <cstddef>
#include <functional>

namespace kovira {

// How much of the machine one piece of work may use at once: threads (the
// caller's own included) and bytes of working memory. A command takes the
// machine's share once, at its top (ThreadBudget::machine()), and hands it
// down; work that runs parts at once gives each part a share(), so nested
// parallel work never holds more threads or memory than the top granted.
class ThreadBudget
{
public:
  // One thread, no memory allowance beyond what the caller checks itself.
  ThreadBudget() = default;
  // threads 0 is taken as 1; bytes <= 0 or NaN as unlimited.
  ThreadBudget(std::size_t threads, double bytes);
  // `threads` threads, memory unlimited here.
  explicit ThreadBudget(std::size_t threads);

  // Every core of the machine (counted once per process) and `bytes`.
  static ThreadBudget machine(double bytes);

  std::size_t threads() const { return m_threads; }
  double bytes() const { return m_bytes; }

  // What each of `parts` pieces running at once may use: an equal whole
  // share of the threads (at least 1) and of the bytes. parts 0 is 1.
  ThreadBudget share(std::size_t parts) const;

  // The same threads with at most `bytes` of memory.
  ThreadBudget withBytes(double bytes) const;

  // The same budget carrying a stop flag (a window's Interrupt): long work
  // checks it between its pieces (a diagonalisation, a block) so that an
  // interrupt is answered within one piece, not one whole evaluation. The
  // flag must outlive the work; shares keep it.
  ThreadBudget withStop(const std::atomic<bool>* stop) const;
  // True when the budget carries a stop flag (set or not).
  bool stoppable() const { return m_stop != nullptr; }
  bool stopRequested() const
  {
    return m_stop && m_stop->load(std::memory_order_relaxed);
  }
  // Throws Interrupted when the stop flag is set.
  void checkStop() const;

private:
  std::size_t m_threads = 1;
  double m_bytes = 1e300;
  const std::atomic<bool>* m_stop = nullptr;
};

// Body of parallelFor: the part [begin, end) and the part's share of the
// budget, for any parallel work it starts itself.
using PartBody =
  std::function<void(std::size_t begin, std::size_t end, const ThreadBudget&)>;

// Runs body over [0, n) split into min(n, budget.threads()) contiguous
// parts, part 0 on the caller's thread and each other part on a thread
// started for this call and joined before it returns (no threads outlive
// the call). Each part receives budget.share(parts). The body may throw:
// every part still runs to its end, then the exception of the lowest
// failing part is rethrown on the caller's thread. A thread the system
// refuses to start leaves its part to the caller's thread.
void parallelFor(std::size_t n,
                 const ThreadBudget& budget,
                 const PartBody& body);

// As parallelFor, but every part runs on a thread of its own while the
// caller's thread calls poll() about every `everyMs` milliseconds and once
// a part ends (a window's Interrupt and progress), until all parts are
// done. The caller's waiting thread is not counted in the budget. Parts
// no thread could be started for run on the caller's thread afterwards,
// unpolled. An exception from poll() ends the polling and is rethrown
// after the parts' own.
void parallelForPolled(std::size_t n,
                       const ThreadBudget& budget,
                       const PartBody& body,
                       const std::function<void()>& poll,
                       int everyMs);

// Number of cores this process counts for machine() (read once).
std::size_t machineCores();

} // namespace kovira
