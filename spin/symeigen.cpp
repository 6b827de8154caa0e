#include "symeigen.h"

#include "base/memlimit.h"
#include "base/threadbudget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>

#ifndef KOVIRA_OPENBLAS_SONAME
#define KOVIRA_OPENBLAS_SONAME "libopenblas.so.0"
#endif

namespace kovira {

namespace {

// LAPACK's Fortran entry: the two trailing arguments are the lengths of the
// character arguments, which gfortran passes by value.
using Dsyevd = void (*)(const char* jobz,
                        const char* uplo,
                        const int* n,
                        double* a,
                        const int* lda,
                        double* w,
                        double* work,
                        const int* lwork,
                        int* iwork,
                        const int* liwork,
                        int* info,
                        std::size_t jobzLength,
                        std::size_t uploLength);
using Zheevd = void (*)(const char* jobz,
                        const char* uplo,
                        const int* n,
                        std::complex<double>* a,
                        const int* lda,
                        double* w,
                        std::complex<double>* work,
                        const int* lwork,
                        double* rwork,
                        const int* lrwork,
                        int* iwork,
                        const int* liwork,
                        int* info,
                        std::size_t jobzLength,
                        std::size_t uploLength);
using Zgemm = void (*)(const char* ta,
                       const char* tb,
                       const int* m,
                       const int* n,
                       const int* k,
                       const std::complex<double>* alpha,
                       const std::complex<double>* a,
                       const int* lda,
                       const std::complex<double>* b,
                       const int* ldb,
                       const std::complex<double>* beta,
                       std::complex<double>* c,
                       const int* ldc,
                       std::size_t taLength,
                       std::size_t tbLength);
using SetThreads = void (*)(int);
using Shutdown = int (*)();

struct Lapack
{
  Dsyevd dsyevd = nullptr;
  Zheevd zheevd = nullptr; // null in a library without it
  Zgemm zgemm = nullptr;
  std::string error; // why it could not be loaded
};

const Lapack& lapack()
{
  static const Lapack loaded = [] {
    Lapack l;
    void* lib = dlopen(KOVIRA_OPENBLAS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      l.error = std::string("cannot load the eigenvalue library ") +
                KOVIRA_OPENBLAS_SONAME + (why ? std::string(": ") + why : "");
      return l;
    }
    void* eig = dlsym(lib, "dsyevd_");
    void* threads = dlsym(lib, "openblas_set_num_threads");
    if (!eig || !threads) {
      l.error = std::string("the eigenvalue library ") +
                KOVIRA_OPENBLAS_SONAME + " lacks dsyevd_";
      return l;
    }
    // Our blocks already fill the cores; BLAS threads inside them would
    // only fight for the same cores and make the sums depend on the split.
    reinterpret_cast<SetThreads>(threads)(1);
    // A pool started all the same (OPENBLAS_NUM_THREADS set otherwise
    // before the program began) only sleeps now: ended here, so that it
    // adds no threads beside ours and a fork or exit finds it down.
    if (void* f = dlsym(lib, "blas_thread_shutdown_"))
      reinterpret_cast<Shutdown>(f)();
    l.dsyevd = reinterpret_cast<Dsyevd>(eig);
    l.zheevd = reinterpret_cast<Zheevd>(dlsym(lib, "zheevd_"));
    l.zgemm = reinterpret_cast<Zgemm>(dlsym(lib, "zgemm_"));
    return l;
  }();
  return loaded;
}

// LAPACKE's check before the call: a NaN in the triangle read is refused.
bool triangleHasNan(char uplo, int n, const double* a)
{
  const std::size_t un = static_cast<std::size_t>(n);
  for (std::size_t j = 0; j < un; ++j) {
    const std::size_t from = uplo == 'U' ? 0 : j;
    const std::size_t to = uplo == 'U' ? j + 1 : un;
    for (std::size_t i = from; i < to; ++i)
      if (std::isnan(a[j * un + i]))
        return true;
  }
  return false;
}

// dsyevd through its Fortran entry: the workspace query, then the call, as
// LAPACKE_dsyevd makes them (the block size of the reduction follows the
// workspace, and so do the bits). Returns info as LAPACKE gives it.
int dsyevd(const Lapack& l, char jobz, char uplo, int n, double* a, double* w)
{
  if (triangleHasNan(uplo, n, a))
    return -5;
  const int lda = n;
  int info = 0;
  double workQuery = 0;
  int iworkQuery = 0;
  int query = -1;
  l.dsyevd(&jobz,
           &uplo,
           &n,
           a,
           &lda,
           w,
           &workQuery,
           &query,
           &iworkQuery,
           &query,
           &info,
           1,
           1);
  if (info != 0)
    return info < 0 ? info - 1 : info;
  const int lwork = static_cast<int>(workQuery);
  const int liwork = iworkQuery;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<int> iwork(static_cast<std::size_t>(liwork));
  l.dsyevd(&jobz,
           &uplo,
           &n,
           a,
           &lda,
           w,
           work.data(),
           &lwork,
           iwork.data(),
           &liwork,
           &info,
           1,
           1);
  return info < 0 ? info - 1 : info;
}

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
  lapack();
}

void startWithOneBlasThread()
{
  // OpenBLAS reads this as it loads, which is at the first diagonalisation:
  // its pool never starts. Set before the program starts any thread.
  if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr)
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
}

int lapackEigen(int n, double* a, char uplo, bool vectors, double* w)
{
  const Lapack& l = lapack();
  if (!l.dsyevd)
    throw std::runtime_error(l.error);
  if (n < 0)
    return -4;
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
  const int info =
    guardMemory("the eigenvalues of a " + std::to_string(n) + " x " +
                  std::to_string(n) + " spin block",
                need,
                [&] { return dsyevd(l, vectors ? 'V' : 'N', uplo, n, a, w); });
  if (newBuffer)
    buffers = std::max(buffers.load(), now);
  // LAPACKE's code for work arrays it could not allocate.
  constexpr int WorkMemoryError = -1011;
  if (info == WorkMemoryError)
    throw OutOfMemory("the eigenvalues of a " + std::to_string(n) + " x " +
                        std::to_string(n) + " spin block",
                      need);
  return info;
}

int hermitianEigen(int n, std::complex<double>* a, bool vectors, double* w)
{
  const Lapack& l = lapack();
  if (!l.zheevd)
    throw std::runtime_error(l.error.empty()
                               ? std::string("the eigenvalue library ") +
                                   KOVIRA_OPENBLAS_SONAME + " lacks zheevd_"
                               : l.error);
  if (n < 0)
    return -3;
  if (n == 0)
    return 0;
  const std::size_t un = static_cast<std::size_t>(n);
  for (std::size_t j = 0; j < un; ++j)
    for (std::size_t i = 0; i <= j; ++i)
      if (std::isnan(a[j * un + i].real()) || std::isnan(a[j * un + i].imag()))
        return -4;
  const double nd = n;
  // zheevd's work arrays with vectors: 2n + n^2 complex, 1 + 5n + 2n^2
  // doubles, 3 + 5n ints.
  const double need =
    16 * (2 * nd + nd * nd) + 8 * (1 + 5 * nd + 2 * nd * nd) + 4 * (3 + 5 * nd);
  if (need > SmallWork)
    checkMemory("the levels of a " + std::to_string(n) + " x " +
                  std::to_string(n) + " anisotropic spin matrix",
                need);
  const char jobz = vectors ? 'V' : 'N', uplo = 'U';
  int info = 0, query = -1, lrworkQuery = 0, liworkQuery = 0;
  std::complex<double> lworkQuery;
  double rworkQuery = 0;
  l.zheevd(&jobz,
           &uplo,
           &n,
           a,
           &n,
           w,
           &lworkQuery,
           &query,
           &rworkQuery,
           &query,
           &liworkQuery,
           &query,
           &info,
           1,
           1);
  (void)lrworkQuery;
  if (info != 0)
    return info;
  const int lwork = static_cast<int>(lworkQuery.real());
  const int lrwork = static_cast<int>(rworkQuery);
  const int liwork = liworkQuery;
  // Kept per thread: a powder average calls this thousands of times at one
  // size, and fresh arrays each time cost more in page faults than the
  // small matrix costs in arithmetic.
  thread_local std::vector<std::complex<double>> work;
  thread_local std::vector<double> rwork;
  thread_local std::vector<int> iwork;
  work.resize(std::max(work.size(), static_cast<std::size_t>(lwork)));
  rwork.resize(std::max(rwork.size(), static_cast<std::size_t>(lrwork)));
  iwork.resize(std::max(iwork.size(), static_cast<std::size_t>(liwork)));
  l.zheevd(&jobz,
           &uplo,
           &n,
           a,
           &n,
           w,
           work.data(),
           &lwork,
           rwork.data(),
           &lrwork,
           iwork.data(),
           &liwork,
           &info,
           1,
           1);
  return info;
}

void adjointProduct(int m,
                    int n,
                    int k,
                    const std::complex<double>* a,
                    const std::complex<double>* b,
                    std::complex<double>* c)
{
  const Lapack& l = lapack();
  if (!l.zgemm)
    throw std::runtime_error(l.error.empty()
                               ? std::string("the eigenvalue library ") +
                                   KOVIRA_OPENBLAS_SONAME + " lacks zgemm_"
                               : l.error);
  if (m == 0 || n == 0)
    return;
  const std::complex<double> one(1), zero(0);
  const char ta = 'C', tb = 'N';
  const int lda = std::max(1, k), ldb = std::max(1, k), ldc = m;
  l.zgemm(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
}

std::vector<double> symmetricEigenvalues(int n, std::vector<double>& a)
{
  std::vector<double> w(static_cast<std::size_t>(n));
  if (n == 0)
    return w;
  const int info = lapackEigen(n, a.data(), 'U', false, w.data());
  if (info != 0)
    throw std::runtime_error("eigenvalue routine failed (dsyevd info " +
                             std::to_string(info) + ")");
  return w;
}

std::vector<double> symmetricEigenvalues(int n,
                                         std::vector<double>&& a,
                                         const ThreadBudget& budget)
{
  holdBlasToOneThread(); // first here: its statics outlive the tasks
  return solveBlock(budget, n, [n, m = std::move(a)]() mutable {
    return symmetricEigenvalues(n, m);
  });
}

} // namespace kovira
