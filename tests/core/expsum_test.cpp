#include "kernels.h"
#include "model/expsum.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace kovira;
using kovira::test::onEveryKernel;

TEST(ExpSum, KernelExpMatchesLibm)
{
  onEveryKernel([](ExpKernel k) {
    for (double x : { 0.0,
                      -1e-300,
                      -1e-9,
                      -0.34657359,
                      -0.5,
                      -1.0,
                      -2.5,
                      -10.0,
                      -100.25,
                      -700.0,
                      -708.3 }) {
      SCOPED_TRACE(x);
      EXPECT_NEAR(kernelExp(x) / std::exp(x), 1.0, 4e-16);
    }
    if (k == ExpKernel::Scalar)
      return; // std::exp itself
    // Below the smallest normal double the weight is flushed to 0.
    EXPECT_EQ(kernelExp(-709.0), 0.0);
    EXPECT_EQ(kernelExp(-1e308), 0.0);
    EXPECT_EQ(kernelExp(-INFINITY), 0.0);
  });
}

// On an AVX-512 machine the AVX2 kernel is what AVX2-only desktops run: it
// must be among the kernels the tests go through.
TEST(ExpSum, EveryKernelTheCpuRunsIsOffered)
{
  const auto all = supportedExpKernels();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), ExpKernel::Scalar);
  if (all.back() == ExpKernel::Avx512) {
    EXPECT_NE(std::find(all.begin(), all.end(), ExpKernel::Avx2), all.end());
  }
  EXPECT_STREQ(expSumKernel(), kernelName(all.back()));
}

TEST(ExpSum, EveryKernelMatchesTheLiteralSum)
{
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> energy(0, 3000), weight(0, 50);
  const std::size_t ng = 1000; // a multiple of the pad
  std::vector<double> E(ng), A(ng), B(ng);
  for (std::size_t g = 0; g < ng; ++g) {
    E[g] = energy(rng);
    A[g] = weight(rng);
    B[g] = weight(rng) + 1;
  }
  E[17] = 0; // the ground state
  const std::vector<double> T = { 0.5, 2, 10, 77.7, 300, 1000, -40 };
  std::vector<double> ref(T.size()), invT(T.size());
  for (std::size_t t = 0; t < T.size(); ++t) {
    ref[t] = T[t] > 0 ? 0 : 3000;
    invT[t] = 1 / T[t];
  }
  onEveryKernel([&](ExpKernel) {
    std::vector<double> num(T.size()), den(T.size());
    expSums(E.data(),
            A.data(),
            B.data(),
            ng,
            ref.data(),
            invT.data(),
            T.size(),
            num.data(),
            den.data());
    for (std::size_t t = 0; t < T.size(); ++t) {
      long double n = 0, d = 0;
      for (std::size_t g = 0; g < ng; ++g) {
        long double w = std::exp(static_cast<long double>(ref[t] - E[g]) /
                                 static_cast<long double>(T[t]));
        n += A[g] * w;
        d += B[g] * w;
      }
      EXPECT_NEAR(num[t] / static_cast<double>(n), 1, 1e-13) << T[t];
      EXPECT_NEAR(den[t] / static_cast<double>(d), 1, 1e-13) << T[t];
      // One temperature alone gives the same bits as in the batch.
      double n1 = 0, d1 = 0;
      expSums(E.data(), A.data(), B.data(), ng, &ref[t], &invT[t], 1, &n1, &d1);
      EXPECT_EQ(n1, num[t]);
      EXPECT_EQ(d1, den[t]);
    }
    // The exp-only sum of the benchmarks runs on the same kernel.
    std::vector<double> x(ng);
    long double want = 0;
    for (std::size_t g = 0; g < ng; ++g) {
      x[g] = -E[g] / 300;
      want += std::exp(static_cast<long double>(x[g]));
    }
    EXPECT_NEAR(expOnlySum(x.data(), ng) / static_cast<double>(want), 1, 1e-13);
  });
}
