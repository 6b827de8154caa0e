// Speed of exact diagonalisation for spin clusters: one chi(T) evaluation
// at 200 temperatures (all levels at the current J's, then the Boltzmann
// sums), the one-off construction of the spin-coupled basis, and the two
// candidate eigenvalue routines (LAPACK dsyevd over OpenBLAS, Eigen's
// SelfAdjointEigenSolver) on random symmetric blocks of the sizes met.
// bench/spin_bench.sh runs this beside the NumPy/SciPy peer.
#include "spin/coupledbasis.h"
#include "spin/symeigen.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <cmath>
#include <lapacke.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kovira;

namespace {

SpinCluster ring(int n, int twoS)
{
  SpinCluster c;
  for (int i = 0; i < n; ++i)
    c.centres.push_back(SpinCentre{ "M" + std::to_string(i + 1), twoS });
  for (int i = 0; i < n; ++i)
    c.bonds.push_back(SpinBond{ i, (i + 1) % n, 1 });
  return c;
}

// Two spins 5/2 (Fe1, Fe2) bridged to four spins 1/2 (Cu1..Cu4): J1
// Fe-Fe, J2 Fe-Cu, J3 Cu-Cu across; the three parts do not commute.
SpinCluster mixed()
{
  SpinCluster c;
  for (const char* n : { "Fe1", "Fe2" })
    c.centres.push_back(SpinCentre{ n, 5 });
  for (const char* n : { "Cu1", "Cu2", "Cu3", "Cu4" })
    c.centres.push_back(SpinCentre{ n, 1 });
  c.bonds = { { 0, 1, 1 }, { 0, 2, 2 }, { 0, 3, 2 }, { 1, 4, 2 },
              { 1, 5, 2 }, { 2, 4, 3 }, { 3, 5, 3 } };
  return c;
}

struct Model
{
  SpinCluster cluster;
  Coupling coupling;
};

const std::map<std::string, Model>& models()
{
  static const std::map<std::string, Model> m = {
    { "ring12x1/2", { ring(12, 1), { 0, 20, 0, 0, 0 } } },
    { "ring8x1", { ring(8, 2), { 0, 20, 0, 0, 0 } } },
    { "ring6x5/2", { ring(6, 5), { 0, 20, 0, 0, 0 } } },
    { "ring8x3/2", { ring(8, 3), { 0, 20, 0, 0, 0 } } },
    { "mixed576", { mixed(), { 0, 30, 60, -8, 0 } } },
  };
  return m;
}

const CoupledBasis& basisOf(const std::string& name)
{
  static std::map<std::string, std::unique_ptr<CoupledBasis>> built;
  auto& b = built[name];
  if (!b)
    b = std::make_unique<CoupledBasis>(models().at(name).cluster);
  return *b;
}

// chi(T) up to its constant, Van Vleck for isotropic multiplets:
// chi ~ sum S(S+1)(2S+1) exp(-E/kT) / (T sum (2S+1) exp(-E/kT)),
// e.g. O. Kahn, "Molecular Magnetism" (VCH, 1993), eq. (2.2.5).
std::vector<double> chiOf(const std::vector<Multiplet>& lv,
                          const std::vector<double>& temps)
{
  std::vector<double> chi;
  const double e0 = lv.front().energy;
  for (double t : temps) {
    double num = 0, den = 0;
    for (const Multiplet& m : lv) {
      const double s = m.twoS / 2.0;
      const double w = (m.twoS + 1) * m.count * std::exp(-(m.energy - e0) / t);
      num += s * (s + 1) * w;
      den += w;
    }
    chi.push_back(num / (den * t));
  }
  return chi;
}

std::vector<double> temperatures()
{
  std::vector<double> t;
  for (int i = 1; i <= 200; ++i)
    t.push_back(1.5 * i);
  return t;
}

void chiEvaluation(benchmark::State& state, const std::string& name)
{
  const CoupledBasis& basis = basisOf(name);
  const Coupling k = models().at(name).coupling;
  const std::vector<double> temps = temperatures();
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::vector<double> chi;
  for (auto _ : state) {
    const std::vector<Multiplet> lv = basis.levels(k, ThreadBudget(threads));
    chi = chiOf(lv, temps);
    benchmark::DoNotOptimize(chi.data());
  }
  // <S(S+1)> at 30 K, to hold against the peer's.
  state.counters["SS1_30K"] = chi[19] * temps[19];
  int largest = 0;
  for (int b = 0; b < basis.blockCount(); ++b)
    largest = std::max(largest, basis.blockSize(b));
  state.counters["states"] = clusterDimension(models().at(name).cluster);
  state.counters["largest_block"] = largest;
}

void construction(benchmark::State& state, const std::string& name)
{
  for (auto _ : state) {
    CoupledBasis basis(models().at(name).cluster);
    benchmark::DoNotOptimize(basis.blockCount());
  }
  state.counters["MB"] =
    CoupledBasis::estimate(models().at(name).cluster).bytes / 1e6;
}

std::vector<double> randomSymmetric(int n)
{
  std::mt19937_64 rng(static_cast<unsigned>(n));
  std::uniform_real_distribution<double> u(-1, 1);
  const size_t un = static_cast<size_t>(n);
  std::vector<double> a(un * un);
  for (size_t i = 0; i < un; ++i)
    for (size_t j = 0; j <= i; ++j)
      a[i * un + j] = a[j * un + i] = u(rng);
  return a;
}

void lapackEigenvalues(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = randomSymmetric(n);
  for (auto _ : state) {
    std::vector<double> work = a;
    benchmark::DoNotOptimize(symmetricEigenvalues(n, work).data());
  }
}

// LAPACK's two-stage reduction (band first, level-3 BLAS), eigenvalues only.
void lapackTwoStage(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = randomSymmetric(n);
  std::vector<double> w(static_cast<size_t>(n));
  symmetricEigenvalues(1, w); // the BLAS to one thread, as in ours
  for (auto _ : state) {
    std::vector<double> work = a;
    LAPACKE_dsyevd_2stage(
      LAPACK_COL_MAJOR, 'N', 'U', n, work.data(), n, w.data());
    benchmark::DoNotOptimize(w.data());
  }
}

void eigenEigenvalues(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = randomSymmetric(n);
  const Eigen::Map<const Eigen::MatrixXd> m(a.data(), n, n);
  for (auto _ : state) {
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(m,
                                                      Eigen::EigenvaluesOnly);
    benchmark::DoNotOptimize(es.eigenvalues().data());
  }
}

const int registered = [] {
  for (const auto& [name, model] : models()) {
    const bool big = name == "ring8x3/2" || name == "ring6x5/2";
    auto* b = benchmark::RegisterBenchmark(
      ("chi200/" + name).c_str(), chiEvaluation, name);
    b->Arg(1)->Arg(2)->ArgName("threads")->UseRealTime()->Unit(
      benchmark::kMillisecond);
    if (big)
      b->Iterations(3);
    auto* c = benchmark::RegisterBenchmark(
      ("build/" + name).c_str(), construction, name);
    c->Unit(benchmark::kMillisecond);
    if (big)
      c->Iterations(2);
  }
  for (auto* b :
       { benchmark::RegisterBenchmark("eigenvalues/lapack_dsyevd",
                                      lapackEigenvalues),
         benchmark::RegisterBenchmark("eigenvalues/lapack_2stage",
                                      lapackTwoStage),
         benchmark::RegisterBenchmark("eigenvalues/eigen", eigenEigenvalues) })
    b->Arg(200)->Arg(500)->Arg(1000)->Arg(1500)->Unit(benchmark::kMillisecond);
  return 0;
}();

} // namespace

BENCHMARK_MAIN();
