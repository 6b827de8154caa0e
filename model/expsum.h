#pragma once
#include <cstddef>
#include <optional>
#include <vector>

namespace kovira {

// The Boltzmann sums of a cluster model for a batch of temperatures:
//   num[t] += sum_g A[g] * exp((ref[t] - E[g]) * invT[t])
//   den[t] += sum_g B[g] * exp((ref[t] - E[g]) * invT[t])
// over groups g = 0..ng-1, for t = 0..nt-1. The caller chooses ref[t] so
// that every exponent is <= 0 (the lowest energy for T > 0, the highest
// for T < 0); the vector kernels give weight 0 where the exp would fall
// below the smallest normal double.
// ng must be a multiple of ExpSumPad (pad with A = B = 0 and any E of the
// table). Each temperature's sum runs over the groups in one fixed order,
// so a temperature's result does not depend on which batch it is in.
constexpr std::size_t ExpSumPad = 8;

void expSums(const double* E,
             const double* A,
             const double* B,
             std::size_t ng,
             const double* ref,
             const double* invT,
             std::size_t nt,
             double* num,
             double* den);

// The implementations of expSums and expOnlySum: plain C++ (std::exp),
// AVX2 with FMA, AVX-512 (F and DQ). The vector kernels share one exp.
enum class ExpKernel
{
  Scalar,
  Avx2,
  Avx512
};

// The kernels this CPU can run, plain C++ first; the last is the one used
// unless another is forced.
std::vector<ExpKernel> supportedExpKernels();

// "scalar", "avx2" or "avx512".
const char* kernelName(ExpKernel k);

// The name of the kernel expSums runs now.
const char* expSumKernel();

// Runs expSums, expOnlySum and kernelExp on kernel k from now on, for the
// whole process (tests and benchmarks compare the kernels); nullopt goes
// back to the best one. Throws std::invalid_argument for a kernel this CPU
// cannot run. Not to be called while another thread evaluates.
void forceExpKernel(std::optional<ExpKernel> k);

// sum of exp(x[i]) for x[i] <= 0 on the same vector exp as expSums, with
// nothing else to do: the exp limit that benchmarks compare expSums with.
// n must be a multiple of ExpSumPad.
double expOnlySum(const double* x, std::size_t n);

// exp(x) for x <= 0 as the running kernel computes it inside expSums
// (tests): the vector kernels give 0 below -708.39, where the result would
// no longer be a normal double; the plain kernel is std::exp.
double kernelExp(double x);

} // namespace kovira
