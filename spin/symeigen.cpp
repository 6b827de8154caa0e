#include "symeigen.h"

#include "base/memlimit.h"
#include "base/threadbudget.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <lapacke.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kovira {

namespace {

// Threads inside LAPACK now, and the most there have been: OpenBLAS keeps
// a work buffer for each caller at once and maps a new one only when every
// buffer it has is in use.
std::atomic<int> inside{ 0 };
std::atomic<int> buffers{ 0 };
std::mutex firstUse;

// Below this the work arrays are no concern of a memory check.
constexpr double SmallWork = 32.0 * 1024 * 1024;

} // namespace

void holdBlasToOneThread()
{
  static std::once_flag once;
  std::call_once(once, [] {
    // Looked up rather than linked: another BLAS may serve LAPACK.
    using SetThreads = void (*)(int);
    using Shutdown = int (*)();
    if (void* f = dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))
      reinterpret_cast<SetThreads>(f)(1);
    // OpenBLAS starts one thread per core at load; with one thread they
    // only sleep. Ended here (after the count is 1, so they are not
    // started again); a fork or exit finds the pool already down.
    if (void* f = dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"))
      reinterpret_cast<Shutdown>(f)();
  });
}

void restartWithOneBlasThread(char** argv)
{
  if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr)
    return;
  if (setenv("OPENBLAS_NUM_THREADS", "1", 1) != 0)
    return;
  execv("/proc/self/exe", argv); // returns only on failure: go on as we are
}

int lapackEigen(int n, double* a, char uplo, bool vectors, double* w)
{
  holdBlasToOneThread();
  if (n == 0)
    return 0;
  const double nd = n;
  // dsyevd's work arrays: 2n+1 doubles for eigenvalues, 1 + 6n + 2n^2
  // doubles and 3 + 5n ints with vectors.
  double need = vectors ? 8 * (1 + 6 * nd + 2 * nd * nd) + 4 * (3 + 5 * nd)
                        : 8 * (2 * nd + 1);
  const int now = inside.fetch_add(1) + 1;
  struct Leave
  {
    Leave() = default;
    Leave(const Leave&) = delete;
    Leave& operator=(const Leave&) = delete;
    ~Leave() { inside.fetch_sub(1); }
  } leave;
  // A call that may map a new buffer runs alone, from its check to its
  // end, so that two threads never both count on the same free memory.
  std::unique_lock<std::mutex> alone(firstUse, std::defer_lock);
  if (now > buffers.load())
    alone.lock();
  const bool newBuffer = now > buffers.load();
  if (newBuffer)
    need += BlasBufferBytes;
  // The other workers may start threads and take memory meanwhile, and
  // OpenBLAS loops without end on a buffer it cannot get: keep room for a
  // thread (stack and arena) per core beside it.
  const double margin =
    newBuffer ? ThreadBytes * static_cast<double>(machineCores()) : 0;
  if (newBuffer || need > SmallWork)
    checkMemory("the eigenvalues of a " + std::to_string(n) + " x " +
                  std::to_string(n) + " spin block",
                need + margin);
  const int info = guardMemory("the eigenvalues of a " + std::to_string(n) +
                                 " x " + std::to_string(n) + " spin block",
                               need,
                               [&] {
                                 return static_cast<int>(
                                   LAPACKE_dsyevd(LAPACK_COL_MAJOR,
                                                  vectors ? 'V' : 'N',
                                                  uplo,
                                                  static_cast<lapack_int>(n),
                                                  a,
                                                  static_cast<lapack_int>(n),
                                                  w));
                               });
  if (newBuffer)
    buffers = std::max(buffers.load(), now);
  if (info == LAPACK_WORK_MEMORY_ERROR)
    throw OutOfMemory("the eigenvalues of a " + std::to_string(n) + " x " +
                        std::to_string(n) + " spin block",
                      need);
  return info;
}

std::vector<double> symmetricEigenvalues(int n, std::vector<double>& a)
{
  std::vector<double> w(static_cast<std::size_t>(n));
  const int info = lapackEigen(n, a.data(), 'U', false, w.data());
  if (info != 0)
    throw std::runtime_error("eigenvalue routine failed (dsyevd info " +
                             std::to_string(info) + ")");
  return w;
}

} // namespace kovira
