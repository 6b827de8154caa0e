#include "symeigen.h"

#include <cmath>
#include <cstddef>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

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
using SetThreads = void (*)(int);

struct Lapack
{
  Dsyevd dsyevd = nullptr;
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
    l.dsyevd = reinterpret_cast<Dsyevd>(eig);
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

} // namespace

int lapackEigenvalues(char uplo, int n, double* a, double* w)
{
  const Lapack& l = lapack();
  if (!l.dsyevd)
    throw std::runtime_error(l.error);
  if (n < 0)
    return -4;
  if (n == 0)
    return 0;
  if (triangleHasNan(uplo, n, a))
    return -5;
  // The workspace query, then the call, as LAPACKE_dsyevd makes them (the
  // block size of the reduction follows the workspace, and so do the bits).
  const char jobz = 'N';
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

std::vector<double> symmetricEigenvalues(int n, std::vector<double>& a)
{
  std::vector<double> w(static_cast<std::size_t>(n));
  if (n == 0)
    return w;
  const int info = lapackEigenvalues('U', n, a.data(), w.data());
  if (info != 0)
    throw std::runtime_error("eigenvalue routine failed (dsyevd info " +
                             std::to_string(info) + ")");
  return w;
}

} // namespace kovira
