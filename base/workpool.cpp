#include "workpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kovira {

namespace {

// A part may not throw: the caller's thread must not leave run() while
// helpers still use the body it lent them. noexcept turns a throw into
// std::terminate on any thread.
void runPart(const std::function<void(std::size_t)>& part,
             std::size_t k) noexcept
{
  part(k);
}

// Set while a parallelFor runs; a call meeting it set runs serially.
std::atomic<bool> running{ false };

// A fixed pool of helper threads that sleep until a job is posted. One job
// at a time: commands run one after another on the window's thread.
class Pool
{
public:
  explicit Pool(std::size_t helpers)
  {
    for (std::size_t i = 0; i < helpers; ++i)
      m_threads.emplace_back([this, i] { loop(i); });
  }
  ~Pool()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
      t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  Pool(Pool&&) = delete;
  Pool& operator=(Pool&&) = delete;
  std::size_t helpers() const { return m_threads.size(); }

  // Runs part(k) for k = 0..parts-1; part 0 on the caller's thread.
  void run(std::size_t parts, const std::function<void(std::size_t)>& part)
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_part = &part;
      m_parts = parts;
      m_pending = parts - 1;
      ++m_generation;
    }
    m_wake.notify_all();
    runPart(part, 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_part = nullptr;
  }

private:
  void loop(std::size_t index)
  {
    std::size_t seen = 0;
    for (;;) {
      const std::function<void(std::size_t)>* part = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
        if (m_stop)
          return;
        seen = m_generation;
        if (index + 1 >= m_parts)
          continue;
        part = m_part;
      }
      runPart(*part, index + 1);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_pending;
      }
      m_done.notify_one();
    }
  }

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  const std::function<void(std::size_t)>* m_part = nullptr;
  std::size_t m_parts = 0, m_pending = 0, m_generation = 0;
  bool m_stop = false;
};

std::size_t limit = 0;

Pool& pool()
{
  static Pool p(std::max<std::size_t>(1, std::thread::hardware_concurrency()) -
                1);
  return p;
}

} // namespace

std::size_t workerCount()
{
  std::size_t all = pool().helpers() + 1;
  return limit == 0 ? all : std::min(all, limit);
}

void setWorkerLimit(std::size_t threads)
{
  limit = threads;
}

void parallelFor(std::size_t n,
                 const std::function<void(std::size_t, std::size_t)>& body)
{
  const std::size_t parts = std::min(n, workerCount());
  bool idle = false;
  if (parts <= 1 || !running.compare_exchange_strong(idle, true)) {
    if (n > 0)
      runPart([&](std::size_t) { body(0, n); }, 0);
    return;
  }
  struct Done
  {
    Done() = default;
    Done(const Done&) = delete;
    Done& operator=(const Done&) = delete;
    ~Done() { running = false; }
  } done;
  pool().run(parts,
             [&](std::size_t k) { body(n * k / parts, n * (k + 1) / parts); });
}

} // namespace kovira
