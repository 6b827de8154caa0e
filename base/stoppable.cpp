#include "stoppable.h"

#include "failure.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kovira {

namespace {

struct Task
{
  std::function<void()> run;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool abandoned = false;
  std::exception_ptr error;
};

// Threads kept for stoppable tasks: one is started whenever a task finds
// none idle, and each stays for the next task (a thread per task would map
// a fresh BLAS work buffer each time). The pool never holds more threads
// than the most tasks ever running at once: the budgets' threads plus the
// abandoned ones.
class Pool
{
public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
      t.join();
  }

  // Queues the task for an idle thread, or a new one. Throws
  // std::system_error, with nothing queued, when no thread can be started.
  void submit(std::shared_ptr<Task> t)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_idle == 0)
      m_threads.emplace_back([this] { work(); });
    else
      --m_idle;
    m_queue.push_back(std::move(t));
    m_wake.notify_one();
  }

  // Counts a task its caller has left; called with the task's mutex held
  // and its `abandoned` just set.
  void abandoned()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_abandoned;
  }

  std::size_t abandonedRunning()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_abandoned;
  }

  void joinAbandoned()
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_abandonedEnded.wait(lock, [this] { return m_abandoned == 0; });
  }

  // Waits while `most` or more abandoned tasks run, answering the stop flag.
  void waitForSlot(std::size_t most,
                   const ThreadBudget& budget,
                   int everyMs)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_abandoned >= most) {
      m_abandonedEnded.wait_for(lock, std::chrono::milliseconds(everyMs));
      budget.checkStop();
    }
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_abandonedEnded;
  std::deque<std::shared_ptr<Task>> m_queue;
  std::vector<std::thread> m_threads;
  std::size_t m_idle = 0; // threads beyond the tasks queued and running
  std::size_t m_abandoned = 0;
  bool m_closing = false;

  void work()
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
      if (m_queue.empty())
        return;
      std::shared_ptr<Task> t = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        t->run();
      } catch (...) {
        error = std::current_exception();
      }
      // What the task owned goes now, not when its caller lets go: an
      // abandoned task's matrices are freed as it ends.
      t->run = nullptr;
      bool left = false;
      {
        std::lock_guard<std::mutex> taskLock(t->mutex);
        t->error = error;
        t->done = true;
        left = t->abandoned;
      }
      t->ended.notify_all();
      lock.lock();
      if (left) {
        --m_abandoned;
        m_abandonedEnded.notify_all();
      }
      ++m_idle;
    }
  }
};

Pool& pool()
{
  static Pool p;
  return p;
}

} // namespace

void runStoppableTask(const ThreadBudget& budget,
                      std::function<void()> task,
                      int everyMs)
{
  if (!budget.stoppable()) {
    task();
    return;
  }
  budget.checkStop();
  Pool& p = pool();
  p.waitForSlot(machineCores(), budget, everyMs);
  auto t = std::make_shared<Task>();
  t->run = std::move(task);
  try {
    p.submit(t);
  } catch (const std::system_error&) {
    t->run();
    return;
  }
  std::unique_lock<std::mutex> lock(t->mutex);
  while (!t->done) {
    if (t->ended.wait_for(lock, std::chrono::milliseconds(everyMs), [&t] {
          return t->done;
        }))
      break;
    if (budget.stopRequested()) {
      t->abandoned = true;
      p.abandoned();
      throw Interrupted();
    }
  }
  if (t->error)
    std::rethrow_exception(t->error);
}

std::size_t abandonedRunning()
{
  return pool().abandonedRunning();
}

void joinAbandoned()
{
  pool().joinAbandoned();
}

} // namespace kovira
