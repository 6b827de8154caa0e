// Anisotropic ".spin" models: the file's keys, the physics against closed
// forms, and the evaluator's path for them.
#include "base/failure.h"
#include "base/stoppable.h"
#include "model/evaluator.h"
#include "model/spinmodel.h"
#include "spin/aniso.h"
#include "spin/spinfile.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

using namespace kovira;

namespace {

SpinFile read(const std::string& text)
{
  std::istringstream in(text);
  return readSpinFile(in);
}

std::shared_ptr<const SpinModel> model(const std::string& text)
{
  return std::make_shared<const SpinModel>(read(text));
}

Evaluator evaluator(const std::string& text, double field = 0)
{
  ModelSpec s;
  s.fitkind = kindCode(ModelKind::Spin);
  s.spinModel = model(text);
  s.nJ = s.spinModel->file().nJ;
  s.nmono =
    static_cast<std::int16_t>(s.spinModel->file().cluster.centres.size());
  s.spin = effectiveSpin(s.spinModel->file().cluster);
  s.field = field;
  return Evaluator(std::move(s));
}

ParamValues params(double g = 2)
{
  ParamValues p{};
  p[at(Param::G)] = g;
  return p;
}

double chiAt(const Evaluator& e, const ParamValues& p, double T)
{
  double chi = 0;
  e.evaluate(p, &T, 1, &chi, nullptr, nullptr, ThreadBudget(1));
  return chi;
}

} // namespace

TEST(AnisoFile, ReadsKeysValuesAndNames)
{
  const SpinFile f = read("convention -J\n"
                          "centre Ni1 1   g=2.15 D=8 E=0.8\n"
                          "centre Co1 3/2 g=2.3,2.4,2.6 D=-20 E=2 "
                          "euler=10,20,30\n"
                          "centre Ni2 1   g=gNi D=DNi E=ENi\n"
                          "centre Ni3 1   D=DNi\n"
                          "bond Ni1 Co1 J1\n");
  EXPECT_TRUE(f.anisotropic);
  ASSERT_EQ(f.anisotropy.size(), 4u);
  EXPECT_EQ(f.anisotropy[0].g.size(), 1u);
  EXPECT_DOUBLE_EQ(f.anisotropy[0].E.value, 0.8);
  ASSERT_EQ(f.anisotropy[1].g.size(), 3u);
  EXPECT_DOUBLE_EQ(f.anisotropy[1].g[2].value, 2.6);
  EXPECT_DOUBLE_EQ(f.anisotropy[1].euler[1].value, 20);
  EXPECT_EQ(f.anisotropy[2].D.name, "DNi");
  EXPECT_TRUE(f.anisotropy[3].g.empty()); // the form's g
  EXPECT_EQ(f.params, (std::vector<std::string>{ "gNi", "DNi", "ENi" }));
  // A file without keys stays isotropic, as it always was.
  EXPECT_FALSE(read("convention -2J\ncentre a 1/2\n").anisotropic);
}

TEST(AnisoFile, RefusalsNameTheLineAndTheCause)
{
  const std::pair<const char*, const char*> cases[] = {
    { "centre a 1 g=2,2", "line 2: g takes 1 or 3 values, not 2" },
    { "centre a 1 g=0", "line 2: g 0 is not positive" },
    { "centre a 1 g=-2", "line 2: g -2 is not positive" },
    { "centre a 1 euler=1,2", "line 2: euler takes 3 angles, not 2" },
    { "centre a 1 D=1,2", "line 2: D takes one value, not 2" },
    { "centre a 1 D=1x", "line 2: D '1x' is not a number" },
    { "centre a 1 D=nan", "line 2: D 'nan' is not a finite number" },
    { "centre a 1 E=1e999", "line 2: E '1e999' is not a finite number" },
    { "centre a 1 D=", "line 2: D has an empty value" },
    { "centre a 1 D=d_1", "line 2: D 'd_1' is neither a number nor" },
    { "centre a 1 D=theta", "line 2: the name 'theta' is one of the form's" },
    { "centre a 1 g=J2", "line 2: the name 'J2' is one of the form's" },
    { "centre a 1 D=1 D=2", "line 2: D= is given twice" },
    { "centre a 1 H=1", "line 2: unknown centre key 'H=1'" },
    { "centre a 1 D", "line 2: unknown centre key 'D'" },
    { "centre a 5/2 D=1\ncentre b 5/2\ncentre c 5/2\ncentre d 5/2\n"
      "centre e 1",
      "line 7: an anisotropic cluster of 3888 states: at most 2500" },
  };
  for (const auto& [body, why] : cases) {
    SCOPED_TRACE(body);
    try {
      read(std::string("convention -2J\n") + body + "\n");
      ADD_FAILURE() << "accepted";
    } catch (const SpinFileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(why, 0), 0u) << e.what();
    }
  }
  // Seventeen names: one more than the slots.
  std::string many = "convention -2J\n";
  for (int k = 0; k < 6; ++k)
    many += "centre c" + std::to_string(k) + " 1/2 D=d" + std::to_string(k) +
            " E=e" + std::to_string(k) + " g=g" + std::to_string(k) + "\n";
  try {
    read(many);
    ADD_FAILURE() << "accepted";
  } catch (const SpinFileError& e) {
    EXPECT_STREQ(e.what(), "line 7: more than 16 parameter names");
  }
}

// S = 1/2 with a rotated g tensor: chi = N mu_B^2 <g^2> S(S+1)/3kT with
// <g^2> the mean of the principal values squared; and the Curie tail C0/T
// - theta arithmetic of the tail.
TEST(AnisoPhysics, HalfSpinFollowsTheMeanSquareG)
{
  const Evaluator e =
    evaluator("convention -2J\ncentre a 1/2 g=1.9,2.1,2.4 euler=30,40,50\n");
  const double g2 = (1.9 * 1.9 + 2.1 * 2.1 + 2.4 * 2.4) / 3;
  for (double T : { 1.0, 10.0, 300.0 })
    EXPECT_NEAR(
      chiAt(e, params(), T), NAMuB2OverKB * g2 * 0.75 / (3 * T), 1e-13 / T);
  ParamValues p = params();
  p[at(Param::Theta)] = -3;
  p[at(Param::Tip)] = 1e-4;
  EXPECT_NEAR(chiAt(e, p, 10), NAMuB2OverKB * g2 * 0.25 / 13 + 1e-4, 1e-14);
}

// S = 1, axial D, g = 2.1: the powder of the closed forms
//   chi_par = 2 N g^2 mu_B^2/kT e^(-D/T)/(1 + 2 e^(-D/T)),
//   chi_perp = 2 N g^2 mu_B^2/D (1 - e^(-D/T))/(1 + 2 e^(-D/T)),
// whatever the axis' direction; and each at a small field along its axis.
TEST(AnisoPhysics, AxialSpinOneMatchesTheClosedForms)
{
  const double g = 2.1, D = 12;
  auto par = [&](double T) {
    const double x = std::exp(-D / T);
    return 2 * NAMuB2OverKB * g * g / T * x / (1 + 2 * x);
  };
  auto perp = [&](double T) {
    const double x = std::exp(-D / T);
    return 2 * NAMuB2OverKB * g * g / D * (1 - x) / (1 + 2 * x);
  };
  for (const char* euler : { "0,0,0", "20,70,-10" }) {
    SCOPED_TRACE(euler);
    const Evaluator e = evaluator(std::string("convention -2J\ncentre a 1 "
                                              "g=2.1 D=12 euler=") +
                                  euler + "\n");
    for (double T : { 2.0, 12.0, 300.0 }) {
      const double want = (par(T) + 2 * perp(T)) / 3;
      EXPECT_NEAR(chiAt(e, params(), T), want, 1e-12 * want);
    }
  }
  const Evaluator e = evaluator("convention -2J\ncentre a 1 g=2.1 D=12\n");
  // Oe: van Vleck is the limit of M/H; the listed constants N_A mu_B and
  // N_A mu_B^2/k_B agree with mu_B/k_B to 1e-7.
  const double H = 1.0, T = 5;
  for (const auto& [axis, want] :
       { std::pair{ std::array<double, 2>{ 0, 0 }, par(T) },
         std::pair{ std::array<double, 2>{ 90, 30 }, perp(T) } }) {
    double M = 0;
    e.magnetisation(params(), &H, &T, 1, &M, ThreadBudget(1), 0, axis);
    EXPECT_NEAR(M * NAMuB / H, want, 5e-7 * want);
  }
}

// The isotropic limit: with D = 0 on one centre a dimer takes the
// anisotropic path, whose constant is CODATA's 0.3751482 where the cluster
// kinds keep 1/8 x 3.
TEST(AnisoPhysics, IsotropicLimitIsTheClusterTimesTheConstantRatio)
{
  const Evaluator iso = evaluator("convention -2J\ncentre a 1/2\ncentre b "
                                  "3/2\nbond a b J1\n");
  const Evaluator ani = evaluator("convention -2J\ncentre a 1/2 D=0\ncentre "
                                  "b 3/2\nbond a b J1\n");
  ParamValues p = params(2.05);
  p[at(Param::J1)] = -7.5;
  p[at(Param::Alpha)] = 0.02; // theta enters the two tails differently
  for (double T : { 2.0, 20.0, 290.0 })
    EXPECT_NEAR(chiAt(ani, p, T) / chiAt(iso, p, T), 1.0003952, 1e-12);
}

// A free ion in a field: M along the field is g S B_S(g mu_B S B / kT),
// and the powder of an isotropic ion is the same.
TEST(AnisoPhysics, FreeIonFollowsBrillouin)
{
  const Evaluator e = evaluator("convention -2J\ncentre a 5/2 g=2\n");
  const double S = 2.5, g = 2;
  for (double H : { 1000.0, 20000.0, 70000.0 })
    for (double T : { 1.8, 10.0 }) {
      const double x = g * MuBOverKB * S * (H / 1e4) / T;
      const double a = (2 * S + 1) / (2 * S), b = 1 / (2 * S);
      const double brillouin = a / std::tanh(a * x) - b / std::tanh(b * x);
      double M = 0, Mp = 0;
      e.magnetisation(params(),
                      &H,
                      &T,
                      1,
                      &M,
                      ThreadBudget(1),
                      0,
                      std::array<double, 2>{ 33, 71 });
      e.magnetisation(params(), &H, &T, 1, &Mp, ThreadBudget(2), 4);
      EXPECT_NEAR(M, g * S * brillouin, 1e-12);
      EXPECT_NEAR(Mp, g * S * brillouin, 1e-12);
    }
}

// Four S = 1 with tilted axial D: the default powder grid agrees with a far
// finer one to 1e-6, and the blocks of total M (axes along z) give what the
// whole matrix gives for the same cluster turned to x.
TEST(AnisoPhysics, PowderGridAndBlocksAgree)
{
  const std::string ni4 = "convention -2J\n"
                          "centre a 1 g=2.2 D=-9 E=1 euler=0,35,0\n"
                          "centre b 1 g=2.2 D=-9 E=1 euler=90,35,0\n"
                          "centre c 1 g=2.2 D=-9 E=1 euler=180,35,0\n"
                          "centre d 1 g=2.2 D=-9 E=1 euler=270,35,0\n"
                          "bond a b J1\nbond b c J1\nbond c d J1\n"
                          "bond d a J1\n";
  const Evaluator e = evaluator(ni4);
  ParamValues p = params();
  p[at(Param::J1)] = 1.5;
  const double H[] = { 10000, 70000, 70000 }, T[] = { 2, 2, 5 };
  double M[3], Mfine[3];
  e.magnetisation(p, H, T, 3, M, ThreadBudget(2));
  e.magnetisation(p, H, T, 3, Mfine, ThreadBudget(2), 40);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(M[i], Mfine[i], 1e-6 * Mfine[i]) << i;

  std::string alongZ = "convention -2J\n", alongX = "convention -2J\n";
  for (const char* c : { "a", "b", "c" }) {
    alongZ += std::string("centre ") + c + " 3/2 g=2.0,2.0,2.3 D=5\n";
    alongX += std::string("centre ") + c +
              " 3/2 g=2.0,2.0,2.3 D=5 "
              "euler=0,90,0\n";
  }
  alongZ += "bond a b J1\nbond b c J2\n";
  alongX += "bond a b J1\nbond b c J2\n";
  ParamValues q = params();
  q[at(Param::J1)] = -3;
  q[at(Param::J2)] = 2;
  const AnisoSystem sz = model(alongZ)->anisoSystem(q);
  const AnisoSystem sx = model(alongX)->anisoSystem(q);
  const ZeroField zz = solveZeroField(sz), zx = solveZeroField(sx);
  EXPECT_TRUE(zz.blocked);
  EXPECT_FALSE(zx.blocked);
  for (double t : { 1.5, 30.0 })
    EXPECT_NEAR(vanVleck(zz, t), vanVleck(zx, t), 1e-12 * vanVleck(zz, t));
  for (std::size_t n = 0; n < zz.E.size(); ++n)
    EXPECT_NEAR(zz.E[n], zx.E[n], 1e-10);
}

// Named parameters enter where the file names them; derivatives of the
// named slots match the values' slopes.
TEST(AnisoEvaluator, NamedParametersAndDerivatives)
{
  const Evaluator named =
    evaluator("convention -2J\ncentre a 1 g=gNi D=DNi E=ENi\n");
  const Evaluator fixed =
    evaluator("convention -2J\ncentre a 1 g=2.2 D=7 E=0.5\n");
  ASSERT_EQ(named.namedParams().size(), 3u);
  EXPECT_EQ(named.paramLabel(namedParam(1)), "DNi");
  EXPECT_EQ(named.paramLabel(Param::Theta), "theta");
  ParamValues p = params();
  p[ParamCount + 0] = 2.2;
  p[ParamCount + 1] = 7;
  p[ParamCount + 2] = 0.5;
  const double T[] = { 2, 20 };
  double a[2], b[2];
  named.evaluate(p, T, 2, a, nullptr, nullptr, ThreadBudget(1));
  fixed.evaluate(params(), T, 2, b, nullptr, nullptr, ThreadBudget(1));
  EXPECT_DOUBLE_EQ(a[0], b[0]);
  EXPECT_DOUBLE_EQ(a[1], b[1]);

  std::array<std::vector<double>, ParamCount> out;
  std::array<std::vector<double>, MaxNamed> namedOut;
  Derivatives d{ {}, &out, &namedOut };
  for (std::size_t k : { ParamCount + 1, at(Param::Tip) }) {
    d.want[k] = true;
    d.row(k).assign(2, 0.0);
  }
  double c[2];
  named.evaluate(p, T, 2, c, nullptr, &d, ThreadBudget(1));
  ParamValues up = p;
  up[ParamCount + 1] += 1e-3;
  double u[2];
  named.evaluate(up, T, 2, u, nullptr, nullptr, ThreadBudget(1));
  for (int i = 0; i < 2; ++i) {
    const double slope = namedOut[1][static_cast<std::size_t>(i)];
    EXPECT_NEAR(slope, (u[i] - c[i]) / 1e-3, 1e-3 * std::fabs(slope));
    EXPECT_EQ(out[at(Param::Tip)][static_cast<std::size_t>(i)], 1.0);
  }
}

// What cannot be evaluated fails at its temperature with the cause.
TEST(AnisoEvaluator, BadValuesFailWithTheirCause)
{
  const Evaluator e = evaluator("convention -2J\ncentre a 1 g=gx D=3\n");
  const double T[] = { 5, -2 };
  double chi[2];
  std::optional<EvalFailure> err[2];
  ParamValues p = params();
  p[ParamCount] = 2.0;
  e.evaluate(p, T, 2, chi, err, nullptr, ThreadBudget(1));
  EXPECT_FALSE(err[0]);
  ASSERT_TRUE(err[1]);
  EXPECT_NE(err[1]->message().find("needs T > 0"), std::string::npos);
  p[ParamCount] = 0; // g of 0
  e.evaluate(p, T, 1, chi, err, nullptr, ThreadBudget(1));
  ASSERT_TRUE(err[0]);
  EXPECT_NE(err[0]->message().find("the g of centre a (0) is not positive"),
            std::string::npos)
    << err[0]->message();
  const double H = -1, T1 = 0;
  double M = 0;
  EXPECT_THROW(e.magnetisation(params(), &H, T, 1, &M, ThreadBudget(1)),
               Failure);
  EXPECT_THROW(e.magnetisation(params(), T, &T1, 1, &M, ThreadBudget(1)),
               Failure);
}

// A large block under a stop flag: the same solution while the flag stays
// down, and a stop answered inside the block, which then ends on its own.
TEST(AnisoPhysics, AStopInsideALargeBlock)
{
  const std::string text = "convention -2J\n"
                           "centre a 2 g=2.0 D=-4 E=0.5 euler=0,30,0\n"
                           "centre b 2 g=2.0 D=-4 E=0.5 euler=120,30,0\n"
                           "centre c 2 g=2.0 D=-4 E=0.5 euler=240,30,0\n"
                           "centre d 1 g=2.1 D=3\n"
                           "bond a b J1\nbond b c J1\nbond c a J1\n"
                           "bond a d J1\n";
  ParamValues p = params();
  p[at(Param::J1)] = -1;
  const AnisoSystem sys = model(text)->anisoSystem(p); // 375 states, whole
  std::atomic<bool> stop{ false };
  const ThreadBudget budget = ThreadBudget(1).withStop(&stop);
  const ZeroField plain = solveZeroField(sys);
  const ZeroField polled = solveZeroField(sys, budget);
  EXPECT_FALSE(plain.blocked);
  EXPECT_EQ(plain.E, polled.E);
  EXPECT_EQ(plain.b, polled.b);

  std::thread press([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
  });
  EXPECT_THROW(solveZeroField(sys, budget), Interrupted);
  press.join();
  joinAbandoned();
  EXPECT_EQ(abandonedRunning(), 0u);
}
