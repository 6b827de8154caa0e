// Zeeman diagrams of anisotropic models against closed forms, and their
// refusals.
#include "base/failure.h"
#include "base/physconst.h"
#include "model/evaluator.h"
#include "model/spinmodel.h"
#include "spin/spinfile.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using namespace kovira;

namespace {

Evaluator evaluator(const std::string& text)
{
  std::istringstream in(text);
  ModelSpec s;
  s.fitkind = kindCode(ModelKind::Spin);
  s.spinModel = std::make_shared<const SpinModel>(readSpinFile(in));
  s.nJ = s.spinModel->file().nJ;
  s.nmono =
    static_cast<std::int16_t>(s.spinModel->file().cluster.centres.size());
  s.spin = effectiveSpin(s.spinModel->file().cluster);
  return Evaluator(std::move(s));
}

ParamValues params()
{
  ParamValues p{};
  p[at(Param::G)] = 2;
  return p;
}

} // namespace

// Each case: a single ion, a direction, and its levels at field B (T) in K
// above the lowest zero-field level (0 in each), in closed form.
TEST(Zeeman, SingleIonsAgainstClosedForms)
{
  struct Case
  {
    const char* centre;
    double theta, phi;
    std::vector<double> (*levels)(double b); // b = mu_B B / k_B
  };
  const Case cases[] = {
    // S = 1, axial D = 8 K, field along z: M = 0 at 0, M = +-1 at D +- g b.
    { "centre a 1 g=2.1 D=8",
      0,
      0,
      [](double b) {
        return std::vector<double>{ 0, 8 - 2.1 * b, 8 + 2.1 * b };
      } },
    // The same ion, field along x: (|1> - |-1>) stays at D, the symmetric
    // pair mixes with |0>: D/2 -+ sqrt(D^2/4 + (g b)^2).
    { "centre a 1 g=2.1 D=8",
      90,
      30,
      [](double b) {
        const double r = std::sqrt(16 + 2.1 * 2.1 * b * b);
        return std::vector<double>{ 4 - r, 8, 4 + r };
      } },
    // S = 1/2: +-g b/2, g the tensor's value along the field (y here).
    { "centre a 1/2 g=2.0,2.1,2.3",
      90,
      90,
      [](double b) {
        return std::vector<double>{ -1.05 * b, 1.05 * b };
      } },
    { "centre a 1/2 g=2.0,2.1,2.3 euler=0,90,0",
      90,
      0, // z turned onto x
      [](double b) {
        return std::vector<double>{ -1.15 * b, 1.15 * b };
      } },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre);
    const Evaluator e = evaluator(std::string("convention -2J\n") + c.centre);
    const ZeemanDiagram z =
      e.zeeman(params(), c.theta, c.phi, 12, 7, ThreadBudget::machine(1e9));
    ASSERT_EQ(z.B.size(), 7u);
    ASSERT_EQ(z.E.size(), 7u);
    EXPECT_EQ(z.B.front(), 0);
    EXPECT_EQ(z.B.back(), 12);
    for (std::size_t k = 0; k < z.B.size(); ++k) {
      EXPECT_DOUBLE_EQ(z.B[k], 2.0 * static_cast<double>(k));
      std::vector<double> want = c.levels(MuBOverKB * z.B[k]);
      std::sort(want.begin(), want.end());
      ASSERT_EQ(z.E[k].size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(z.E[k][i], want[i], 1e-9) << "B " << z.B[k];
    }
  }
}

TEST(Zeeman, Refusals)
{
  const Evaluator aniso = evaluator("convention -2J\ncentre a 1 D=5\n");
  const ThreadBudget one(1);
  EXPECT_THROW(aniso.zeeman(params(), 0, 0, 0, 5, one), Failure);
  EXPECT_THROW(aniso.zeeman(params(), 0, 0, -1, 5, one), Failure);
  EXPECT_THROW(aniso.zeeman(params(), 0, 0, NAN, 5, one), Failure);
  EXPECT_THROW(aniso.zeeman(params(), INFINITY, 0, 1, 5, one), Failure);
  EXPECT_THROW(aniso.zeeman(params(), 0, 0, 1, 1, one), Failure);
  EXPECT_THROW(aniso.zeeman(params(), 0, 0, 1, MaxZeemanFields + 1, one),
               Failure);
  const Evaluator iso =
    evaluator("convention -2J\ncentre a 1/2\ncentre b 1/2\nbond a b J1\n");
  EXPECT_THROW(iso.zeeman(params(), 0, 0, 1, 5, one), Failure);
}
