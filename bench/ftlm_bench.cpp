// Finite-temperature Lanczos against its goals, printed as figures:
//   ftlm_bench fe10 [R] [K] [L] [threads]   ring 10 x 5/2, J = -5 K (-2J): chi
//       at 40 temperatures from 2 to 300 K, relative standard error, the
//       high-temperature series at 3000 K, wall and processor time, peak
//       memory beside what exact diagonalisation would need
//   ftlm_bench ring N 2S [R] [K] [L] [threads]   the same for a ring of N
//       spins 2S/2 (ring 10 4: the 10 x 2 ring exact diagonalisation cannot
//       take)
//   ftlm_bench compare [R] [K] [L]        forced Lanczos against exact on
//       rings exact diagonalisation takes
//   ftlm_bench cyclic                   the ring of 9 x 3/2 exactly, by its
//       (M, k) blocks
//   ftlm_bench bias [R] [K] [L] [SEEDS] [FIRST]  forced Lanczos on the ring
//       of 8 x 3/2 at SEEDS seeds from FIRST (1): the mean deviation from exact
//       at a few temperatures, its standard error from the runs' own errors and
//       from the spread of the seeds
#include "spin/cyclic.h"
#include "spin/ftlm.h"
#include "spin/levels.h"
#include "spin/mblocks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace kovira;

namespace {

SpinCluster ring(int N, int twoS)
{
  SpinCluster c;
  for (int i = 0; i < N; ++i)
    c.centres.push_back({ "s" + std::to_string(i), twoS });
  for (int i = 0; i < N; ++i)
    c.bonds.push_back({ i, (i + 1) % N, 1 });
  return c;
}

double seconds(std::chrono::steady_clock::time_point t0)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
    .count();
}

double peakMiB()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Processor seconds of this process so far (all threads): on a shared
// machine the steadier figure.
double cpuSeconds()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double largestMBlock(const SpinCluster& c)
{
  const std::vector<double> m = mBlockSizes(c);
  return *std::max_element(m.begin(), m.end());
}

double exactAverage(const std::vector<Multiplet>& lv, double T)
{
  double e0 = lv.front().energy, num = 0, den = 0;
  for (const Multiplet& m : lv) {
    const double S = 0.5 * m.twoS;
    const double w = (m.twoS + 1) * m.count * std::exp(-(m.energy - e0) / T);
    num += S * (S + 1) * w;
    den += w;
  }
  return num / den;
}

// 40 temperatures from 2 to 300 K, evenly spaced in log T.
std::vector<double> temperatures()
{
  std::vector<double> T;
  for (int i = 0; i < 40; ++i)
    T.push_back(2 * std::pow(150.0, i / 39.0));
  return T;
}

// A ring of N spins twoS/2, J = -5 K (-2J), by Lanczos.
int ringRun(int N, int twoS, int R, int K, int L, int threads)
{
  const SpinCluster c = ring(N, twoS);
  const double J = -5;           // -2J convention
  const Coupling k{ 0, -2 * J }; // coefficient of S_a.S_b
  LanczosOptions o;
  o.R = R;
  o.K = K;
  o.L = L;
  const auto t0 = std::chrono::steady_clock::now();
  const LanczosRun run =
    runLanczos(c, k, o, ThreadBudget(static_cast<std::size_t>(threads)));
  const double solve = seconds(t0);
  double worst = 0;
  std::printf("# ring %d x %d/2, J = %g K (-2J), R = %d, K = %d, L = %d, %d "
              "threads\n",
              N,
              twoS,
              J,
              R,
              K,
              L,
              threads);
  std::printf("# T (K)\t<S(S+1)>\tse\trelative se\n");
  for (double T : temperatures()) {
    const LanczosEstimate e = lanczosSpinAverage(run, T);
    std::printf(
      "%.3f\t%.6f\t%.3g\t%.3g\n", T, e.value, e.error, e.error / e.value);
    if (T >= std::fabs(J))
      worst = std::max(worst, e.error / e.value);
  }
  const double all = seconds(t0);
  // chi T = C0 (1 + 4 X J / 3T): <S(S+1)> / (N X) to first order.
  const double X = 0.25 * twoS * (twoS + 2), Thigh = 3000;
  const double series = 1 + 4 * X * J / (3 * Thigh);
  const double got = lanczosSpinAverage(run, Thigh).value / (N * X);
  std::printf("solve %.1f s, with the 40 temperatures %.1f s wall, %.1f s "
              "of processor time\n",
              solve,
              all,
              cpuSeconds());
  std::printf("largest relative se at T >= |J|: %.3g %%\n", 100 * worst);
  std::printf("3000 K: chiT/C0 %.6f, first-order series %.6f, off by "
              "%.3g %%\n",
              got,
              series,
              100 * (got / series - 1));
  std::printf("peak memory %.0f MiB; exact would need: largest M block "
              "%.4g states (%.3g TiB as a matrix), largest (M, k) block %.4g "
              "(%.3g TiB complex)\n",
              peakMiB(),
              largestMBlock(c),
              8 * std::pow(largestMBlock(c), 2) / std::pow(1024.0, 4),
              cyclicLargestBlock(c),
              16 * std::pow(cyclicLargestBlock(c), 2) / std::pow(1024.0, 4));
  return 0;
}

int compare(int R, int K, int L)
{
  struct Case
  {
    const char* name;
    int N, twoS;
    double J;
  };
  for (const Case& t : { Case{ "14 x 1/2", 14, 1, -10 },
                         Case{ "6 x 5/2", 6, 5, -5 },
                         Case{ "8 x 3/2", 8, 3, -5 } }) {
    const SpinCluster c = ring(t.N, t.twoS);
    const Coupling k{ 0, -2 * t.J };
    LanczosOptions o;
    o.R = R;
    o.K = K;
    o.L = L;
    auto t0 = std::chrono::steady_clock::now();
    const LanczosRun run = runLanczos(c, k, o, ThreadBudget(2));
    const double lz = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    const auto lv = clusterLevels(c, k, ThreadBudget(2));
    const double ex = seconds(t0);
    double worstRel = 0, worstSe = 0, worstT = 0, worstThere = 0;
    for (double T : temperatures()) {
      const LanczosEstimate e = lanczosSpinAverage(run, T);
      const double x = exactAverage(lv, T);
      if (T >= std::fabs(t.J))
        worstRel = std::max(worstRel, std::fabs(e.value / x - 1));
      // Below 1e-12 of the value a difference is rounding, not error.
      const double se = e.error + 1e-12 * x;
      if (std::fabs(e.value - x) / se > worstSe) {
        worstSe = std::fabs(e.value - x) / se;
        worstT = T;
        worstThere = e.value / x - 1;
      }
    }
    std::printf("%s, J = %g K: Lanczos %.2f s, exact %.2f s; largest "
                "deviation at T >= |J| %.3g %%; largest |deviation| / se "
                "%.2f (at %.3g K, where it is %.3g %%)\n",
                t.name,
                t.J,
                lz,
                ex,
                100 * worstRel,
                worstSe,
                worstT,
                100 * worstThere);
  }
  return 0;
}

int cyclic()
{
  const SpinCluster c = ring(9, 3);
  const auto t0 = std::chrono::steady_clock::now();
  const auto lv = levelsByCyclicBlocks(c, { 0, 10 }, ThreadBudget(2));
  std::printf("ring 9 x 3/2 exactly by (M, k) blocks (largest %.0f states, "
              "of %.0f in the largest M block): %.1f s, %zu levels, peak "
              "%.0f MiB\n",
              cyclicLargestBlock(c),
              largestMBlock(c),
              seconds(t0),
              lv.size(),
              peakMiB());
  return 0;
}

// A systematic error shows as a mean deviation over many seeds that is
// several standard errors of that mean.
int bias(int R, int K, int L, int seeds, int first)
{
  const SpinCluster c = ring(8, 3);
  const Coupling k{ 0, 10 }; // J = -5 K (-2J)
  const auto lv = clusterLevels(c, k, ThreadBudget(2));
  const std::vector<double> Ts{ 5, 10, 15.6, 20, 25, 30, 50, 100 };
  std::vector<double> sum(Ts.size()), sq(Ts.size()), se2(Ts.size());
  for (int seed = first; seed < first + seeds; ++seed) {
    LanczosOptions o;
    o.R = R;
    o.K = K;
    o.L = L;
    o.seed = static_cast<std::uint64_t>(seed);
    const LanczosRun run = runLanczos(c, k, o, ThreadBudget(2));
    for (std::size_t i = 0; i < Ts.size(); ++i) {
      const LanczosEstimate e = lanczosSpinAverage(run, Ts[i]);
      const double x = exactAverage(lv, Ts[i]);
      const double d = e.value / x - 1;
      sum[i] += d;
      sq[i] += d * d;
      se2[i] += (e.error / x) * (e.error / x);
    }
  }
  std::printf("ring 8 x 3/2, J = -5 K, R = %d, K = %d, L = %d, seeds %d-%d\n",
              R,
              K,
              L,
              first,
              first + seeds - 1);
  const double n = seeds;
  for (std::size_t i = 0; i < Ts.size(); ++i) {
    const double mean = sum[i] / n;
    const double se = std::sqrt(se2[i]) / n;
    const double spread =
      seeds > 1 ? std::sqrt(std::max(0.0, sq[i] / n - mean * mean) / (n - 1))
                : 0;
    std::printf("T %6.1f K: mean deviation %+.4f %%, se of the mean %.4f %% "
                "(from the seeds' spread %.4f %%), %.2f se\n",
                Ts[i],
                100 * mean,
                100 * se,
                100 * spread,
                se > 0 ? mean / se : 0);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  const std::string what = argc > 1 ? argv[1] : "fe10";
  auto arg = [&](int i, int dflt) {
    return argc > i ? std::atoi(argv[i]) : dflt;
  };
  if (what == "fe10")
    return ringRun(10, 5, arg(2, 2), arg(3, 16), arg(4, 24), arg(5, 2));
  if (what == "ring")
    return ringRun(std::max(3, arg(2, 10)),
                   std::max(1, arg(3, 4)),
                   arg(4, 2),
                   arg(5, 16),
                   arg(6, 24),
                   arg(7, 2));
  if (what == "bias")
    return bias(arg(2, 20),
                arg(3, 80),
                arg(4, 12),
                std::max(1, arg(5, 32)),
                std::max(1, arg(6, 1)));
  if (what == "compare")
    return compare(arg(2, 20), arg(3, 80), arg(4, 12));
  if (what == "cyclic")
    return cyclic();
  std::fprintf(
    stderr, "usage: ftlm_bench fe10|ring N 2S|compare|cyclic|bias [R] [K]\n");
  return 2;
}
