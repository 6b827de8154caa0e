#include "core/fieldnumber.h"
#include "fitbench.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "core/esd.h"
#include "core/refine.h"
#include "model/modelkind.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

using namespace kovira;
using kovira::test::FitBench;

namespace {

struct Counted
{
  int showfits = 0;
  int replots = 0;
  RefineHooks hooks()
  {
    return { [this] { ++showfits; }, [this] { ++replots; } };
  }
};

// One point at 10 K whose chi the linear model gives at J1 = truth.
void linearPoint(FitBench& b, double truth)
{
  b.linearModel();
  b.ui.select(Ctl::Option5);
  const float chi = static_cast<float>(0.75 * (1 + truth / 10) * 4 / 80);
  b.points({ 10 }, { chi });
}

// A deterministic +-0.5 % scatter.
struct Scatter
{
  std::uint32_t state = 12345;
  double next()
  {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.01;
  }
};

// Fills n points from tlow to 300 K from the model as the fields and Jval
// now hold it, with scatter.
void generate(FitBench& b, double tlow, int n)
{
  Scatter s;
  std::vector<float> t, x;
  for (int i = 0; i < n; ++i) {
    const double T = tlow + (300 - tlow) * i / (n - 1);
    t.push_back(static_cast<float>(T));
    x.push_back(static_cast<float>(chicalc(*b.rs, b.ui, T) * (1 + s.next())));
  }
  b.points(t, x);
}

} // namespace

TEST(Refine, NothingTickedRunsFiveCycles)
{
  for (bool data : { true, false }) {
    SCOPED_TRACE(data ? "with data" : "no data");
    FitBench b;
    b.curieModel();
    if (data)
      b.points({ 10, 20 }, { 0.04f, 0.02f });
    b.ui.setTicked(Ctl::Check3, true); // read by nothing
    b.ui.setText(Ctl::TIP, "0.001");
    Counted n;
    refine(*b.rs, b.ui, n.hooks());
    EXPECT_EQ(n.showfits, 5);
    EXPECT_EQ(n.replots, 1);
    EXPECT_EQ(b.rs->dJ, 0.375f);
    EXPECT_EQ(b.rs->dg, 0.0015625f);
    EXPECT_EQ(b.rs->dtheta, 0.0625f);
    EXPECT_EQ(b.rs->dalpha, 0.003125f);
    EXPECT_EQ(b.ui.text(Ctl::TIP), "0.001");
    EXPECT_EQ(b.ui.text(Ctl::sigmaJ1), "Text1");
    EXPECT_EQ(b.ui.text(Ctl::sigmag), "Text1");
    const std::vector<std::string> remarks = {
      "refining against XT", "Tolerance in J:  .375 K; in g .0015625"
    };
    EXPECT_EQ(b.ui.remarks, remarks);
    const std::vector<std::string> events = {
      "busy",    "progress 1 1", "refresh", "progress 2 2",
      "refresh", "progress 3 3", "refresh", "progress 4 4",
      "refresh", "progress 5 5", "refresh", "idle"
    };
    EXPECT_EQ(b.ui.events, events);
  }
}

TEST(Refine, TrialSteps)
{
  struct Case
  {
    const char* name;
    Ctl field;
    const char* start;
    char model; // 'e' even in J1, 'c' constant
    double truth;
    const char* after;
    std::int16_t flag;
  };
  const Case cases[] = {
    { "moves down one step", Ctl::J1value, "-10", 'e', -22, "-22", 0 },
    { "moves up", Ctl::J1value, "-10", 'e', 2, "2", 0 },
    // The measure is even in J1: the probes at -12 and +12 tie below F0.
    { "probes tie: down", Ctl::J1value, "0", 'e', 12, "-12", 0 },
    // All three figures equal: the present value stays, only truncated.
    { "settled J truncated", Ctl::J1value, "-10.567", 'c', 0, "-10.57", 1 },
    { "settled theta truncated", Ctl::theta, "-1.2345", 'c', 0, "-1.235", 1 },
    { "settled g truncated", Ctl::g_value, "2.0129", 'c', 0, "2.012", 1 },
    { "settled alpha truncated", Ctl::alpha, "0.0509", 'c', 0, "0.05", 1 },
    { "settled g keeps its text", Ctl::g_value, "2.000", 'c', 0, "2", 1 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.ui.select(Ctl::Option7);
    b.rs->dJ = 12;
    b.rs->dg = 0.05f;
    b.rs->dtheta = 2;
    b.rs->dalpha = 0.1f;
    if (c.model == 'e') {
      b.evenModel();
      b.rs->Jval[1] = static_cast<float>(c.truth);
      b.points({ 50 }, { static_cast<float>(chicalc(*b.rs, b.ui, 50)) });
    } else {
      b.constantModel("0.01");
      b.rs->nJ = 1;
      b.points({ 50, 100 }, { 0.02f, 0.01f });
    }
    b.rs->Jval[1] = 99; // a J trial loads its own entry first
    b.ui.setText(c.field, c.start);
    std::int16_t flag = -1;
    if (c.field == Ctl::J1value) {
      trialJ(*b.rs, b.ui, 1);
      flag = b.rs->doneJ1;
      EXPECT_EQ(b.rs->Jval[1], strictsingle(c.after));
    } else if (c.field == Ctl::g_value) {
      trialg(*b.rs, b.ui);
      flag = b.rs->doneg;
      EXPECT_EQ(b.ui.text(Ctl::remark), " .499, .499, .499");
    } else if (c.field == Ctl::theta) {
      trialtheta(*b.rs, b.ui);
      flag = b.rs->donetheta;
    } else {
      trialalpha(*b.rs, b.ui);
      flag = b.rs->donealpha;
    }
    EXPECT_EQ(b.ui.text(c.field), c.after);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST(Refine, UnstableAfterThirtyCyclesOfMoving)
{
  // The single point wants |J1| = 1000; every step towards it is strictly
  // better, so each step size runs 31 cycles: 155 in all, 31 * 23.25 K.
  FitBench b;
  b.evenModel();
  b.rs->Jval[1] = 1000;
  b.points({ 300 }, { static_cast<float>(chicalc(*b.rs, b.ui, 300)) });
  b.ui.setText(Ctl::J1value, "0");
  b.tick({ Ctl::J1check });
  Counted n;
  refine(*b.rs, b.ui, n.hooks());
  EXPECT_EQ(n.showfits, 155);
  EXPECT_EQ(b.ui.text(Ctl::J1value), "-720.75");
  int unstable = 0;
  for (const auto& r : b.ui.remarks)
    unstable += r == "Refinement unstable?";
  EXPECT_EQ(unstable, 5);
  EXPECT_EQ(b.ui.remarks.back(), "Tolerance in J:  .375 K; in g .0015625");
}

TEST(Refine, InterruptEndsTheCyclesButNotTheSearches)
{
  FitBench b;
  linearPoint(b, 30);
  b.ui.setText(Ctl::J1value, "0");
  b.tick({ Ctl::J1check });
  b.ui.pressInterruptAtPoll(2);
  Counted n;
  refine(*b.rs, b.ui, n.hooks());
  EXPECT_EQ(n.showfits, 2);
  EXPECT_EQ(n.replots, 1);
  const auto& r = b.ui.remarks;
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[r.size() - 2], "Refinement interrupted");
  // Two cycles of moving: no halving yet.
  EXPECT_EQ(r.back(), "Tolerance in J:  12 K; in g .05");
  EXPECT_NE(b.ui.text(Ctl::sigmaJ1), "Text1");
  EXPECT_NE(b.ui.text(Ctl::sigmaJ1), "n/a");
  EXPECT_NE(b.ui.text(Ctl::sigmaJ1), "stopped");
  // The interruption outlives the tolerance line, in a note of its own.
  EXPECT_EQ(
    b.ui.notes,
    std::vector<std::string>{ "Refinement interrupted after 2 cycles" });
}

// A second press during the esd phase stops the search under way and the
// ones after it, each field saying so; the esd phase shows its steps.
TEST(Refine, SecondInterruptStopsTheSearches)
{
  FitBench b;
  b.constantModel("0.01"); // no measure ever doubles: the searches run long
  b.rs->nJ = 2;
  b.points({ 50, 100 }, { 0.02f, 0.01f });
  b.ui.setText(Ctl::J1value, "3");
  b.ui.setText(Ctl::J2value, "4");
  b.tick({ Ctl::J1check, Ctl::J2check, Ctl::gcheck });
  b.ui.pressInterruptAtPoll(1); // the first cycle's poll
  Counted n;
  RefineHooks hooks = n.hooks();
  // The second press comes ten steps into the J1 search.
  hooks.replot = [&b] { b.ui.pressInterruptAtPoll(11); };
  refine(*b.rs, b.ui, hooks);
  EXPECT_EQ(b.ui.text(Ctl::sigmaJ1), "stopped");
  EXPECT_EQ(b.ui.text(Ctl::sigmaJ2), "stopped");
  EXPECT_EQ(b.ui.text(Ctl::sigmag), "stopped");
  EXPECT_EQ(b.ui.text(Ctl::J1value), "3");
  EXPECT_EQ(b.ui.text(Ctl::g_value), "2");
  // The one cycle settled everything: one halving.
  EXPECT_EQ(b.ui.remarks.back(), "Tolerance in J:  6 K; in g .025");
  EXPECT_EQ(b.ui.notes,
            std::vector<std::string>{
              "Refinement interrupted after 1 cycle; esd searches stopped" });
  std::vector<std::string> esd;
  for (const auto& e : b.ui.events)
    if (e.rfind("esd ", 0) == 0)
      esd.push_back(e);
  ASSERT_EQ(esd.size(), 10u);
  EXPECT_EQ(esd.front(), "esd J1 1");
  EXPECT_EQ(esd.back(), "esd J1 10");
}

TEST(Refine, NoTargetChangesNothing)
{
  FitBench b;
  b.curieModel();
  b.ui.clearGroup(Ctl::Option5);
  b.tick({ Ctl::gcheck });
  Counted n;
  try {
    refine(*b.rs, b.ui, n.hooks());
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()),
              "no refinement target selected; load a fitting function first");
    EXPECT_TRUE(f.rollback());
  }
  EXPECT_EQ(n.showfits, 0);
  EXPECT_TRUE(b.ui.events.empty());
  EXPECT_EQ(b.rs->dJ, 0);
}

TEST(Refine, FailureRestoresOnlyTheParameterUnderTrial)
{
  // At 4 K the Curie law with theta = 1 is cancelled by TIP = -0.125: the
  // down probe of theta meets a pole of 1/chi.
  FitBench b;
  b.curieModel();
  b.rs->nJ = 1;
  b.ui.select(Ctl::Option6);
  b.ui.setText(Ctl::TIP, "-0.125");
  b.ui.setText(Ctl::theta, "3");
  b.points({ 4 }, { 0.25f });
  b.ui.setText(Ctl::g_value, "2.0000");
  b.ui.setText(Ctl::J1value, "-10.567");
  b.rs->Jval[1] = 7;
  b.tick({ Ctl::J1check, Ctl::gcheck, Ctl::thetacheck });
  Counted n;
  try {
    refine(*b.rs, b.ui, n.hooks());
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()), "model susceptibility is 0 at T = 4 K");
    EXPECT_FALSE(f.rollback());
  }
  EXPECT_EQ(b.ui.text(Ctl::theta), "3");
  // The trials before it completed and keep their results.
  EXPECT_EQ(b.ui.text(Ctl::J1value), "-10.57");
  EXPECT_EQ(b.rs->Jval[1], -10.57f);
  EXPECT_EQ(b.ui.text(Ctl::g_value), "2");
  EXPECT_EQ(n.showfits, 0);
  EXPECT_EQ(b.ui.text(Ctl::sigmag), "Text1");
  EXPECT_EQ(b.ui.events.back(), "idle");

  // A J field that is not a number: its text and Jval come back.
  FitBench c;
  c.curieModel();
  c.rs->nJ = 2;
  c.points({ 10 }, { 0.0375f });
  c.ui.setText(Ctl::J1value, "1");
  c.ui.setText(Ctl::J2value, "x");
  c.rs->Jval[2] = 4;
  c.tick({ Ctl::J1check, Ctl::J2check });
  EXPECT_THROW(refine(*c.rs, c.ui, Counted().hooks()), Failure);
  EXPECT_EQ(c.ui.text(Ctl::J2value), "x");
  EXPECT_EQ(c.rs->Jval[2], 4);
  EXPECT_EQ(c.rs->Jval[1], 1);
}

TEST(Esd, QuarterOfTheDistanceUpwards)
{
  // Linear in J1 with one point: the figure is |J1 - truth| times a
  // constant, so starting delta below the truth it first exceeds twice its
  // start after n steps when 3 delta lies in [(n - 1) dJ, n dJ).
  struct Case
  {
    int steps;
    const char* esd;
  };
  const Case cases[] = {
    { 1, "0.093" }, { 2, "0.187" }, { 3, "0.281" }, { 4, "0.375" }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    FitBench b;
    const double delta = (c.steps - 0.5) * 0.375 / 3;
    linearPoint(b, -20 + delta);
    b.rs->dJ = 0.375f;
    b.rs->Jval[1] = -20;
    b.ui.setText(Ctl::J1value, "-20");
    esdJ(*b.rs, b.ui, 1);
    EXPECT_EQ(b.ui.text(Ctl::sigmaJ1), c.esd);
    EXPECT_EQ(b.rs->Jval[1], -20);
    EXPECT_EQ(b.ui.text(Ctl::J1value), "-20");
  }
}

TEST(Esd, GSearchLeavesTheTextAsItWas)
{
  // Curie law, one point: the figure is nearly linear in g over these few
  // steps of 0.0015625.
  struct Case
  {
    int steps;
    const char* esd;
  };
  const Case cases[] = {
    { 2, "0" }, { 3, "0.001" }, { 5, "0.001" }, { 7, "0.002" }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    FitBench b;
    b.curieModel();
    b.ui.select(Ctl::Option5);
    const double g = 2 + (c.steps - 0.5) * 0.0015625 / 3;
    b.points({ 10 }, { static_cast<float>(0.75 * g * g / 80) });
    b.rs->dg = 0.0015625f;
    b.ui.setText(Ctl::g_value, "2.000");
    esdg(*b.rs, b.ui);
    EXPECT_EQ(b.ui.text(Ctl::sigmag), c.esd);
    EXPECT_EQ(b.ui.text(Ctl::g_value), "2.000");
  }
}

TEST(Esd, BoundedAndInterruptible)
{
  struct Case
  {
    const char* name;
    int pressAt; // 0: never
    const char* shown;
  };
  const Case cases[] = { { "measure never doubles", 0, "n/a" },
                         { "interrupt pressed", 3, "stopped" } };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.constantModel("0.01");
    b.rs->nJ = 1;
    b.points({ 50, 100 }, { 0.02f, 0.01f });
    b.rs->dJ = 0.375f;
    b.rs->dg = 0.0015625f;
    b.rs->Jval[1] = 3;
    b.ui.pressInterruptAtPoll(c.pressAt);
    esdJ(*b.rs, b.ui, 1);
    esdg(*b.rs, b.ui);
    EXPECT_EQ(b.ui.text(Ctl::sigmaJ1), c.shown);
    EXPECT_EQ(b.ui.text(Ctl::sigmag), c.shown);
    EXPECT_EQ(b.rs->Jval[1], 3);
    EXPECT_EQ(b.ui.text(Ctl::g_value), "2");
  }
}

TEST(Refine, RecoversKnownParameters)
{
  struct Case
  {
    const char* name;
    void (*model)(FitBench&);
    double tlow; // n points from tlow to 300 K
    int n;
    Ctl target;
    double g, J1, J2;           // truth
    const char *g0, *J10, *J20; // start
    bool refineG;
    double tolG, tolJ1, tolJ2;
  };
  const Case cases[] = {
    // Two spins 1/2, H = -2J S1.S2: the triplet lies -2J above the singlet.
    // Tolerances are three final steps (0.0015625 in g, 0.375 K in J).
    { "dimer",
      [](FitBench& b) {
        b.rs->fitkind = kindCode(ModelKind::Cluster);
        b.rs->nterms = 2;
        b.rs->nJ = 1;
        b.rs->stS[1] = 0;
        b.rs->stdeg[1] = 1;
        b.rs->stS[2] = 1;
        b.rs->stdeg[2] = 1;
        b.rs->stE[2][1] = -2;
      },
      5,
      20,
      Ctl::Option7,
      2.05,
      -20,
      0,
      "1.9",
      "-10",
      "0",
      true,
      0.005,
      1.125,
      0 },
    // A classical chain of spins 5/2.
    { "chain",
      [](FitBench& b) {
        b.rs->fitkind = kindCode(ModelKind::Fisher);
        b.rs->nJ = 1;
        b.rs->spin = 2.5f;
      },
      2,
      60,
      Ctl::Option6,
      2.0,
      -8,
      0,
      "2.2",
      "-20",
      "0",
      true,
      0.005,
      1.125,
      0 },
    // Spin crossover between S = 3/2 (high T) and S = 1/2: DH in J/mol,
    // DS in J/K/mol, T1/2 = DH / DS = 100 K. DH and DS lie along a narrow
    // valley that a step search cannot follow, so DS starts at its value.
    { "spin crossover",
      [](FitBench& b) {
        b.rs->fitkind = kindCode(ModelKind::HSLS);
        b.rs->nJ = 2;
        b.rs->pcoef[1][1] = 1.5f;
        b.rs->pcoef[1][2] = 0.5f;
      },
      20,
      40,
      Ctl::Option6,
      2.0,
      2000,
      20,
      "2.1",
      "1500",
      "20",
      true,
      0.005,
      12,
      0.75 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    c.model(b);
    b.ui.setText(Ctl::g_value, numtext(c.g));
    b.rs->Jval[1] = static_cast<float>(c.J1);
    b.rs->Jval[2] = static_cast<float>(c.J2);
    generate(b, c.tlow, c.n);
    b.ui.setText(Ctl::g_value, c.g0);
    b.ui.setText(Ctl::J1value, c.J10);
    b.ui.setText(Ctl::J2value, c.J20);
    b.rs->Jval[1] = strictsingle(c.J10);
    b.rs->Jval[2] = strictsingle(c.J20);
    b.ui.select(c.target);
    b.tick({ Ctl::J1check });
    if (b.rs->nJ > 1)
      b.tick({ Ctl::J2check });
    if (c.refineG)
      b.tick({ Ctl::gcheck });
    RefineHooks hooks;
    hooks.showfit = [&b] {
      for (int k = 1; k <= b.rs->nJ; ++k)
        b.rs->Jval[static_cast<std::size_t>(k)] =
          strictsingle(b.ui.text(k == 1 ? Ctl::J1value : Ctl::J2value));
    };
    hooks.replot = hooks.showfit;
    refine(*b.rs, b.ui, hooks);
    const double g = strictdouble(b.ui.text(Ctl::g_value));
    const double J1 = strictdouble(b.ui.text(Ctl::J1value));
    EXPECT_NEAR(g, c.g, c.refineG ? c.tolG : 0) << b.ui.text(Ctl::g_value);
    EXPECT_NEAR(J1, c.J1, c.tolJ1) << b.ui.text(Ctl::J1value);
    if (b.rs->nJ > 1) {
      EXPECT_NEAR(strictdouble(b.ui.text(Ctl::J2value)), c.J2, c.tolJ2)
        << b.ui.text(Ctl::J2value);
    }
    EXPECT_NE(b.ui.text(Ctl::sigmaJ1), "n/a");
    EXPECT_EQ(b.ui.remarks.back(), "Tolerance in J:  .375 K; in g .0015625");
  }
}
