#include "stoppable.h"

#include "failure.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kovira {

namespace {

struct Task
{
  std::function<void()> run;
  std::mutex mutex;
  std::condition_variable ended;
  std::atomic<bool> done{ false };
  bool abandoned = false;
  std::exception_ptr error;
};

// The threads of abandoned tasks, joined once they end: the next task
// reaps those already ended, joinAbandoned() waits for the rest.
class Abandoned
{
public:
  Abandoned() = default;
  Abandoned(const Abandoned&) = delete;
  Abandoned& operator=(const Abandoned&) = delete;
  ~Abandoned() { join(false); }

  // Takes the thread of a task its caller leaves; called with the task's
  // mutex held and `abandoned` just set, so the task counts itself out
  // only after this.
  void add(std::shared_ptr<Task> t, std::thread thread)
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_running;
    m_left.emplace_back(std::move(t), std::move(thread));
  }

  // Called by an abandoned task as it ends.
  void ended()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      --m_running;
    }
    m_ended.notify_all();
  }

  std::size_t running()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
  }

  // Joins the threads of the tasks that have ended (`endedOnly`) or of
  // all; outside the lock, which an ending task takes.
  void join(bool endedOnly)
  {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_left.begin(); it != m_left.end();)
        if (!endedOnly || it->first->done) {
          threads.push_back(std::move(it->second));
          it = m_left.erase(it);
        } else {
          ++it;
        }
    }
    for (std::thread& t : threads)
      t.join();
  }

  // Waits while `most` or more abandoned tasks run, answering the stop flag.
  void waitForSlot(std::size_t most, const ThreadBudget& budget, int everyMs)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running >= most) {
      m_ended.wait_for(lock, std::chrono::milliseconds(everyMs));
      if (budget.stopRequested())
        throw Interrupted();
    }
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_ended;
  std::vector<std::pair<std::shared_ptr<Task>, std::thread>> m_left;
  std::size_t m_running = 0;
};

Abandoned& abandoned()
{
  static Abandoned a;
  return a;
}

void runTask(Abandoned& registry, const std::shared_ptr<Task>& t) noexcept
{
  std::exception_ptr error;
  try {
    t->run();
  } catch (...) {
    error = std::current_exception();
  }
  // What the task owned goes as it ends, not when its caller lets go: an
  // abandoned block's matrix is freed at once.
  t->run = nullptr;
  bool left = false;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    t->error = error;
    t->done = true;
    left = t->abandoned;
  }
  t->ended.notify_all();
  if (left)
    registry.ended();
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
  Abandoned& registry = abandoned();
  registry.join(true);
  registry.waitForSlot(machineCores(), budget, everyMs);
  auto t = std::make_shared<Task>();
  t->run = std::move(task);
  std::thread thread;
  try {
    thread = std::thread([&registry, t] { runTask(registry, t); });
  } catch (const std::system_error&) {
    t->run();
    return;
  }
  std::unique_lock<std::mutex> lock(t->mutex);
  while (!t->done) {
    if (t->ended.wait_for(lock, std::chrono::milliseconds(everyMs), [&t] {
          return t->done.load();
        }))
      break;
    if (budget.stopRequested()) {
      t->abandoned = true;
      registry.add(t, std::move(thread));
      throw Interrupted();
    }
  }
  lock.unlock();
  thread.join();
  if (t->error)
    std::rethrow_exception(t->error);
}

std::size_t abandonedRunning()
{
  return abandoned().running();
}

void joinAbandoned()
{
  abandoned().join(false);
}

} // namespace kovira
