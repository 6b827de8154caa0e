// Speed of the cluster model: the state-by-state formula (kept here as the
// baseline) against the product's evaluation, for one measure's worth of
// temperatures (200), on a worst-case model (150 000 states, no two alike,
// 2 J) and on a Kambe-type listing (8 spins 5/2, 135 954 states, 2 J).
// Counters: exps/s is state-temperature pairs per second.
#include "core/chicalc.h"
#include "core/modelfile.h"
#include "headless/memorycontrols.h"
#include "model/clustertable.h"
#include "model/expsum.h"
#include "model/modelkind.h"
#include "ui/modelload.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace kovira;

namespace {

// Shared input for both evaluations: a run state, controls set to g 2 and theta, alpha and TIP 0,
// and the 200 temperatures.
struct Setup
{
  std::unique_ptr<RunState> rs = std::make_unique<RunState>();
  MemoryControls ui;
  std::vector<double> temps;
  Setup()
  {
    ui.setText(Ctl::g_value, "2");
    ui.setText(Ctl::theta, "0");
    ui.setText(Ctl::alpha, "0");
    ui.setText(Ctl::TIP, "0");
    // The temperatures run from 1.5 K to 300 K in steps of 1.5 K.
    for (int i = 1; i <= 200; ++i)
      temps.push_back(1.5 * i);
  }
};

Setup& worstCase()
{
  static Setup w;
  // A static flag initialised by a lambda fills the static Setup exactly once, on the first call.
  // The literal and product benchmarks therefore see the same model.
  static const bool filled = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<float> coef(-60, 60);
    RunState& rs = *w.rs;
    rs.fitkind = kindCode(ModelKind::Cluster);
    rs.nterms = MaxStates;
    rs.nJ = 2;
    // The state arrays are indexed from 1 to MaxStates.
    for (std::size_t i = 1; i <= MaxStates; ++i) {
      // The spin cycles through 0, 0.5, …, 10. For example, i = 23 gives 23 % 21 = 2, so S = 1.
      rs.stS[i] = static_cast<float>(i % 21) / 2;
      rs.stdeg[i] = 1;
      rs.stE[i][1] = coef(rng); // continuous: no two states alike
      rs.stE[i][2] = coef(rng);
    }
    rs.Jval[1] = -3;
    rs.Jval[2] = 1.5f;
    return true;
  }();
  (void)filled;
  return w;
}

Setup& kambe()
{
  static Setup k;
  static const bool loaded = [] {
    const std::string file = "/tmp/kovira-bench-kambe.fit";
    const std::string cmd = "python3 " + std::string(KOVIRA_SOURCE_DIR) +
                            "/tools/make_kambe_cluster.py --unmerged --two-j " +
                            file + " >/dev/null";
    // With no listing there is nothing to load, so a failed script ends the program.
    if (std::system(cmd.c_str()) != 0)
      std::abort();
    loadModelFile(file, *k.rs, k.ui);
    k.rs->Jval[1] = -10;
    k.rs->Jval[2] = -2;
    return true;
  }();
  (void)loaded;
  return k;
}

// The cluster formula as written: energies recomputed for every
// temperature, one scalar exp per state and temperature.
double literalV(const RunState& rs, double T)
{
  const int n = static_cast<int>(rs.nterms);
  auto energy = [&](std::size_t i) {
    double e = 0;
    for (int k = 1; k <= rs.nJ; ++k)
      e += static_cast<double>(rs.stE[i][static_cast<std::size_t>(k)]) *
           static_cast<double>(rs.Jval[static_cast<std::size_t>(k)]);
    return e;
  };
  // The lowest energy is subtracted in every exponent, so the largest weight is exp(0) = 1 and
  // cannot overflow at low T. The shift cancels in num/den.
  double ref = energy(1);
  for (int i = 2; i <= n; ++i)
    ref = std::fmin(ref, energy(static_cast<std::size_t>(i)));
  double num = 0, den = 0;
  for (int s = 1; s <= n; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const double S = static_cast<double>(rs.stS[i]);
    // The weight of a state is (2S+1)·deg·exp(−(E−ref)/T).
    const double w = (2 * S + 1) * static_cast<double>(rs.stdeg[i]) *
                     std::exp(-(energy(i) - ref) / T);
    num += S * (S + 1) * w;
    den += w;
  }
  // The result is the Boltzmann-weighted mean of S(S+1).
  return num / den;
}

void literal(benchmark::State& state, Setup& s)
{
  for (auto _ : state)
    for (double T : s.temps)
      benchmark::DoNotOptimize(literalV(*s.rs, T));
  // The per-iteration count, 200 temperatures × nterms states, is multiplied by the iterations and
  // divided by the time, which gives state-temperature pairs per second.
  state.counters["exps/s"] = benchmark::Counter(
    static_cast<double>(s.temps.size()) * static_cast<double>(s.rs->nterms),
    benchmark::Counter::kIsIterationInvariantRate);
}

void product(benchmark::State& state, Setup& s)
{
  std::vector<double> chi(s.temps.size());
  std::vector<std::optional<EvalFailure>> err(s.temps.size());
  for (auto _ : state) {
    // The thread budget is the benchmark's argument, 1 or 2.
    chicalcBatch(*s.rs,
                 s.ui,
                 s.temps.data(),
                 s.temps.size(),
                 chi.data(),
                 err.data(),
                 ThreadBudget(static_cast<std::size_t>(state.range(0))));
    benchmark::DoNotOptimize(chi.data());
  }
  // The cache exists once chicalcBatch has run. Its padded count is the number of states used in
  // the rate, so the two rates count different things.
  const auto& t = *s.rs->clusterCache;
  state.counters["groups"] = static_cast<double>(t.groups);
  state.counters["exps/s"] = benchmark::Counter(
    static_cast<double>(s.temps.size()) * static_cast<double>(t.padded),
    benchmark::Counter::kIsIterationInvariantRate);
}

// The exp limit on this machine: the same vector exp with nothing else, on
// each kernel the CPU runs (argument: 0 plain C++, 1 AVX2, 2 AVX-512).
void expLimit(benchmark::State& state)
{
  // Arguments 0 to 2 map directly onto the kernels. A kernel the CPU lacks is skipped before
  // anything is forced, so no reset is needed on that path.
  const auto kernel = static_cast<ExpKernel>(state.range(0));
  const auto all = supportedExpKernels();
  if (std::find(all.begin(), all.end(), kernel) == all.end()) {
    state.SkipWithError("this CPU cannot run the kernel");
    return;
  }
  forceExpKernel(kernel);
  std::vector<double> x(MaxStates + 8);
  std::mt19937_64 rng(2);
  // The arguments lie in [−40, 0], so every exp lies in (0, 1].
  std::uniform_real_distribution<double> u(-40, 0);
  for (auto& v : x)
    v = u(rng);
  for (auto _ : state)
    benchmark::DoNotOptimize(expOnlySum(x.data(), x.size()));
  state.counters["exps/s"] =
    benchmark::Counter(static_cast<double>(x.size()),
                       benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(expSumKernel());
  // This restores automatic kernel choice, so later benchmarks are not pinned to this kernel.
  forceExpKernel(std::nullopt);
}

} // namespace

// The literal formula is slow, so it runs a fixed 3 iterations.
BENCHMARK_CAPTURE(literal, worst_case, worstCase())
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3);
// Real time is measured because with 2 threads the caller's CPU time would leave out the helper's
// work.
BENCHMARK_CAPTURE(product, worst_case, worstCase())
  ->Arg(1)
  ->Arg(2)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();
BENCHMARK_CAPTURE(literal, kambe, kambe())
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3);
BENCHMARK_CAPTURE(product, kambe, kambe())
  ->Arg(1)
  ->Arg(2)
  ->Unit(benchmark::kMicrosecond)
  ->UseRealTime();
BENCHMARK(expLimit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The macro supplies a main that runs every registered benchmark.
BENCHMARK_MAIN();
