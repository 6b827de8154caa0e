// Profile-likelihood and bootstrap intervals, and the distributions under
// them: closed forms on a model linear in its parameters, open sides, the
// bootstrap's independence of the thread count, and the refusals.
#include "base/conversions.h"
#include "core/chicalc.h"
#include "headless/batch.h"
#include "lsq/bootstrap.h"
#include "lsq/distributions.h"
#include "lsq/lsqreport.h"
#include "lsq/profile.h"
#include "tests/ui/session.h"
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
using kovira::test::sourcePath;
using kovira::test::tempDir;

namespace {

std::string writeFile(const std::string& name, const std::string& text)
{
  const std::string path = tempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One S = 1 state (v = 2) and two S = 1/2 impurities: chi = g^2/(8T)
// (2 - 0.5 alpha) + TIP, linear in alpha and TIP.
std::string curieModel()
{
  return writeFile("icurie.fit",
                   "Curie\nPICT: \nKIND: cluster\nHAM: none\nNMON:2\n"
                   "SPIN:0.5\nNJ:  1\nNST: 1\nS m E\n1 1 0\n{END}\n");
}

// The linear model's data with a deterministic scatter of a few per cent.
std::string curieData()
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
  return writeFile("icurie.dat", text);
}

struct Linear
{
  Session s;
  Linear()
  {
    EXPECT_TRUE(s.clickWith(Ctl::Command1, curieData()).ok);
    EXPECT_TRUE(s.click(Ctl::Command3).ok);
    EXPECT_TRUE(s.clickWith(Ctl::Command10, curieModel()).ok);
    s.ui.select(Ctl::Option5);
  }
  LsqSetup setup() const
  {
    LsqSetup st;
    st.params = { Param::Alpha, Param::Tip };
    return st;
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

} // namespace

// Reference values from the tables of the t distribution; F(1, nu) survival
// is the two-sided t tail.
TEST(Distributions, KnownQuantilesAndTails)
{
  const struct
  {
    double prob, nu, t, tol; // tol: relative, of the table's digits
  } cases[] = {
    { 0.975, 1, 12.706204736, 1e-9 }, { 0.975, 10, 2.228138852, 1e-9 },
    { 0.95, 5, 2.015048373, 1e-9 },   { 0.975, 1000, 1.962339, 1e-6 },
    { 0.99, 30, 2.457262, 1e-6 },     { 0.025, 10, -2.228138852, 1e-9 }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nu);
    EXPECT_NEAR(studentTQuantile(c.prob, c.nu), c.t, c.tol * std::fabs(c.t));
    EXPECT_NEAR(studentTCdf(c.t, c.nu), c.prob, c.tol);
  }
  EXPECT_NEAR(fQuantile1(0.95, 10), 2.228138852 * 2.228138852, 1e-7);
  // P(F(1, nu) > t^2) = P(|T| > t).
  EXPECT_NEAR(fSurvival(2.228138852 * 2.228138852, 1, 10), 0.05, 1e-9);
  // F(2, 10) at 4.10282 is its 95 % point.
  EXPECT_NEAR(fSurvival(4.102821015, 2, 10), 0.05, 1e-8);
  EXPECT_TRUE(std::isnan(studentTQuantile(1.0, 3)));
  EXPECT_TRUE(std::isnan(fSurvival(1.0, 0, 3)));
}

// chi is linear in alpha and TIP: the profile is an exact parabola, so the
// profile interval is value +- t((1 + L)/2; n - p) sigma.
TEST(ProfileIntervals, LinearModelGivesTheStudentInterval)
{
  Linear f;
  LsqSetup setup = f.setup();
  setup.profile = true;
  const LsqOutcome out = cmdLeastSquares(*f.s.rs, f.s.ui, setup);
  ASSERT_TRUE(out.result) << out.error;
  const LsqResult& r = *out.result;
  const double nu = r.n - 2;
  for (const LsqParam& lp : r.params) {
    SCOPED_TRACE(paramName(lp.which));
    ASSERT_TRUE(lp.profile68 && lp.profile95);
    const double t68 = studentTQuantile((1 + 0.6827) / 2, nu);
    const double t95 = studentTQuantile(0.975, nu);
    EXPECT_NEAR(lp.profile68->lo, lp.value - t68 * lp.sigma, 1e-4 * lp.sigma);
    EXPECT_NEAR(lp.profile68->hi, lp.value + t68 * lp.sigma, 1e-4 * lp.sigma);
    EXPECT_NEAR(lp.profile95->lo, lp.value - t95 * lp.sigma, 1e-4 * lp.sigma);
    EXPECT_NEAR(lp.profile95->hi, lp.value + t95 * lp.sigma, 1e-4 * lp.sigma);
    // The curve drawn is ascending in v and has the best point at its
    // bottom.
    ASSERT_GE(lp.profileCurve.size(), 5u);
    for (std::size_t i = 1; i < lp.profileCurve.size(); ++i)
      EXPECT_LT(lp.profileCurve[i - 1][0], lp.profileCurve[i][0]);
    for (const auto& pt : lp.profileCurve)
      EXPECT_GE(pt[1], r.ssr * (1 - 1e-9));
  }
  EXPECT_NEAR(
    r.profileLimit95, r.ssr * (1 + fQuantile1(0.95, nu) / nu), 1e-12 * r.ssr);
}

// A side that reaches its bound below the limit is open; a parameter the
// data do not fix at all is open on both sides and shows "undetermined".
TEST(ProfileIntervals, OpenSides)
{
  {
    // TIP bounded close above its best value: the upper side is open.
    Linear f;
    LsqSetup setup = f.setup();
    setup.profile = true;
    const LsqOutcome plain = cmdLeastSquares(*f.s.rs, f.s.ui, f.setup());
    ASSERT_TRUE(plain.result);
    const double tip = plain.result->params[1].value;
    const double sigma = plain.result->params[1].sigma;
    setup.bounds[at(Param::Tip)] = { BoundSpec::Mode::Range,
                                     tip - 100 * sigma,
                                     tip + 0.5 * sigma };
    const LsqOutcome out = cmdLeastSquares(*f.s.rs, f.s.ui, setup);
    ASSERT_TRUE(out.result) << out.error;
    const LsqParam& lp = out.result->params[1];
    ASSERT_TRUE(lp.profile68 && lp.profile95);
    EXPECT_TRUE(std::isfinite(lp.profile68->lo));
    EXPECT_TRUE(std::isinf(lp.profile68->hi));
    EXPECT_TRUE(std::isinf(lp.profile95->hi));
    const auto j = lsqJson(*out.result);
    EXPECT_TRUE(j["parameters"][1]["profile95"][1].is_null());
    EXPECT_TRUE(j["parameters"][1]["profile95"][0].is_number());
  }
  {
    // alpha = 1 leaves nothing of the dimer: J1 has no effect at all.
    Session s;
    std::string text = "dimer\nT chi\n";
    char buf[64];
    for (int i = 0; i < 30; ++i) {
      const double T = 2 + 10.0 * i;
      std::snprintf(buf, sizeof buf, "%.9g,%.9g\n", T, 0.375 * 4.2 / T);
      text += buf;
    }
    EXPECT_TRUE(s.clickWith(Ctl::Command1, writeFile("flat.dat", text)).ok);
    EXPECT_TRUE(s.click(Ctl::Command3).ok);
    EXPECT_TRUE(
      s.clickWith(Ctl::Command10, sourcePath("examples/models/cu-dimer.fit"))
        .ok);
    s.ui.setText(Ctl::alpha, "1");
    LsqSetup setup;
    setup.params = { Param::J1, Param::G };
    setup.profile = true;
    const LsqOutcome out = cmdLeastSquares(*s.rs, s.ui, setup);
    ASSERT_TRUE(out.result) << out.error;
    const LsqParam& j1 = out.result->params[0];
    ASSERT_TRUE(j1.profile95);
    EXPECT_TRUE(std::isinf(j1.profile95->lo) && std::isinf(j1.profile95->hi));
    EXPECT_EQ(s.text(Ctl::sigmaJ1), "undetermined");
    EXPECT_NE(s.text(Ctl::remark).find("the data do not determine J1"),
              std::string::npos)
      << s.text(Ctl::remark);
    EXPECT_NE(lsqText(*out.result).find("J1: undetermined"), std::string::npos);
    // g is still fixed by the Curie tail.
    EXPECT_TRUE(std::isfinite(out.result->params[1].profile95->lo));
  }
}

// The bootstrap is a function of its seed alone, not of the threads.
TEST(BootstrapIntervals, SameResultForAnyThreadCount)
{
  Linear f;
  const LsqProblem problem = lsqProblem(*f.s.rs, f.s.ui, f.setup());
  LsqOptions o;
  const LsqResult fit = leastSquares(problem, o);
  std::vector<LsqResult> runs;
  for (std::size_t threads : { 1, 2, 3 }) {
    LsqResult r = fit;
    o.budget = ThreadBudget(threads);
    bootstrapIntervals(problem, o, 120, 42, r);
    runs.push_back(r);
  }
  for (const LsqResult& r : runs) {
    EXPECT_EQ(r.bootSamples, runs[0].bootSamples);
    EXPECT_EQ(lsqJson(r).dump(), lsqJson(runs[0]).dump());
  }
  const LsqResult& r = runs[0];
  EXPECT_EQ(r.bootstrap, 120);
  EXPECT_EQ(r.bootSamples.size(), 120u);
  for (const LsqParam& lp : r.params) {
    SCOPED_TRACE(paramName(lp.which));
    ASSERT_TRUE(lp.boot68 && lp.boot95);
    EXPECT_LT(lp.boot95->lo, lp.boot68->lo);
    EXPECT_LT(lp.boot68->lo, lp.value);
    EXPECT_GT(lp.boot68->hi, lp.value);
    EXPECT_LT(lp.boot68->hi, lp.boot95->hi);
    // A linear model: the spread is the standard error, to sampling
    // precision.
    const double half = (lp.boot68->hi - lp.boot68->lo) / 2;
    EXPECT_NEAR(half, lp.sigma, 0.3 * lp.sigma);
  }
  // The replicates' correlation is the covariance's, to sampling precision.
  EXPECT_NEAR(r.bootCorrelation[0][1], fit.correlation[0][1], 0.15);
  // Another seed, other replicates.
  LsqResult other = fit;
  bootstrapIntervals(problem, o, 120, 43, other);
  EXPECT_NE(other.bootSamples, r.bootSamples);
}

// The words reach the report and the dump; each refusal changes nothing.
TEST(ProfileIntervals, ScriptWordsDumpAndRefusals)
{
  const std::string loaded = "read " + curieData() + "\ncurvefit\nmodel " +
                             curieModel() + "\ntarget X\n";
  BatchRun ok = batch(loaded + "lsq alpha TIP profile bootstrap=100 seed=3\n"
                               "report iv.txt\ndump\n");
  ASSERT_EQ(ok.code, 0) << ok.err;
  const auto d = nlohmann::ordered_json::parse(ok.out);
  for (const auto& p : d["lsq"]["parameters"])
    for (const char* key : { "profile68", "profile95", "boot68", "boot95" }) {
      ASSERT_TRUE(p.contains(key)) << key;
      EXPECT_EQ(p[key].size(), 2u);
      EXPECT_LT(p[key][0].get<double>(), p[key][1].get<double>());
    }
  EXPECT_EQ(d["lsq"]["bootstrap"]["replicates"], 100);
  EXPECT_EQ(d["lsq"]["bootstrap"]["correlation"].size(), 2u);
  // The run back from its JSON gives the same JSON.
  EXPECT_EQ(lsqJson(lsqFromJson(d["lsq"])), d["lsq"]);
  std::ifstream tf(tempDir() + "iv.txt");
  std::stringstream text;
  text << tf.rdbuf();
  EXPECT_NE(text.str().find("profile 95 %"), std::string::npos);
  EXPECT_NE(text.str().find("bootstrap 95 %"), std::string::npos);

  const struct
  {
    const char* name;
    std::string script;
    const char* error;
  } cases[] = {
    { "too few replicates",
      loaded + "lsq alpha bootstrap=99\n",
      "bootstrap needs at least 100 replicates" },
    { "profile with nothing varied",
      loaded + "lsq profile\n",
      "no parameter to vary" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchRun r = batch(c.script + "dump\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    const auto dd = nlohmann::json::parse(r.out);
    EXPECT_FALSE(dd.contains("lsq"));
    EXPECT_EQ(dd["text"]["alpha"], "0");
  }
  EXPECT_EQ(batch(loaded + "lsq alpha bootstrap=1.5\n").code, 2);
}

// The stop flag reaches a ".spin" model's evaluation: it ends before its
// diagonalisation, never as a temperature's failure, and a run stopped
// before its first point changes nothing.
TEST(Interrupt, StopsASpinEvaluationBeforeItsDiagonalisation)
{
  Session s;
  ASSERT_TRUE(s.clickWith(Ctl::Command1, curieData()).ok);
  ASSERT_TRUE(s.click(Ctl::Command3).ok);
  ASSERT_TRUE(
    s.clickWith(Ctl::Command10, sourcePath("examples/models/cu-trimer.spin"))
      .ok);
  const Evaluator model(modelSpec(*s.rs));
  std::atomic<bool> stop{ true };
  const ThreadBudget budget = ThreadBudget(2).withStop(&stop);
  ParamValues p{};
  p[at(Param::J1)] = -10;
  p[at(Param::G)] = 2;
  const double T[] = { 10, 100 };
  double chi[2] = {};
  std::optional<EvalFailure> errors[2];
  EXPECT_THROW(model.evaluate(p, T, 2, chi, errors, nullptr, budget),
               Interrupted);
  EXPECT_THROW(model.evaluate(p, T, 2, chi, nullptr, nullptr, budget.share(2)),
               Interrupted);
  stop = false;
  model.evaluate(p, T, 2, chi, nullptr, nullptr, budget);
  EXPECT_GT(chi[0], 0);

  s.ui.setText(Ctl::J1value, "-10");
  s.ui.pressInterruptAtPoll(1); // the poll before any work
  LsqSetup setup;
  setup.params = { Param::J1, Param::G };
  const LsqOutcome out = cmdLeastSquares(*s.rs, s.ui, setup);
  EXPECT_FALSE(out.result);
  EXPECT_EQ(out.error, "interrupted before the first point was evaluated");
  EXPECT_EQ(s.text(Ctl::J1value), "-10");
}
