#pragma once
#include "base/stoppable.h"
#include "base/threadbudget.h"

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace kovira {

// Every LAPACK call of the program goes through here, so that the BLAS
// under it is set up in one place: held to one thread (callers run several
// of these at once on a thread budget, and a threaded BLAS would split its
// sums by the machine's core count, changing the last bits) and with its
// own idle thread pool ended, so that it adds no threads beside ours.

// Loads OpenBLAS and holds it to one thread; idempotent, thread-safe.
// Called by every function below; call it early to end the BLAS pool
// before threads start. Throws nothing: a library that cannot be loaded is
// reported by the functions below.
void holdBlasToOneThread();

// For a program's main, before it starts any thread: OpenBLAS starts its
// thread pool as it loads, and each pool thread maps a work buffer at once;
// under a tight memory limit that mapping fails and the thread spins
// forever (and the program hangs at exit, joining it). OpenBLAS is loaded
// on the first diagonalisation (a program that never diagonalises never
// pays for its loading), so setting OPENBLAS_NUM_THREADS=1 here, unless the
// environment sets it, keeps the pool from ever starting.
void startWithOneBlasThread();

// LAPACK dsyevd on the real symmetric n x n matrix `a` (column major; only
// the `uplo` triangle, 'U' or 'L', is read; `a` is overwritten, with the
// eigenvectors as columns when `vectors`). Eigenvalues ascending into w
// (n entries). Returns LAPACK's info (0: done). Before the call the memory
// it needs (its work arrays, and the BLAS's work buffer when this call may
// be the first of its thread to need one) is checked against the real
// limits: throws OutOfMemory rather than letting the BLAS spin on a
// mapping it cannot get. Throws std::runtime_error when OpenBLAS cannot be
// loaded.
int lapackEigen(int n, double* a, char uplo, bool vectors, double* w);

// LAPACK zheevd on the complex Hermitian n x n matrix `a` (column major;
// the upper triangle is read; `a` is overwritten, with the eigenvectors as
// columns when `vectors`). Eigenvalues ascending into w. Returns LAPACK's
// info (0: done); OutOfMemory where its work arrays do not fit, and
// std::runtime_error when the library cannot be loaded.
int hermitianEigen(int n, std::complex<double>* a, bool vectors, double* w);

// c = a^H b by BLAS zgemm, column major: a is k x m, b is k x n, c is
// m x n. The BLAS picks the machine's vector kernels at run time, which
// the portable build of our own code cannot.
void adjointProduct(int m,
                    int n,
                    int k,
                    const std::complex<double>* a,
                    const std::complex<double>* b,
                    std::complex<double>* c);

// Eigenvalues, ascending, of the real symmetric n x n matrix `a` (column
// major; only the upper triangle is read, and `a` is overwritten). Throws
// std::runtime_error if LAPACK reports a failure, OutOfMemory as above.
std::vector<double> symmetricEigenvalues(int n, std::vector<double>& a);

// Blocks from this size up take long enough (tens of ms and more) that a
// stop flag must be answered inside them, and starting their task costs
// nothing beside their arithmetic.
constexpr int StoppableBlock = 300;

// As above on a matrix handed over, under `budget`: with a stop flag and n
// at least StoppableBlock the LAPACK call runs as a stoppable task that
// owns `a` (base/stoppable.h), so that a stop throws Interrupted within
// about 50 ms while the abandoned call ends on its own. The eigenvalues
// are the same bits either way.
std::vector<double> symmetricEigenvalues(int n,
                                         std::vector<double>&& a,
                                         const ThreadBudget& budget);

// A block's diagonalisation `solve` (owning what it reads) run under
// `budget`: with a stop flag and at least StoppableBlock rows, as a
// stoppable task (base/stoppable.h), so that a stop throws Interrupted
// within about 50 ms while the abandoned call ends on its own; else in
// place. The result is the same bits either way. A caller whose solve
// uses LAPACK holds the BLAS to one thread first, so that its statics are
// older than the record of abandoned tasks and outlive it at exit.
template<class F>
auto solveBlock(const ThreadBudget& budget, std::ptrdiff_t rows, F solve)
  -> decltype(solve())
{
  if (!budget.stoppable() || rows < StoppableBlock)
    return solve();
  return runStoppable(budget, std::move(solve));
}

} // namespace kovira
