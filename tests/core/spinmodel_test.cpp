// The ".spin" model kind through the window's commands: exact
// diagonalisation against closed forms, the four conventions, and the
// ".fit" the builder writes against the ".spin" it came from.
#include "core/chicalc.h"
#include "core/spinload.h"
#include "model/modelkind.h"
#include "model/spinmodel.h"
#include "spin/fitbuilder.h"
#include "tests/tempdir.h"
#include "tests/ui/session.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using namespace kovira;
using kovira::test::Session;
using kovira::test::TempDir;

namespace {

struct Level
{
  double S, E;
  int count;
};

// The cluster formula over multiplets (Van Vleck; O. Kahn, Molecular
// Magnetism, VCH 1993, ch. 2): v = <S(S+1)> with weights (2S+1) e^(-E/T).
double reduced(const std::vector<Level>& lv, double T)
{
  double e0 = lv.front().E;
  for (const Level& l : lv)
    e0 = std::min(e0, l.E);
  double num = 0, den = 0;
  for (const Level& l : lv) {
    const double w = (2 * l.S + 1) * l.count * std::exp(-(l.E - e0) / T);
    num += l.S * (l.S + 1) * w;
    den += w;
  }
  return num / den;
}

double ss(double s)
{
  return s * (s + 1);
}

// Spins from |a - b| to a + b.
std::vector<double> couple(double a, double b)
{
  std::vector<double> v;
  for (double s = std::fabs(a - b); s <= a + b + 1e-9; s += 1)
    v.push_back(s);
  return v;
}

// H = -2J S1.S2 = -J S(S+1) + const, for any pair of equal spins.
std::vector<Level> dimer(double s, double J)
{
  std::vector<Level> lv;
  for (double S : couple(s, s))
    lv.push_back({ S, -J * ss(S), 1 });
  return lv;
}

std::string write(const TempDir& d,
                  const std::string& name,
                  const std::string& text)
{
  const std::string p = (d.path / name).string();
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string centres(int n, const char* spin)
{
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += "centre c" + std::to_string(i) + " " + spin + "\n";
  return s;
}

std::string ring(int n)
{
  std::string s;
  for (int i = 1; i <= n; ++i)
    s +=
      "bond c" + std::to_string(i) + " c" + std::to_string(i % n + 1) + " J1\n";
  return s;
}

using Jd = std::array<double, 5>;

Jd widen(const std::array<float, 5>& J)
{
  Jd d{};
  for (std::size_t k = 0; k < J.size(); ++k)
    d[k] = static_cast<double>(J[k]);
  return d;
}

struct Cluster
{
  const char* name;
  std::string spin; // the .spin text
  std::array<float, 5> J;
  // Kambe / Bleaney-Bowers levels (K) at J in the -2J convention; empty
  // where no closed form exists.
  std::function<std::vector<Level>(const Jd&)> levels;
};

std::vector<Cluster> clusters()
{
  const std::string h = "convention -2J\n";
  return {
    { "dimer 1/2 (Bleaney-Bowers)",
      h + centres(2, "1/2") + "bond c1 c2 J1\n",
      { 0, -10 },
      [](const Jd& J) { return dimer(0.5, J[1]); } },
    { "dimer 1",
      h + centres(2, "1") + "bond c1 c2 J1\n",
      { 0, 7.5f },
      [](const Jd& J) { return dimer(1, J[1]); } },
    { "dimer 5/2",
      h + centres(2, "5/2") + "bond c1 c2 J1\n",
      { 0, -3 },
      [](const Jd& J) { return dimer(2.5, J[1]); } },
    // E = -J[S(S+1) - S13(S13+1)] (Kambe, J. Phys. Soc. Jpn. 5, 48 (1950)).
    { "linear trimer 1/2",
      h + centres(3, "1/2") + "bond c1 c2 J1\nbond c2 c3 J1\n",
      { 0, -12 },
      [](const Jd& J) {
        std::vector<Level> lv;
        for (double s13 : couple(0.5, 0.5))
          for (double S : couple(s13, 0.5))
            lv.push_back({ S, -J[1] * (ss(S) - ss(s13)), 1 });
        return lv;
      } },
    { "triangle 1/2",
      h + centres(3, "1/2") + ring(3),
      { 0, -9 },
      [](const Jd& J) {
        return std::vector<Level>{ { 0.5, -J[1] * 0.75, 2 },
                                   { 1.5, -J[1] * 3.75, 1 } };
      } },
    // Sides J1, diagonals J2: -J1[S(S+1) - S13(S13+1) - S24(S24+1)]
    //                         -J2[S13(S13+1) + S24(S24+1)] + const.
    { "square, two J's",
      h + centres(4, "1/2") + ring(4) + "bond c1 c3 J2\nbond c2 c4 J2\n",
      { 0, -10, 3 },
      [](const Jd& J) {
        std::vector<Level> lv;
        for (double a : couple(0.5, 0.5))
          for (double b : couple(0.5, 0.5))
            for (double S : couple(a, b))
              lv.push_back(
                { S,
                  -J[1] * (ss(S) - ss(a) - ss(b)) - J[2] * (ss(a) + ss(b)),
                  1 });
        return lv;
      } },
    // Cu-Mn-Cu: -J[S(S+1) - S13(S13+1)] + const.
    { "mixed chain 1/2-5/2-1/2",
      h + "centre a 1/2\ncentre m 5/2\ncentre b 1/2\nbond a m J1\n"
          "bond m b J1\n",
      { 0, -6 },
      [](const Jd& J) {
        std::vector<Level> lv;
        for (double s13 : couple(0.5, 0.5))
          for (double S : couple(s13, 2.5))
            lv.push_back({ S, -J[1] * (ss(S) - ss(s13)), 1 });
        return lv;
      } },
    { "ring of 6 x 1/2", h + centres(6, "1/2") + ring(6), { 0, -15 }, {} },
    { "ring of 8 x 1/2", h + centres(8, "1/2") + ring(8), { 0, 4 }, {} },
  };
}

double chiAt(Session& s, const std::array<float, 5>& J, double T)
{
  s.rs->Jval = J;
  return chicalc(*s.rs, s.ui, T);
}

} // namespace

TEST(SpinModel, LoadsAsAClusterModel)
{
  TempDir d;
  Session s;
  ASSERT_TRUE(s.clickWith(Ctl::Command10,
                          test::sourcePath("examples/models/cu-dimer.spin"))
                .ok);
  EXPECT_EQ(s.rs->fitkind, kindCode(ModelKind::Spin));
  EXPECT_EQ(s.rs->nmono, 2);
  EXPECT_EQ(s.rs->nJ, 1);
  EXPECT_EQ(s.rs->spin, 0.5f);
  EXPECT_EQ(s.text(Ctl::hamiltonian), "H = -2 Sum J_k Sa.Sb");
  EXPECT_EQ(s.text(Ctl::fitspin), "S=1/2");
  EXPECT_EQ(s.text(Ctl::J1txt), "J1 Cu1-Cu2");
  EXPECT_TRUE(s.ui.isVisible(Ctl::J1value));
  EXPECT_FALSE(s.ui.isVisible(Ctl::J2value));
  EXPECT_EQ(s.text(Ctl::remark),
            "Cu(II) dimer, Bleaney-Bowers: 2 centres, "
            "4 states, convention -2J");
}

// chi through chicalc (g = 2, theta = alpha = TIP = 0) against the closed
// forms, to 1e-10 relative, at temperatures from 2 K to 300 K.
TEST(SpinModel, ExactDiagonalisationMatchesClosedForms)
{
  TempDir d;
  for (const Cluster& c : clusters()) {
    if (!c.levels)
      continue;
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(s.clickWith(Ctl::Command10, write(d, "c.spin", c.spin)).ok)
      << s.text(Ctl::remark);
    for (double T : { 2.0, 5.0, 30.0, 300.0 }) {
      const double want = 4 * reduced(c.levels(widen(c.J)), T) / (8 * T);
      EXPECT_NEAR(chiAt(s, c.J, T), want, 1e-10 * want) << T;
    }
  }
}

// The builder's ".fit" loaded as a cluster model gives the chi of the
// ".spin" it came from. Kambe-type coefficients are multiples of 1/8, exact
// in the single-precision tables; a ring's are irrational and keep the
// single's 7 digits (1e-7 of an energy of 30 K is 1e-6 of chi at 2 K).
TEST(SpinModel, BuiltFitAgreesWithTheSpinFile)
{
  TempDir d;
  for (const Cluster& c : clusters()) {
    SCOPED_TRACE(c.name);
    const std::string spinPath = write(d, "c.spin", c.spin);
    const std::string fitPath =
      write(d, "c.fit", buildFitText(readSpinPath(spinPath), "c.spin"));
    Session a, b;
    ASSERT_TRUE(a.clickWith(Ctl::Command10, spinPath).ok);
    ASSERT_TRUE(b.clickWith(Ctl::Command10, fitPath).ok) << b.text(Ctl::remark);
    EXPECT_EQ(b.rs->fitkind, 1);
    EXPECT_EQ(b.rs->nmono, a.rs->nmono);
    EXPECT_EQ(b.rs->spin, a.rs->spin);
    EXPECT_EQ(b.text(Ctl::J1txt), a.text(Ctl::J1txt));
    const double tol = c.levels ? 1e-10 : 1e-5;
    for (double T : { 2.0, 10.0, 100.0 }) {
      const double want = chiAt(a, c.J, T);
      EXPECT_NEAR(chiAt(b, c.J, T), want, tol * want) << T;
    }
  }
}

// -2J with J = -10 K, -J with J = -20 K, +J with J = +20 K and +2J with
// J = +10 K are one Hamiltonian.
TEST(SpinModel, ConventionsDescribeTheSamePhysics)
{
  TempDir d;
  const struct
  {
    const char* convention;
    float J;
  } table[] = { { "-2J", -10 }, { "-J", -20 }, { "+J", 20 }, { "+2J", 10 } };
  std::vector<double> chi;
  for (const auto& row : table) {
    SCOPED_TRACE(row.convention);
    Session s;
    const std::string text = std::string("convention ") + row.convention +
                             "\n" + centres(4, "1") + ring(4);
    ASSERT_TRUE(s.clickWith(Ctl::Command10, write(d, "c.spin", text)).ok);
    chi.push_back(chiAt(s, { 0, row.J }, 7.0));
    EXPECT_NEAR(chi.back(), chi.front(), 1e-13 * chi.front());
  }
  // and J = -10 in -2J is antiferromagnetic: chi T falls as T does.
  Session s;
  ASSERT_TRUE(
    s.clickWith(
       Ctl::Command10,
       write(d, "c.spin", "convention -2J\n" + centres(4, "1") + ring(4)))
      .ok);
  EXPECT_LT(chiAt(s, { 0, -10 }, 2.0) * 2.0, chiAt(s, { 0, -10 }, 300.0) * 300);
}

// A refused file changes nothing: the loaded model, its fields and chi.
TEST(SpinModel, RefusedFileLeavesTheModel)
{
  TempDir d;
  Session s;
  ASSERT_TRUE(s.clickWith(Ctl::Command10,
                          test::sourcePath("examples/models/cu-trimer.spin"))
                .ok);
  s.ui.setText(Ctl::J1value, "-12");
  ASSERT_TRUE(s.click(Ctl::Command11).ok); // Fit takes J1 into Jval
  const auto model = s.rs->spinModel;
  const std::string before = s.ui.dump();
  const std::string remark = s.text(Ctl::remark);
  const double chi = chicalc(*s.rs, s.ui, 10);
  const ClickResult r = s.clickWith(
    Ctl::Command10,
    write(d, "bad.spin", "convention -2J\ncentre a 1/2\nbond a b J1\n"));
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("bad.spin: line 3: unknown centre 'b'"),
            std::string::npos)
    << r.error;
  EXPECT_EQ(s.rs->spinModel, model);
  EXPECT_EQ(s.rs->fitkind, kindCode(ModelKind::Spin));
  EXPECT_EQ(chicalc(*s.rs, s.ui, 10), chi);
  EXPECT_EQ(s.text(Ctl::remark).rfind("Error: cannot load the spin file", 0),
            0u);
  s.ui.setText(Ctl::remark, remark);
  EXPECT_EQ(s.ui.dump(), before);
}

// One J label: the levels at J1 = 1, scaled, serve every J1. They agree
// with a diagonalisation at that J1 on both paths of the solver, also for
// J1 = 0 (one multiplet per spin, at +0) and J1 < 0 (the order of energy
// reversed, then sorted again by energy and spin).
TEST(SpinModel, OneLabelLevelsScaleWithJ)
{
  const struct
  {
    const char* path;
    std::string text;
  } table[] = {
    { "M blocks", "convention -2J\n" + centres(6, "1/2") + ring(6) },
    { "S blocks", "convention +J\n" + centres(8, "1") + ring(8) },
  };
  auto bySpin = [](std::vector<Multiplet> v) {
    std::sort(v.begin(), v.end(), [](const Multiplet& x, const Multiplet& y) {
      return x.twoS != y.twoS ? x.twoS < y.twoS : x.energy < y.energy;
    });
    return v;
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.path);
    std::istringstream in(row.text);
    const SpinFile f = readSpinFile(in);
    const SpinModel model(f);
    const ClusterSolver direct(f.cluster);
    ASSERT_STREQ(direct.path(), row.path);
    for (double J1 : { 3.0, -7.5, 0.0, 12.25 }) {
      SCOPED_TRACE(J1);
      const std::vector<Multiplet> got = *model.levelsAt({ 0, J1 });
      const std::vector<Multiplet> want =
        direct.levels(couplingFor(f.convention, { 0, J1 }));
      EXPECT_TRUE(std::is_sorted(
        got.begin(), got.end(), [](const Multiplet& x, const Multiplet& y) {
          return x.energy != y.energy ? x.energy < y.energy : x.twoS < y.twoS;
        }));
      // The cached single-precision entry point gives the same levels.
      const auto viaCache = model.levels({ 0, static_cast<float>(J1) });
      ASSERT_EQ(viaCache->size(), got.size());
      const std::vector<Multiplet> a = bySpin(got), b = bySpin(want);
      ASSERT_EQ(a.size(), b.size());
      double scale = 0;
      for (const Multiplet& m : b)
        scale = std::max(scale, std::fabs(m.energy));
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].twoS, b[i].twoS) << i;
        EXPECT_EQ(a[i].count, b[i].count) << i;
        EXPECT_NEAR(a[i].energy, b[i].energy, 1e-12 * scale) << i;
        EXPECT_EQ((*viaCache)[i].energy, got[i].energy) << i;
        if (J1 == 0) {
          EXPECT_FALSE(std::signbit(got[i].energy)) << i;
        }
      }
    }
  }
}
