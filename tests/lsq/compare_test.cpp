// Model comparison over a session's runs (AICc, Akaike weights, the F-test
// of nested pairs) and the confidence band of the curve.
#include "core/chicalc.h"
#include "headless/batch.h"
#include "lsq/band.h"
#include "lsq/compare.h"
#include "lsq/distributions.h"
#include "tests/ui/session.h"
#include "ui/figure.h"
#include "ui/lsqcommand.h"
#include "ui/lsqfields.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace kovira;
using kovira::test::Session;
using kovira::test::tempDir;

namespace {

std::string writeFile(const std::string& name, const std::string& text)
{
  const std::string path = tempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// chi = g^2/(8T) (2 - 0.5 alpha) + TIP: one S = 1 state and two S = 1/2
// impurities; the data with alpha = 0.2, TIP = 1e-3 and a scatter.
struct Curie
{
  std::string model = writeFile(
    "ccurie.fit",
    "Curie\nPICT: \nKIND: cluster\nHAM: none\nNMON:2\nSPIN:0.5\nNJ:  1\n"
    "NST: 1\nS m E\n1 1 0\n{END}\n");
  std::string data;
  Curie()
  {
    std::string text = "linear\nT chi\n";
    char buf[64];
    for (int i = 0; i < 25; ++i) {
      const double T = 5 + (300.0 - 5) * i / 24;
      const double chi =
        0.5 / T * (2 - 0.5 * 0.2) + 1e-3 + 2e-4 * std::sin(7.3 * T);
      std::snprintf(buf, sizeof buf, "%.9g,%.9g\n", T, chi);
      text += buf;
    }
    data = writeFile("ccurie.dat", text);
  }
  std::string loaded() const
  {
    return "read " + data + "\ncurvefit\nmodel " + model + "\ntarget X\n";
  }
};

struct BatchRun
{
  int code;
  std::string out, err;
};

BatchRun batch(const std::string& script)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = tempDir();
  o.keepGoing = true;
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

nlohmann::json readJson(const std::string& name)
{
  std::ifstream in(tempDir() + name);
  return nlohmann::json::parse(in);
}

} // namespace

// TIP alone is nested in alpha + TIP on the same model file: the table has
// both, their AICc as the runs report them, weights summing to one, and the
// F-test of the pair in closed form.
TEST(CompareRuns, NestedPairAndInformationCriteria)
{
  const Curie c;
  const BatchRun r =
    batch(c.loaded() + "lsq TIP\nreport small.json\n"
                       "lsq alpha TIP\nreport large.json\n"
                       "compare table.json\ncompare table.txt\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto small = readJson("small.json"), large = readJson("large.json");
  const auto t = readJson("table.json");
  ASSERT_EQ(t["rows"].size(), 2u);
  EXPECT_EQ(t["n"], 25);
  EXPECT_EQ(t["rows"][0]["p"], 1);
  EXPECT_EQ(t["rows"][1]["p"], 2);
  EXPECT_DOUBLE_EQ(t["rows"][0]["aicc"].get<double>(),
                   small["aicc"].get<double>());
  EXPECT_DOUBLE_EQ(t["rows"][1]["ssr"].get<double>(),
                   large["ssr"].get<double>());
  const double a0 = small["aicc"], a1 = large["aicc"];
  const double best = std::min(a0, a1);
  const double w0 = std::exp(-(a0 - best) / 2), w1 = std::exp(-(a1 - best) / 2);
  EXPECT_NEAR(
    t["rows"][0]["akaike_weight"].get<double>(), w0 / (w0 + w1), 1e-12);
  EXPECT_NEAR(t["rows"][0]["delta_aicc"].get<double>() +
                t["rows"][1]["delta_aicc"].get<double>(),
              std::fabs(a0 - a1),
              1e-9);
  EXPECT_EQ(t["rows"][0]["close"], a0 - best < 2);
  ASSERT_EQ(t["nested"].size(), 1u);
  const double s1 = small["ssr"], s2 = large["ssr"];
  const double f = (s1 - s2) / (s2 / 23);
  EXPECT_EQ(t["nested"][0]["smaller"], 0);
  EXPECT_EQ(t["nested"][0]["larger"], 1);
  EXPECT_NEAR(t["nested"][0]["f"].get<double>(), f, 1e-9 * f);
  EXPECT_NEAR(
    t["nested"][0]["p_value"].get<double>(), fSurvival(f, 1, 23), 1e-15);
  std::ifstream tf(tempDir() + "table.txt");
  std::stringstream text;
  text << tf.rdbuf();
  EXPECT_NE(text.str().find("1 within 2: F(1, 23)"), std::string::npos)
    << text.str();
}

// Only runs on the data and window of the last one are compared; no run, no
// table.
TEST(CompareRuns, OtherWindowsLeftOutAndRefusal)
{
  const Curie c;
  const BatchRun r = batch(c.loaded() + "lsq TIP\nset Tmax 200\nlsq alpha TIP\n"
                                        "compare one.json\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readJson("one.json")["rows"].size(), 1u);
  EXPECT_TRUE(readJson("one.json")["nested"].empty());
  const BatchRun none = batch(c.loaded() + "compare none.json\n");
  EXPECT_EQ(none.code, 3);
  EXPECT_NE(none.err.find("no finished least-squares run"), std::string::npos);
}

// The session's runs survive a project file.
TEST(CompareRuns, RunsKeptInTheProject)
{
  const Curie c;
  const BatchRun r =
    batch(c.loaded() + "lsq TIP\nlsq alpha TIP\nsaveproject runs.kovira\n"
                       "compare before.json\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const BatchRun back = batch("openproject runs.kovira\ncompare after.json\n");
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(readJson("before.json"), readJson("after.json"));
}

// chi is linear in alpha and TIP: the delta-method band is exactly
// t sqrt(x' C x) with x = (d chi/d alpha, 1), and the figure shades it
// around the curve.
TEST(ConfidenceBand, DeltaMethodOnALinearModel)
{
  const Curie c;
  Session s;
  ASSERT_TRUE(s.clickWith(Ctl::Command1, c.data).ok);
  ASSERT_TRUE(s.click(Ctl::Command3).ok);
  ASSERT_TRUE(s.clickWith(Ctl::Command10, c.model).ok);
  s.ui.select(Ctl::Option5);
  LsqSetup setup;
  setup.params = { Param::Alpha, Param::Tip };
  const LsqOutcome out = cmdLeastSquares(*s.rs, s.ui, setup);
  ASSERT_TRUE(out.result) << out.error;
  const LsqResult& r = *out.result;
  const LsqProblem pr = lsqProblem(*s.rs, s.ui, setup);
  const Evaluator model(modelSpec(*s.rs));
  const std::vector<double> Ts = { 3, 30, 300 };
  const CurveBand b = confidenceBand(model, pr.values, r, Ts, ThreadBudget());
  const double sa = r.params[0].sigma, st = r.params[1].sigma;
  const double rho = r.correlation[0][1];
  const double t95 = studentTQuantile(0.975, r.n - 2);
  for (std::size_t i = 0; i < Ts.size(); ++i) {
    const double x = -4 * 0.5 / (8 * Ts[i]); // d chi / d alpha at g = 2
    const double sd =
      std::sqrt(x * x * sa * sa + 2 * x * rho * sa * st + st * st);
    EXPECT_NEAR(b.hi95[i] - b.lo95[i], 2 * t95 * sd, 1e-6 * sd);
    EXPECT_LT(b.hi68[i] - b.lo68[i], b.hi95[i] - b.lo95[i]);
  }
  FigureOptions fo;
  fo.band = true;
  fo.view = FigureView::InvChi; // 1/chi turns the edges over
  FigureLabels labels;
  labels.lsq = &r;
  const Figure f = buildFigure(*s.rs, s.ui, fo, labels);
  ASSERT_EQ(f.main.band95Lo.size(), f.main.curveX.size());
  for (std::size_t i = 0; i < f.main.curveX.size(); ++i) {
    EXPECT_LE(f.main.band95Lo[i], f.main.band68Lo[i]);
    EXPECT_LE(f.main.band68Lo[i], f.main.curveY[i] * (1 + 1e-12));
    EXPECT_GE(f.main.band68Hi[i], f.main.curveY[i] * (1 - 1e-12));
    EXPECT_LE(f.main.band68Hi[i], f.main.band95Hi[i]);
  }
  // An edited field: the band is no longer the run's, and none is drawn.
  s.ui.setText(Ctl::TIP, "0.002");
  EXPECT_TRUE(buildFigure(*s.rs, s.ui, fo, labels).main.band95Lo.empty());
}
