#include "symeigen.h"

#include "base/memlimit.h"

#include <atomic>
#include <dlfcn.h>
#include <lapacke.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kovira {

namespace {

// Threads inside LAPACK now, and the most there have been: OpenBLAS keeps
// a work buffer for each caller at once and maps a new one only when every
// buffer it has is in use.
std::atomic<int> inside{ 0 };
std::atomic<int> buffers{ 0 };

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
  const bool newBuffer = now > buffers.load();
  if (newBuffer)
    need += BlasBufferBytes;
  if (newBuffer || need > SmallWork)
    checkMemory("the eigenvalues of a " + std::to_string(n) + " x " +
                  std::to_string(n) + " spin block",
                need);
  if (newBuffer) {
    int seen = buffers.load();
    while (seen < now && !buffers.compare_exchange_weak(seen, now)) {
    }
  }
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
