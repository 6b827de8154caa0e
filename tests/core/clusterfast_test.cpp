// The fast cluster evaluation (merged states, batched vector sums, two
// threads) against the cluster formula written out state by state.
#include "core/chicalc.h"
#include "core/clustercache.h"
#include "headless/memorycontrols.h"
#include "kernels.h"
#include "model/expsum.h"
#include "model/modelkind.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace kovira;
using kovira::test::onEveryKernel;

namespace {

// The reduced value of the cluster formula, one state at a time, with the
// exponent taken from the lowest (T > 0) or highest (T < 0) energy.
double literalV(const RunState& rs, double T)
{
  const int n = static_cast<int>(rs.nterms);
  auto energy = [&](int i) {
    double e = 0;
    for (int k = 1; k <= rs.nJ; ++k)
      e += static_cast<double>(
             rs.stE[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]) *
           static_cast<double>(rs.Jval[static_cast<std::size_t>(k)]);
    return e;
  };
  double ref = energy(1);
  for (int i = 2; i <= n; ++i)
    ref = T > 0 ? std::fmin(ref, energy(i)) : std::fmax(ref, energy(i));
  double num = 0, den = 0;
  for (int i = 1; i <= n; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    const double S = static_cast<double>(rs.stS[iu]);
    const double w = (2 * S + 1) * static_cast<double>(rs.stdeg[iu]) *
                     std::exp(-(energy(i) - ref) / T);
    num += S * (S + 1) * w;
    den += w;
  }
  return num / den;
}

struct Model
{
  const char* name;
  int states;
  int nJ;
  float spread; // coefficients drawn from [-spread, spread]
  int distinct; // number of distinct coefficient vectors (0 = all)
  std::vector<float> J;
};

void fill(RunState& rs, const Model& m, std::uint64_t seed)
{
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> coef(-m.spread, m.spread);
  std::uniform_int_distribution<int> twoS(0, 20), mult(1, 9);
  std::vector<std::array<float, 5>> pool;
  for (int i = 0; i < (m.distinct ? m.distinct : m.states); ++i) {
    std::array<float, 5> c{};
    for (int k = 1; k <= m.nJ; ++k)
      c[static_cast<std::size_t>(k)] = std::round(coef(rng) * 4) / 4;
    pool.push_back(c);
  }
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  rs.fitkind = kindCode(ModelKind::Cluster);
  rs.nterms = static_cast<float>(m.states);
  rs.nJ = static_cast<std::int16_t>(m.nJ);
  for (int i = 1; i <= m.states; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    rs.stS[iu] = static_cast<float>(twoS(rng)) / 2;
    rs.stdeg[iu] = static_cast<std::int16_t>(mult(rng));
    const auto& c = m.distinct ? pool[pick(rng)] : pool[iu - 1];
    for (int k = 1; k <= m.nJ; ++k)
      rs.stE[iu][static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k)];
  }
  for (int k = 1; k <= m.nJ; ++k)
    rs.Jval[static_cast<std::size_t>(k)] = m.J[static_cast<std::size_t>(k - 1)];
  ++rs.modelGeneration;
}

} // namespace

TEST(ClusterFast, MatchesTheStateByStateFormula)
{
  const Model models[] = {
    { "one state", 1, 1, 3, 0, { -10 } },
    { "nJ 0", 50, 0, 0, 0, {} },
    { "dimer-like, negative J", 40, 1, 30, 6, { -80 } },
    { "positive J", 300, 2, 20, 0, { 15, 3 } },
    { "four J, merged", 5000, 4, 10, 64, { -7, 2.5f, 11, -0.5f } },
    { "huge spread, underflowing states", 2000, 2, 1e5f, 0, { 50, -30 } },
  };
  const std::vector<double> temps = { 0.3,  1.8, 2,   5,    20,
                                      77.7, 150, 300, 1000, -25 };
  MemoryControls ui;
  for (const char* f : { "g_value", "theta", "alpha", "TIP" })
    ui.setText(*ctlByName(f), "0");
  ui.setText(Ctl::g_value, "2");
  for (const auto& m : models) {
    SCOPED_TRACE(m.name);
    auto rs = std::make_unique<RunState>();
    fill(*rs, m, 42);
    std::vector<double> batch(temps.size());
    std::vector<std::optional<EvalFailure>> errors(temps.size());
    onEveryKernel([&](ExpKernel) {
      chicalcBatch(
        *rs, ui, temps.data(), temps.size(), batch.data(), errors.data());
      for (std::size_t t = 0; t < temps.size(); ++t) {
        SCOPED_TRACE(temps[t]);
        ASSERT_FALSE(errors[t]) << errors[t]->message();
        const double want = 4 * literalV(*rs, temps[t]) / (8 * temps[t]);
        EXPECT_NEAR(batch[t] / want, 1, 1e-12);
        // One temperature alone gives the batch's bits.
        EXPECT_EQ(chicalc(*rs, ui, temps[t]), batch[t]);
      }
    });
  }
}

TEST(ClusterFast, SameBitsForOneAndTwoThreads)
{
  auto rs = std::make_unique<RunState>();
  fill(*rs, { "big", 60000, 2, 40, 0, { -12, 4 } }, 7);
  MemoryControls ui;
  ui.setText(Ctl::g_value, "2.1");
  ui.setText(Ctl::theta, "-1");
  ui.setText(Ctl::alpha, "0.01");
  ui.setText(Ctl::TIP, "0.0001");
  std::vector<double> temps;
  for (int i = 1; i <= 200; ++i)
    temps.push_back(1.5 * i);
  onEveryKernel([&](ExpKernel) {
    std::vector<double> one(temps.size()), two(temps.size());
    std::vector<std::optional<EvalFailure>> errors(temps.size());
    chicalcBatch(*rs,
                 ui,
                 temps.data(),
                 temps.size(),
                 one.data(),
                 errors.data(),
                 ThreadBudget(1));
    chicalcBatch(*rs,
                 ui,
                 temps.data(),
                 temps.size(),
                 two.data(),
                 errors.data(),
                 ThreadBudget(2));
    EXPECT_EQ(one, two);
  });
}

TEST(ClusterFast, MergesStatesWithEqualCoefficients)
{
  auto rs = std::make_unique<RunState>();
  fill(*rs, { "merged", 3000, 3, 5, 25, { 1, 2, 3 } }, 3);
  const ClusterTable& t = clusterTable(*rs, 3000, 3);
  const std::size_t groups = t.groups;
  EXPECT_LE(groups, 25u);
  EXPECT_EQ(t.padded % ExpSumPad, 0u);
  // An unchanged model keeps its table; a reload makes a new one.
  EXPECT_EQ(&clusterTable(*rs, 3000, 3), &t);
  for (int k = 1; k <= 3; ++k)
    rs->stE[1][static_cast<std::size_t>(k)] = 99; // a coefficient of its own
  ++rs->modelGeneration;
  EXPECT_EQ(clusterTable(*rs, 3000, 3).groups, groups + 1);
}

TEST(ClusterFast, FailuresComeInTemperatureOrder)
{
  auto rs = std::make_unique<RunState>();
  fill(*rs, { "small", 10, 1, 3, 0, { -5 } }, 1);
  MemoryControls ui;
  ui.setText(Ctl::g_value, "2");
  ui.setText(Ctl::theta, "0");
  ui.setText(Ctl::alpha, "0");
  ui.setText(Ctl::TIP, "0");
  const double temps[] = { 5, 0, 10, INFINITY };
  double chi[4];
  std::optional<EvalFailure> errors[4];
  using Kind = EvalFailure::Kind;
  chicalcBatch(*rs, ui, temps, 4, chi, errors);
  EXPECT_FALSE(errors[0]);
  ASSERT_TRUE(errors[1]);
  EXPECT_EQ(errors[1]->kind, Kind::ZeroT);
  EXPECT_EQ(errors[1]->message(), "the model cannot be evaluated at T = 0 K");
  EXPECT_FALSE(errors[2]);
  ASSERT_TRUE(errors[3]);
  EXPECT_EQ(errors[3]->kind, Kind::NotFiniteT);
  EXPECT_FALSE(errors[3]->namesT());
  EXPECT_EQ(chi[2], chicalc(*rs, ui, 10));
  ui.setText(Ctl::g_value, "x");
  chicalcBatch(*rs, ui, temps, 4, chi, errors);
  ASSERT_TRUE(errors[0]);
  EXPECT_EQ(errors[0]->kind, Kind::Model);
  EXPECT_EQ(errors[0]->T, 5);
  EXPECT_EQ(errors[0]->message(),
            "cannot evaluate the model at T = 5 K: the g field (\"x\") is not "
            "a number");
  // chicalc throws the same failure as a value.
  try {
    chicalc(*rs, ui, 5);
    ADD_FAILURE() << "no throw";
  } catch (const EvalError& e) {
    EXPECT_EQ(e.failure().kind, Kind::Model);
    EXPECT_EQ(e.what(), errors[0]->message());
  }
  EXPECT_EQ(errors[1]->kind, Kind::ZeroT);
}
