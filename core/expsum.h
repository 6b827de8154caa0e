#pragma once
#include <cstddef>

namespace kovira {

// The Boltzmann sums of a cluster model for a batch of temperatures:
//   num[t] += sum_g A[g] * exp((ref[t] - E[g]) * invT[t])
//   den[t] += sum_g B[g] * exp((ref[t] - E[g]) * invT[t])
// over groups g = 0..ng-1, for t = 0..nt-1. The caller chooses ref[t] so
// that every exponent is <= 0 (the lowest energy for T > 0, the highest
// for T < 0); exponents below the smallest normal double give 0.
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

// The kernel expSums runs on this machine: "avx512", "avx2" or "scalar".
const char* expSumKernel();

// Forces the scalar kernel (tests compare the kernels; 0 = automatic).
void forceScalarExpSum(bool on);

// sum of exp(x[i]) for x[i] <= 0 on the same vector exp as expSums, with
// nothing else to do: the exp limit that benchmarks compare expSums with.
// n must be a multiple of ExpSumPad.
double expOnlySum(const double* x, std::size_t n);

// exp(x) for x <= 0 as the vector kernels compute it (tests).
double kernelExp(double x);

} // namespace kovira
