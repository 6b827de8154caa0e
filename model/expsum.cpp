/*
 * Computes a cluster model's Boltzmann sums for a batch of temperatures on one of three kernels:
 * plain std::exp, AVX2 with FMA, or AVX-512. The kernel is picked at run time from what the CPU
 * supports, using the widest one unless forceExpKernel has pinned another through the shared
 * atomic `forced`. The two vector kernels share one hand-built exp. It splits x into n ln2 + r,
 * evaluates a Taylor polynomial in r by Horner's rule, builds 2^n directly in the exponent bits,
 * and flushes results below Lowest to 0. expOnlySum and kernelExp dispatch the same way, so
 * benchmarks and tests see exactly the exp that expSums uses.
 */
#include "expsum.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns inside its own AVX-512 headers (their undefined-register
// helpers); nothing of ours is uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
// Every intrinsic kernel below is compiled only under this macro; on other targets each dispatch
// switch falls through to its default, plain C++ branch.
#define KOVIRA_X86 1
#endif

namespace kovira {

namespace {

// exp(x), x <= 0: x = n ln2 + r with |r| <= ln2/2, e^r by its Taylor series
// to r^13 (truncation below 2e-17 relative), times 2^n built in the
// exponent field. Below -708.39 (2^-1022) the result is 0: subnormal
// weights are flushed, which cannot matter next to the ground state's 1.
constexpr double Log2e = 1.4426950408889634;
// ln2 is split into a high and a low part, so r = x - n Ln2Hi - n Ln2Lo is reduced in two steps
// and keeps almost all the precision of x.
constexpr double Ln2Hi = 0.693147180369123816490;
constexpr double Ln2Lo = 1.90821492927058770002e-10;
// Adding 1.5 * 2^52 to x log2e rounds it to the nearest integer in the low mantissa bits. For x =
// -1: -1.4427 rounds to -1, so n = -1 and r = -1 + 0.6931 = -0.3069, inside +-ln2/2.
constexpr double Shifter = 6755399441055744.0; // 1.5 * 2^52
// Clamping to this value keeps n at least -1022: -708.39 * log2e = -1021.99, which rounds to
// -1022, so the biased exponent n + 1023 never drops below 1.
constexpr double Lowest = -708.39;
// Coefficients run from the highest degree down, in the order Horner's rule consumes them: p
// starts at 1/13! and each step does p = p r + c.
constexpr double Taylor[] = { 1.0 / 6227020800.0, // 1/13!
                              1.0 / 479001600.0,
                              1.0 / 39916800.0,
                              1.0 / 3628800.0,
                              1.0 / 362880.0,
                              1.0 / 40320.0,
                              1.0 / 5040.0,
                              1.0 / 720.0,
                              1.0 / 120.0,
                              1.0 / 24.0,
                              1.0 / 6.0,
                              0.5,
                              1.0,
                              1.0 };

// Adds to num and den instead of storing into them, so the caller must initialise both. No
// exponent is clamped here: std::exp handles underflow itself.
void scalarSums(const double* E,
                const double* A,
                const double* B,
                std::size_t ng,
                const double* ref,
                const double* invT,
                std::size_t nt,
                double* num,
                double* den)
{
  for (std::size_t t = 0; t < nt; ++t) {
    double n = 0, d = 0;
    for (std::size_t g = 0; g < ng; ++g) {
      // The caller's choice of ref keeps the exponent <= 0, so each weight lies in [0, 1] and no
      // sum can overflow.
      double w = std::exp((ref[t] - E[g]) * invT[t]);
      n += A[g] * w;
      d += B[g] * w;
    }
    num[t] += n;
    den[t] += d;
  }
}

#ifdef KOVIRA_X86

// Groups are taken in blocks that stay in the first-level cache while every
// temperature of the batch runs over them.
constexpr std::size_t Block = 1024;

__attribute__((target("avx2,fma"))) inline __m256d exp4(__m256d x)
{
  const __m256d lowest = _mm256_set1_pd(Lowest);
  // The mask is taken before the clamp on the next line. Because the comparison is ordered, a NaN
  // lane also fails it, so its result is 0 rather than NaN.
  const __m256d keep = _mm256_cmp_pd(x, lowest, _CMP_GE_OQ);
  x = _mm256_max_pd(x, lowest);
  const __m256d shifter = _mm256_set1_pd(Shifter);
  __m256d kd = _mm256_fmadd_pd(x, _mm256_set1_pd(Log2e), shifter);
  __m256d n = _mm256_sub_pd(kd, shifter);
  __m256d r = _mm256_fnmadd_pd(n, _mm256_set1_pd(Ln2Hi), x);
  r = _mm256_fnmadd_pd(n, _mm256_set1_pd(Ln2Lo), r);
  __m256d p = _mm256_set1_pd(Taylor[0]);
  for (std::size_t i = 1; i < sizeof Taylor / sizeof Taylor[0]; ++i)
    p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(Taylor[i]));
  // kd and shifter share an exponent, so subtracting their bit patterns leaves n as an int64.
  // Adding the bias 1023 and shifting by 52 places it in the exponent field; for n = -1 the field
  // is 1022, which is 0.5.
  __m256i bits = _mm256_castpd_si256(kd);
  bits = _mm256_sub_epi64(bits, _mm256_castpd_si256(shifter));
  bits =
    _mm256_slli_epi64(_mm256_add_epi64(bits, _mm256_set1_epi64x(1023)), 52);
  // Lanes that started below Lowest are zeroed here, after the clamped value has been computed.
  return _mm256_and_pd(_mm256_mul_pd(p, _mm256_castsi256_pd(bits)), keep);
}

// Runs four groups per step with no tail loop, so this depends on ng being a multiple of
// ExpSumPad. Each temperature walks all of its groups in one pass.
__attribute__((target("avx2,fma"))) void avx2Sums(const double* E,
                                                  const double* A,
                                                  const double* B,
                                                  std::size_t ng,
                                                  const double* ref,
                                                  const double* invT,
                                                  std::size_t nt,
                                                  double* num,
                                                  double* den)
{
  for (std::size_t t = 0; t < nt; ++t) {
    __m256d accN = _mm256_setzero_pd(), accD = _mm256_setzero_pd();
    const __m256d rt = _mm256_set1_pd(ref[t]);
    const __m256d it = _mm256_set1_pd(invT[t]);
    for (std::size_t g = 0; g < ng; g += 4) {
      __m256d x = _mm256_mul_pd(_mm256_sub_pd(rt, _mm256_loadu_pd(E + g)), it);
      __m256d w = exp4(x);
      accN = _mm256_fmadd_pd(_mm256_loadu_pd(A + g), w, accN);
      accD = _mm256_fmadd_pd(_mm256_loadu_pd(B + g), w, accD);
    }
    alignas(32) double n[4], d[4];
    _mm256_store_pd(n, accN);
    _mm256_store_pd(d, accD);
    // The lanes are reduced in a fixed pairwise order, so a temperature's result does not depend
    // on the batch it comes in.
    num[t] += (n[0] + n[1]) + (n[2] + n[3]);
    den[t] += (d[0] + d[1]) + (d[2] + d[3]);
  }
}

// The same algorithm as exp4. The masked multiply zeroes the flushed lanes directly instead of
// applying an AND afterwards.
__attribute__((target("avx512f,avx512dq"))) inline __m512d exp8(__m512d x)
{
  const __m512d lowest = _mm512_set1_pd(Lowest);
  const __mmask8 keep = _mm512_cmp_pd_mask(x, lowest, _CMP_GE_OQ);
  x = _mm512_max_pd(x, lowest);
  const __m512d shifter = _mm512_set1_pd(Shifter);
  __m512d kd = _mm512_fmadd_pd(x, _mm512_set1_pd(Log2e), shifter);
  __m512d n = _mm512_sub_pd(kd, shifter);
  __m512d r = _mm512_fnmadd_pd(n, _mm512_set1_pd(Ln2Hi), x);
  r = _mm512_fnmadd_pd(n, _mm512_set1_pd(Ln2Lo), r);
  __m512d p = _mm512_set1_pd(Taylor[0]);
  for (std::size_t i = 1; i < sizeof Taylor / sizeof Taylor[0]; ++i)
    p = _mm512_fmadd_pd(p, r, _mm512_set1_pd(Taylor[i]));
  __m512i bits = _mm512_castpd_si512(kd);
  bits = _mm512_sub_epi64(bits, _mm512_castpd_si512(shifter));
  bits = _mm512_slli_epi64(_mm512_add_epi64(bits, _mm512_set1_epi64(1023)), 52);
  return _mm512_maskz_mul_pd(keep, p, _mm512_castsi512_pd(bits));
}

__attribute__((target("avx512f,avx512dq"))) void avx512Sums(const double* E,
                                                            const double* A,
                                                            const double* B,
                                                            std::size_t ng,
                                                            const double* ref,
                                                            const double* invT,
                                                            std::size_t nt,
                                                            double* num,
                                                            double* den)
{
  // Per-temperature lane sums carried across blocks, so each temperature's
  // order of summation is the same whatever the batch.
  constexpr std::size_t MaxT = 64;
  // 64 temperatures x 8 lanes x 2 sums x 8 bytes comes to 8 KiB on the stack, aligned for the
  // aligned loads and stores below.
  alignas(64) double laneN[MaxT][8], laneD[MaxT][8];
  // Temperatures are taken in chunks of MaxT, and each chunk's lane sums start from zero.
  for (std::size_t t0 = 0; t0 < nt; t0 += MaxT) {
    const std::size_t tn = nt - t0 < MaxT ? nt - t0 : MaxT;
    for (std::size_t t = 0; t < tn; ++t)
      for (int l = 0; l < 8; ++l)
        laneN[t][l] = laneD[t][l] = 0;
    for (std::size_t b = 0; b < ng; b += Block) {
      // The last block ends at ng. For ng = 2500 the blocks are 0-1024, 1024-2048 and 2048-2500.
      const std::size_t be = ng - b < Block ? ng : b + Block;
      std::size_t t = 0;
      // Two temperatures per pass: each group's data is loaded once for
      // both, and the two independent exps keep the units busy. Each
      // temperature still has its own accumulators, so its sum is the same
      // whichever partner it has.
      for (; t + 1 < tn; t += 2) {
        // Reloading the lane sums carried from the previous block makes the result the same as one
        // pass over all groups in order.
        __m512d accN0 = _mm512_load_pd(laneN[t]);
        __m512d accD0 = _mm512_load_pd(laneD[t]);
        __m512d accN1 = _mm512_load_pd(laneN[t + 1]);
        __m512d accD1 = _mm512_load_pd(laneD[t + 1]);
        const __m512d rt0 = _mm512_set1_pd(ref[t0 + t]);
        const __m512d it0 = _mm512_set1_pd(invT[t0 + t]);
        const __m512d rt1 = _mm512_set1_pd(ref[t0 + t + 1]);
        const __m512d it1 = _mm512_set1_pd(invT[t0 + t + 1]);
        for (std::size_t g = b; g < be; g += 8) {
          const __m512d e = _mm512_loadu_pd(E + g);
          const __m512d a = _mm512_loadu_pd(A + g);
          const __m512d bb = _mm512_loadu_pd(B + g);
          __m512d w0 = exp8(_mm512_mul_pd(_mm512_sub_pd(rt0, e), it0));
          __m512d w1 = exp8(_mm512_mul_pd(_mm512_sub_pd(rt1, e), it1));
          accN0 = _mm512_fmadd_pd(a, w0, accN0);
          accD0 = _mm512_fmadd_pd(bb, w0, accD0);
          accN1 = _mm512_fmadd_pd(a, w1, accN1);
          accD1 = _mm512_fmadd_pd(bb, w1, accD1);
        }
        _mm512_store_pd(laneN[t], accN0);
        _mm512_store_pd(laneD[t], accD0);
        _mm512_store_pd(laneN[t + 1], accN1);
        _mm512_store_pd(laneD[t + 1], accD1);
      }
      // Picks up the single temperature left over when tn is odd, with the same per-lane
      // accumulation.
      for (; t < tn; ++t) {
        __m512d accN = _mm512_load_pd(laneN[t]);
        __m512d accD = _mm512_load_pd(laneD[t]);
        const __m512d rt = _mm512_set1_pd(ref[t0 + t]);
        const __m512d it = _mm512_set1_pd(invT[t0 + t]);
        for (std::size_t g = b; g < be; g += 8) {
          __m512d x =
            _mm512_mul_pd(_mm512_sub_pd(rt, _mm512_loadu_pd(E + g)), it);
          __m512d w = exp8(x);
          accN = _mm512_fmadd_pd(_mm512_loadu_pd(A + g), w, accN);
          accD = _mm512_fmadd_pd(_mm512_loadu_pd(B + g), w, accD);
        }
        _mm512_store_pd(laneN[t], accN);
        _mm512_store_pd(laneD[t], accD);
      }
    }
    // The 8 lanes are reduced in a fixed tree order and the result is added to the caller's num
    // and den.
    for (std::size_t t = 0; t < tn; ++t) {
      const double* n = laneN[t];
      const double* d = laneD[t];
      num[t0 + t] +=
        ((n[0] + n[1]) + (n[2] + n[3])) + ((n[4] + n[5]) + (n[6] + n[7]));
      den[t0 + t] +=
        ((d[0] + d[1]) + (d[2] + d[3])) + ((d[4] + d[5]) + (d[6] + d[7]));
    }
  }
}

// Reads 8 values per step with no tail, so n must be a multiple of 8.
__attribute__((target("avx512f,avx512dq"))) double avx512ExpOnly(
  const double* x,
  std::size_t n)
{
  __m512d acc = _mm512_setzero_pd();
  for (std::size_t i = 0; i < n; i += 8)
    acc = _mm512_add_pd(acc, exp8(_mm512_loadu_pd(x + i)));
  alignas(64) double a[8];
  _mm512_store_pd(a, acc);
  return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

__attribute__((target("avx2,fma"))) double avx2ExpOnly(const double* x,
                                                       std::size_t n)
{
  __m256d acc = _mm256_setzero_pd();
  for (std::size_t i = 0; i < n; i += 4)
    acc = _mm256_add_pd(acc, exp4(_mm256_loadu_pd(x + i)));
  alignas(32) double a[4];
  _mm256_store_pd(a, acc);
  return (a[0] + a[1]) + (a[2] + a[3]);
}

// exp of one value on the vector kernels: every lane holds x, lane 0 is
// read back.
__attribute__((target("avx2,fma"))) double avx2Exp(double x)
{
  alignas(32) double out[4];
  _mm256_store_pd(out, exp4(_mm256_set1_pd(x)));
  return out[0];
}

__attribute__((target("avx512f,avx512dq"))) double avx512Exp(double x)
{
  alignas(64) double out[8];
  _mm512_store_pd(out, exp8(_mm512_set1_pd(x)));
  return out[0];
}

#endif

// The kernels are appended from narrowest to widest, which makes the last entry the best one.
// __builtin_cpu_init makes sure the CPU data is ready even if this runs before static
// constructors.
std::vector<ExpKernel> detect()
{
  std::vector<ExpKernel> all = { ExpKernel::Scalar };
#ifdef KOVIRA_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    all.push_back(ExpKernel::Avx2);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    all.push_back(ExpKernel::Avx512);
#endif
  return all;
}

const std::vector<ExpKernel>& supported()
{
  // The function-local static runs detection once, and its initialisation is thread-safe.
  static const std::vector<ExpKernel> all = detect();
  return all;
}

ExpKernel best()
{
  return supported().back();
}

// -1: the best kernel; otherwise the forced ExpKernel.
std::atomic<int> forced{ -1 };

// The relaxed load is enough here because forceExpKernel is not called while another thread
// evaluates.
ExpKernel kernel()
{
  const int f = forced.load(std::memory_order_relaxed);
  return f < 0 ? best() : static_cast<ExpKernel>(f);
}

} // namespace

void expSums(const double* E,
             const double* A,
             const double* B,
             std::size_t ng,
             const double* ref,
             const double* invT,
             std::size_t nt,
             double* num,
             double* den)
{
  // The kernel is chosen again on every call, so a forced change takes effect on the next batch.
  switch (kernel()) {
#ifdef KOVIRA_X86
    case ExpKernel::Avx512:
      return avx512Sums(E, A, B, ng, ref, invT, nt, num, den);
    case ExpKernel::Avx2:
      return avx2Sums(E, A, B, ng, ref, invT, nt, num, den);
#endif
    default:
      return scalarSums(E, A, B, ng, ref, invT, nt, num, den);
  }
}

std::vector<ExpKernel> supportedExpKernels()
{
  return supported();
}

const char* kernelName(ExpKernel k)
{
  // Scalar breaks out of the switch and shares the fallback return with any value that is not an
  // enumerator.
  switch (k) {
    case ExpKernel::Avx512:
      return "avx512";
    case ExpKernel::Avx2:
      return "avx2";
    case ExpKernel::Scalar:
      break;
  }
  return "scalar";
}

const char* expSumKernel()
{
  return kernelName(kernel());
}

void forceExpKernel(std::optional<ExpKernel> k)
{
  // Resetting to -1 makes kernel() return to best().
  if (!k) {
    forced = -1;
    return;
  }
  // A kernel is checked against the detected set before it is stored, so a forced kernel can
  // always run on this CPU.
  const auto& ok = supported();
  if (std::find(ok.begin(), ok.end(), *k) == ok.end())
    throw std::invalid_argument(std::string("this CPU cannot run the ") +
                                kernelName(*k) + " kernel");
  forced = static_cast<int>(*k);
}

double expOnlySum(const double* x, std::size_t n)
{
  switch (kernel()) {
#ifdef KOVIRA_X86
    case ExpKernel::Avx512:
      return avx512ExpOnly(x, n);
    case ExpKernel::Avx2:
      return avx2ExpOnly(x, n);
#endif
    // The plain path calls std::exp with no flush below Lowest, so its tiny results can differ
    // from the vector kernels.
    default: {
      double s = 0;
      for (std::size_t i = 0; i < n; ++i)
        s += std::exp(x[i]);
      return s;
    }
  }
}

double kernelExp(double x)
{
  switch (kernel()) {
#ifdef KOVIRA_X86
    case ExpKernel::Avx512:
      return avx512Exp(x);
    case ExpKernel::Avx2:
      return avx2Exp(x);
#endif
    default:
      return std::exp(x);
  }
}

} // namespace kovira
