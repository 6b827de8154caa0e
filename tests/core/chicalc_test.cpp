#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "tests/ui/session.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kovira;
using kovira::test::Session;
using kovira::test::sourcePath;

namespace {

// Float tables and J values: agreement to single precision.
constexpr double Rel = 2e-6;

using kovira::test::fitHeader;

struct Model
{
  Session s;
  explicit Model(const std::string& path)
  {
    ClickResult r = s.clickWith(Ctl::Command10, path);
    EXPECT_TRUE(r.ok) << r.error;
  }
  static Model example(const std::string& file)
  {
    return Model(sourcePath("examples/models/" + file));
  }
  static Model text(const std::string& body)
  {
    return Model(kovira::test::writeTemp("model.fit", body));
  }
  Model& set(Ctl c, const std::string& t)
  {
    s.ui.setText(c, t);
    return *this;
  }
  Model& J(int k, float v)
  {
    s.rs->Jval[static_cast<std::size_t>(k)] = v;
    return *this;
  }
  double chi(double T) { return chicalc(*s.rs, s.ui, T); }
};

// Expects chi to throw a Failure whose message holds `part`.
void expectFailure(Model& m, double T, const std::string& part)
{
  try {
    m.chi(T);
    ADD_FAILURE() << "no failure at T = " << T;
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find(part), std::string::npos) << f.what();
  }
}

// Mn(II) dimer, H = -2J S1.S2, S = 5/2: per mole of dimers (x = J/T),
// chi = (N g^2 muB^2 / kT) (2e^2x + 10e^6x + 28e^12x + 60e^20x + 110e^30x)
//                        / (1 + 3e^2x + 5e^6x + 7e^12x + 9e^20x + 11e^30x).
double mnDimer(double J, double g, double T)
{
  const double x = J / T;
  const double num = 2 * std::exp(2 * x) + 10 * std::exp(6 * x) +
                     28 * std::exp(12 * x) + 60 * std::exp(20 * x) +
                     110 * std::exp(30 * x);
  const double den = 1 + 3 * std::exp(2 * x) + 5 * std::exp(6 * x) +
                     7 * std::exp(12 * x) + 9 * std::exp(20 * x) +
                     11 * std::exp(30 * x);
  return 0.375 * g * g / T * num / den;
}

const std::string MnDimerFile =
  fitHeader("cluster", "1", "2.5") +
  "NST: 6\nS mult E = -J[S(S+1) - 35/2]\n0 1 17.5\n1 1 15.5\n2 1 11.5\n"
  "3 1 5.5\n4 1 -2.5\n5 1 -12.5\n{END}\n";

} // namespace

TEST(Chicalc, NoModelGivesTip)
{
  Session s;
  s.ui.setText(Ctl::TIP, "0.00012");
  s.ui.setText(Ctl::alpha, "0.3");
  for (double T : { 0.0, 1.0, 300.0 })
    EXPECT_DOUBLE_EQ(chicalc(*s.rs, s.ui, T), 0.00012) << T;
}

// One state: v = S(S+1) at every T, a Curie-Weiss law with the impurity
// term and TIP of the tail.
TEST(Chicalc, OneStateClusterIsCurieWeiss)
{
  Model m = Model::text(fitHeader("cluster", "1", "0.5", "3") +
                        "NST: 1\nx\n1.5 2 -40\n{END}\n");
  struct Case
  {
    double g, theta, alpha, tip, T;
  } cases[] = {
    { 2, 0, 0, 0, 10 }, { 2.1, -3.5, 0, 0, 7.25 }, { 1.98, 2, 0.05, 1e-4, 300 },
    { 2, 0, 1, 0, 4 },  { 2.3, 10, 0.2, 0, 2 }, // below theta: negative, as the
                                                // law says
  };
  m.J(1, 13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.T);
    m.set(Ctl::g_value, numtext(c.g))
      .set(Ctl::theta, numtext(c.theta))
      .set(Ctl::alpha, numtext(c.alpha))
      .set(Ctl::TIP, numtext(c.tip));
    const double d = c.T - c.theta;
    const double want = (1 - c.alpha) * c.g * c.g * 3.75 / (8 * d) +
                        c.alpha * c.g * c.g * 0.75 * 3 / (8 * d) + c.tip;
    EXPECT_NEAR(m.chi(c.T), want, 1e-14 * std::fabs(want));
  }
}

// Bleaney and Bowers (1952), H = -2J S1.S2, per mole of Cu2:
// chi = (N g^2 muB^2 / kT) 2 / (3 + exp(-2J/kT)), N muB^2 / k = 0.375.
TEST(Chicalc, CuDimerIsBleaneyBowers)
{
  Model m = Model::example("cu-dimer.fit");
  for (float J : { -300.0f, -100.0f, -7.5f, 0.0f, 25.0f }) {
    for (double g : { 2.0, 2.13 }) {
      for (double T : { 1.8, 10.0, 77.3, 300.0 }) {
        SCOPED_TRACE(std::to_string(J) + " " + std::to_string(T));
        m.J(1, J).set(Ctl::g_value, numtext(g));
        const double want = 0.375 * g * g / T * 2 /
                            (3 + std::exp(-2 * static_cast<double>(J) / T));
        EXPECT_NEAR(m.chi(T), want, Rel * want);
      }
    }
  }
}

// Linear S = 1/2 trimer, H = -2J(S1.S2 + S2.S3), per mole of Cu3:
// chi = (N g^2 muB^2 / 4kT) (1 + e^(-2J/T) + 10 e^(J/T))
//                           / (1 + e^(-2J/T) + 2 e^(J/T)).
TEST(Chicalc, CuTrimerClosedForm)
{
  Model m = Model::example("cu-trimer.fit");
  for (float J : { -150.0f, -20.0f, 0.0f, 40.0f }) {
    for (double T : { 2.0, 30.0, 300.0 }) {
      m.J(1, J);
      const double j = static_cast<double>(J);
      const double want = 0.375 * 4 / (4 * T) *
                          (1 + std::exp(-2 * j / T) + 10 * std::exp(j / T)) /
                          (1 + std::exp(-2 * j / T) + 2 * std::exp(j / T));
      EXPECT_NEAR(m.chi(T), want, Rel * want) << J << " " << T;
    }
  }
}

// The polynomial fit to the Bonner-Fisher chain (x = |J|/kT):
// chi = (N g^2 muB^2 / kT) (0.25 + 0.074975x + 0.075235x^2)
//                          / (1 + 0.9931x + 0.172135x^2 + 0.757825x^3).
TEST(Chicalc, ChainIsTheBonnerFisherPolynomial)
{
  Model m = Model::example("cu-chain-bonner-fisher.fit");
  m.set(Ctl::g_value, "2.05");
  for (float J : { -80.0f, -5.0f, 0.0f, 5.0f }) {
    for (double T : { 2.0, 40.0, 300.0 }) {
      m.J(1, J);
      const double x = std::fabs(static_cast<double>(J)) / T;
      const double want =
        0.375 * 2.05 * 2.05 / T * (0.25 + 0.074975 * x + 0.075235 * x * x) /
        (1 + 0.9931 * x + 0.172135 * x * x + 0.757825 * x * x * x);
      EXPECT_NEAR(m.chi(T), want, Rel * want) << J << " " << T;
    }
  }
}

// Two-level equilibrium: chi T = 3.0 gamma_HS for S = 2 with g = 2 on the
// high-spin side, gamma_HS = K/(1+K), K = exp((T dS - dH)/(R T)).
TEST(Chicalc, SpinCrossoverTwoLevelEquilibrium)
{
  Model m = Model::example("fe-spin-crossover.fit");
  m.J(1, 12000).J(2, 60); // T1/2 = 200 K
  for (double g : { 2.0, 2.2 }) {
    for (double T : { 50.0, 200.0, 240.0, 400.0 }) {
      m.set(Ctl::g_value, numtext(g));
      const double K = std::exp((T * 60 - 12000) / (8.314 * T));
      const double want = 3.0 * K / (1 + K) / T;
      EXPECT_NEAR(m.chi(T), want, 1e-12 * want) << g << " " << T;
    }
  }
  EXPECT_EQ(m.s.rs->spin, 2.5f);
  // The impurity term then uses S = 5/2, whatever line 6 said.
  m.J(1, 0).J(2, 0).set(Ctl::alpha, "0.1").set(Ctl::g_value, "2");
  const double want = 0.9 * 4 * (0.5 * 24 / 4) / 80 + 0.1 * 4 * 8.75 / 80;
  EXPECT_NEAR(m.chi(10), want, 1e-14);
}

// Fisher (1964): chi = (N g^2 muB^2 S(S+1) / 3kT) (1 + u)/(1 - u),
// u = coth K - 1/K, K = 2JS(S+1)/kT.
TEST(Chicalc, ClassicalChainIsFisher)
{
  Model m = Model::example("mn-chain-fisher.fit");
  for (float J : { -10.0f, -1.0f, 0.5f }) {
    for (double T : { 5.0, 60.0, 300.0 }) {
      m.J(1, J);
      const double K = 2 * static_cast<double>(J) * 8.75 / T;
      const double u = 1 / std::tanh(K) - 1 / K;
      const double want = 0.5 * 8.75 / T * (1 + u) / (1 - u);
      EXPECT_NEAR(m.chi(T), want, 1e-9 * want) << J << " " << T;
    }
  }
  m.J(1, 0).set(Ctl::alpha, "0.5").set(Ctl::TIP, "0.001");
  m.s.ui.setText(Ctl::remark, "");
  EXPECT_NEAR(m.chi(10), 0.5 * 4 * 8.75 / 80 + 0.001, 1e-15);
  EXPECT_EQ(m.s.text(Ctl::remark), "Warning: J must be non-zero");
}

TEST(Chicalc, SeriesKinds)
{
  struct Case
  {
    const char* name;
    std::string text;
    float J1, J2;
    double T, want;
  } cases[] = {
    // v = 0.75 (1 + 0.5 y - 0.25 y^2), y = 0.5: 0.890625; chi = g^2 v / 8T
    { "power2",
      fitHeader("power2") + "NTRM:2\nx\n0.5\n-0.25\n{END}\n",
      2,
      0,
      4,
      4 * 0.890625 / 32 },
    { "power2 J = 0",
      fitHeader("power2") + "NTRM:1\nx\n9\n{END}\n",
      0,
      0,
      4,
      4 * 0.75 / 32 },
    // X = 0.75; row 2 goes with X^2 for both its values; row 1 reads two
    // values but uses one: v = 0.75 (1 + 0.75 y + 5 X^2 y^2), y = 0.5
    { "power3",
      fitHeader("power3") + "NTRM:2\nx\n1 99\n2 3\n{END}\n",
      2,
      0,
      4,
      4 * 0.75 * (1 + 0.375 + 5 * 0.5625 * 0.25) / 32 },
    { "power3 J = 0",
      fitHeader("power3", "1", "2.5") + "NTRM:1\nx\n7\n{END}\n",
      0,
      0,
      4,
      4 * 8.75 / 32 },
    // J2 = 2: c1 = 1 + 0.5 J2 = 2, c2 = 0.25, c4 = 0.25 J2 = 0.5,
    // c6 = 0.0625 J2^4 = 1; y = 1: v = 3 (2 + 0.25)/(1 + 0.5 + 1) = 2.7
    { "power4",
      fitHeader("power4", "2") +
        "NTRM:6\nx\n1 0.5 0 0 0\n0.25 0 0 0 0\n0 0 0 0 "
        "0\n0 0.25 0 0 0\n0 0 0 0 0\n0 0 0 0 "
        "0.0625\n{END}\n",
      4,
      2,
      4,
      4 * 2.7 / 32 },
    { "power4 J = 0 gives 3 c1",
      fitHeader("power4", "2") + "NTRM:1\nx\n1 0.5 0 0 0\n{END}\n",
      0,
      2,
      4,
      4 * 3 * 2.0 / 32 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = Model::text(c.text);
    m.J(1, c.J1).J(2, c.J2);
    EXPECT_NEAR(m.chi(c.T), c.want, 1e-15);
  }
}

// Mended: the cluster exponent is taken from the lowest state, not capped at
// 600. With the cap both lowest states of a strongly coupled Mn(II) dimer
// weigh e^600 and chi comes out 0.375 emu/mol at 2 K instead of ~1e-35.
TEST(Chicalc, ClusterNeedsNoCapForStrongCoupling)
{
  Model m = Model::text(MnDimerFile);
  m.J(1, -80);
  const double chi = m.chi(2);
  EXPECT_NEAR(chi, mnDimer(-80, 2, 2), 1e-6 * mnDimer(-80, 2, 2));
  EXPECT_LT(chi, 1e-34);
}

TEST(Chicalc, ClusterDoesNotDependOnTheZeroOfEnergy)
{
  Model a = Model::example("cu-dimer.fit");
  Model b = Model::text(fitHeader("cluster") +
                        "NST: 2\nx\n0 1 1001.5\n1 1 999.5\n{END}\n");
  for (float J : { -10.0f, 3.0f }) {
    for (double T : { 1.5, 20.0 }) {
      a.J(1, J);
      b.J(1, J);
      EXPECT_NEAR(b.chi(T), a.chi(T), 1e-12 * a.chi(T)) << J << " " << T;
    }
  }
}

// The 41731-state octamer: with only the dimer couplings J1 it is four
// independent Mn(II) dimers; with no coupling a Curie law of eight S = 5/2.
TEST(Chicalc, KambeOctamerLimits)
{
  Model m = Model::example("kambe-octamer.fit");
  m.set(Ctl::g_value, "2.01");
  for (double T : { 2.0, 25.0, 300.0 }) {
    m.J(1, -6).J(2, 0).J(3, 0).J(4, 0);
    const double want = 4 * mnDimer(-6, 2.01, T);
    EXPECT_NEAR(m.chi(T), want, Rel * want) << T;
    m.J(1, 0);
    const double curie = 2.01 * 2.01 * 70 / (8 * T);
    EXPECT_NEAR(m.chi(T), curie, 1e-12 * curie) << T;
  }
}

// Mended: where e^K or e^-K leaves the double range (K = +-875 here), coth K
// is +-1; the written quotient is inf/inf there.
TEST(Chicalc, FisherLargeCouplingTakesTheLimit)
{
  Model m = Model::example("mn-chain-fisher.fit");
  for (float J : { -50.0f, 50.0f }) {
    m.J(1, J);
    const double K = 2 * static_cast<double>(J) * 8.75 / 1;
    const double u = (K > 0 ? 1 : -1) - 1 / K;
    const double want = 0.5 * 8.75 * (1 + u) / (1 - u);
    EXPECT_NEAR(m.chi(1), want, 1e-12 * want) << J;
  }
}

// Mended: where K = exp(1e6 / 8.314) of the spin equilibrium overflows
// (K/(1+K) would be inf/inf), gamma is its limit 1.
TEST(Chicalc, SpinCrossoverLargeExponentTakesTheLimit)
{
  Model m = Model::example("fe-spin-crossover.fit");
  m.J(1, -1e6f).J(2, 0);
  EXPECT_NEAR(m.chi(1), 3.0, 1e-12);
  m.J(1, 1e6f);
  EXPECT_NEAR(m.chi(1), 0.0, 1e-300);
}

TEST(Chicalc, TailAtThetaAndFieldsReadAtEachCall)
{
  Model m = Model::example("cu-dimer.fit");
  m.J(1, 0).set(Ctl::theta, "5").set(Ctl::alpha, "0.25").set(Ctl::TIP, "0.001");
  // At T = theta the division and the impurity term are skipped.
  EXPECT_NEAR(m.chi(5), 0.75 * 4 * 1.5 + 0.001, 1e-15);
  m.set(Ctl::theta, "0").set(Ctl::alpha, "0").set(Ctl::TIP, "0");
  const double at2 = m.chi(10);
  m.set(Ctl::g_value, "4");
  EXPECT_NEAR(m.chi(10), 4 * at2, 1e-15);
}

TEST(Chicalc, EvaluationFailures)
{
  Model dimer = Model::example("cu-dimer.fit");
  expectFailure(dimer, 0, "the model cannot be evaluated at T = 0 K");
  dimer.set(Ctl::g_value, "two");
  expectFailure(dimer, 5, "at T = 5 K: the g field (\"two\") is not a number");
  dimer.set(Ctl::g_value, "2").set(Ctl::TIP, "");
  expectFailure(dimer, 5, "the T.I.P. field");

  Model power =
    Model::text(fitHeader("power") + "NTRM:2\nx\n1 1\n1 -1\n{END}\n");
  power.J(1, 3);
  expectFailure(power, 3, "at T = 3 K: the denominator of the power series");

  Model empty = Model::text(fitHeader("cluster") + "NST: 0\nx\n{END}\n");
  expectFailure(empty, 10, "the cluster has no states");

  Model hsls = Model::example("fe-spin-crossover.fit");
  hsls.set(Ctl::g_value, "0");
  expectFailure(hsls, 10, "g is zero");
}
