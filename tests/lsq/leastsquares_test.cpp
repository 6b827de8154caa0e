#include "base/conversions.h"
#include "core/fieldnumber.h"
#include "headless/batch.h"
#include "lsq/leastsquares.h"
#include "lsq/lsqreport.h"
#include "tests/ui/session.h"
#include "ui/lsqcommand.h"
#include "ui/lsqfields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A data file of chi(T) at the given temperatures (9 significant digits,
// then stored as singles by the reader).
std::string writeData(const std::string& name,
                      const std::vector<double>& Ts,
                      const std::function<double(double)>& chi)
{
  std::string text = "synthetic\nT chi\n";
  char buf[64];
  for (double T : Ts) {
    std::snprintf(buf, sizeof buf, "%.9g,%.9g\n", T, chi(T));
    text += buf;
  }
  return writeFile(name, text);
}

std::vector<double> temperatures(double from, double to, int n)
{
  std::vector<double> Ts;
  for (int i = 0; i < n; ++i)
    Ts.push_back(from + (to - from) * i / (n - 1));
  return Ts;
}

// Bleaney and Bowers (1952), H = -2J S1.S2 per mole of Cu2, with a
// fraction alpha of S = 1/2 impurity (two per dimer) and Curie constant
// N muB^2 / 3k = 1/8 emu K/mol: chi = g^2/(8T) [(1-alpha) 6/(3 + e^(-2J/T))
// + alpha 1.5].
double dimer(double J, double g, double alpha, double T)
{
  return g * g / (8 * T) *
         ((1 - alpha) * 6 / (3 + std::exp(-2 * J / T)) + alpha * 1.5);
}

struct Fit
{
  Session s;
  Fit(const std::string& data, const std::string& model)
  {
    EXPECT_TRUE(s.clickWith(Ctl::Command1, data).ok);
    EXPECT_TRUE(s.click(Ctl::Command3).ok);
    EXPECT_TRUE(s.clickWith(Ctl::Command10, model).ok);
  }
  LsqOutcome run(const LsqSetup& setup)
  {
    return cmdLeastSquares(*s.rs, s.ui, setup);
  }
  double value(Ctl c) const { return strictdouble(s.text(c)); }
};

LsqSetup vary(std::vector<Param> ps)
{
  LsqSetup setup;
  setup.params = std::move(ps);
  return setup;
}

const LsqParam& param(const LsqResult& r, Param q)
{
  for (const auto& p : r.params)
    if (p.which == q)
      return p;
  throw std::runtime_error("parameter not varied");
}

std::string dimerData()
{
  return writeData("dimer.dat", temperatures(2, 300, 40), [](double T) {
    return dimer(-115, 2.08, 0.03, T);
  });
}

} // namespace

// From the naive start that strands the step search, least squares finds
// the parameters the data were made with, and puts them in the fields.
TEST(LeastSquares, RecoversDimerFromNaiveStart)
{
  for (Ctl target : { Ctl::Option5, Ctl::Option6, Ctl::Option7 }) {
    SCOPED_TRACE(name(target));
    Fit f(dimerData(), sourcePath("examples/models/cu-dimer.fit"));
    f.s.ui.setText(Ctl::J1value, "-10");
    f.s.ui.select(target);
    LsqOutcome out = f.run(vary({ Param::J1, Param::G, Param::Alpha }));
    ASSERT_TRUE(out.result) << out.error;
    EXPECT_NEAR(f.value(Ctl::J1value), -115, 1e-3);
    EXPECT_NEAR(f.value(Ctl::g_value), 2.08, 1e-5);
    EXPECT_NEAR(f.value(Ctl::alpha), 0.03, 1e-5);
    EXPECT_FALSE(out.result->interrupted);
    EXPECT_EQ(out.result->n, 40);
    EXPECT_EQ(f.s.text(Ctl::remark).rfind("Least squares on ", 0), 0u)
      << f.s.text(Ctl::remark);
    // Noise-free data leave only the rounding of the file: tiny sigmas.
    EXPECT_LT(param(*out.result, Param::J1).sigma, 1e-3);
  }
}

// A bound holds: the parameter stops on it, is marked, and its esd field
// says so; the others still get a sigma.
TEST(LeastSquares, BoundHolds)
{
  Fit f(dimerData(), sourcePath("examples/models/cu-dimer.fit"));
  f.s.ui.setText(Ctl::J1value, "-10");
  LsqSetup setup = vary({ Param::J1, Param::G });
  setup.bounds[at(Param::G)] = { BoundSpec::Mode::Range, 1.5, 2.0 };
  LsqOutcome out = f.run(setup);
  ASSERT_TRUE(out.result) << out.error;
  EXPECT_EQ(f.s.text(Ctl::g_value), "2");
  EXPECT_TRUE(param(*out.result, Param::G).atBound);
  EXPECT_EQ(f.s.text(Ctl::sigmag), "at bound");
  EXPECT_FALSE(param(*out.result, Param::J1).atBound);
  EXPECT_GT(param(*out.result, Param::J1).sigma, 0);
  // The default bound of alpha: data that want alpha < 0 stop at 0.
  Fit h(writeData("low.dat",
                  temperatures(20, 300, 40),
                  [](double T) { return dimer(-115, 2.08, -0.03, T); }),
        sourcePath("examples/models/cu-dimer.fit"));
  h.s.ui.setText(Ctl::J1value, "-100");
  h.s.ui.setText(Ctl::g_value, "2.08");
  out = h.run(vary({ Param::J1, Param::Alpha }));
  ASSERT_TRUE(out.result) << out.error;
  EXPECT_EQ(h.s.text(Ctl::alpha), "0");
  EXPECT_EQ(param(*out.result, Param::Alpha).sigmaText, "at bound");
}

// chi is linear in alpha and TIP, so least squares is a linear regression:
// sigma^2 = diag((X'X)^-1) SSR/(n - 2), rho from the same matrix.
TEST(LeastSquares, SigmaOfLinearModelIsTheRegressionFormula)
{
  // One S = 1 state (v = 2) and two S = 1/2 impurities (S(S+1) nmono =
  // 1.5): chi = g^2/(8T) (2 - 0.5 alpha) + TIP with g = 2.
  const std::string model = writeFile(
    "curie.fit",
    "Curie\nPICT: \nKIND: cluster\nHAM: none\nNMON:2\nSPIN:0.5\nNJ:  1\n"
    "NST: 1\nS m E\n1 1 0\n{END}\n");
  const std::vector<double> Ts = temperatures(5, 300, 25);
  // Deterministic "noise" of a few per cent.
  auto noisy = [](double T) {
    return 0.5 / T * (2 - 0.5 * 0.2) + 1e-3 + 2e-4 * std::sin(7.3 * T);
  };
  Fit f(writeData("linear.dat", Ts, noisy), model);
  f.s.ui.select(Ctl::Option5);
  LsqOutcome out = f.run(vary({ Param::Alpha, Param::Tip }));
  ASSERT_TRUE(out.result) << out.error;

  // The regression by hand, on the singles the reader stored.
  double sx = 0, sxx = 0, sy = 0, sxy = 0;
  const double n = static_cast<double>(Ts.size());
  std::vector<double> xs, ys;
  for (int i = 1; i <= f.s.rs->npts; ++i) {
    const double T = static_cast<double>(f.s.rs->tdat[i]);
    const double y =
      static_cast<double>(f.s.rs->xdat[i]) - 4 * 2 / (8 * T); // alpha = 0
    const double x = -4 * 0.5 / (8 * T);                      // d chi / d alpha
    xs.push_back(x);
    ys.push_back(y);
    sx += x;
    sxx += x * x;
    sy += y;
    sxy += x * y;
  }
  const double det = n * sxx - sx * sx;
  const double a = (n * sxy - sx * sy) / det;
  const double b = (sxx * sy - sx * sxy) / det;
  double ssr = 0;
  for (std::size_t i = 0; i < xs.size(); ++i)
    ssr += std::pow(ys[i] - a * xs[i] - b, 2);
  const double s2 = ssr / (n - 2);
  const double sigmaA = std::sqrt(s2 * n / det);
  const double sigmaB = std::sqrt(s2 * sxx / det);
  const double rho = -sx / std::sqrt(n * sxx);

  const LsqResult& r = *out.result;
  EXPECT_NEAR(param(r, Param::Alpha).value, a, 1e-9 * std::fabs(a));
  EXPECT_NEAR(param(r, Param::Tip).value, b, 1e-9 * std::fabs(b));
  EXPECT_NEAR(r.ssr, ssr, 1e-9 * ssr);
  EXPECT_NEAR(param(r, Param::Alpha).sigma, sigmaA, 1e-8 * sigmaA);
  EXPECT_NEAR(param(r, Param::Tip).sigma, sigmaB, 1e-8 * sigmaB);
  EXPECT_NEAR(r.correlation[0][1], rho, 1e-8);
  EXPECT_NEAR(r.reducedChi2, s2, 1e-9 * s2);
  EXPECT_NEAR(r.aic, n * std::log(ssr / n) + 4, 1e-9);
  EXPECT_NEAR(r.bic, n * std::log(ssr / n) + 2 * std::log(n), 1e-9);
}

// Two parameters the data cannot tell apart give "n/a" and name them.
TEST(LeastSquares, SingularCovarianceSaysWhy)
{
  Fit f(dimerData(), sourcePath("examples/models/cu-dimer.fit"));
  // alpha = 1 leaves nothing of the dimer: J has no effect.
  f.s.ui.setText(Ctl::alpha, "1");
  LsqSetup setup = vary({ Param::J1, Param::Tip });
  LsqOutcome out = f.run(setup);
  ASSERT_TRUE(out.result) << out.error;
  EXPECT_FALSE(out.result->covarianceOk);
  EXPECT_EQ(out.result->covarianceWhy, "J1 has no effect on the residuals");
  EXPECT_EQ(f.s.text(Ctl::sigmaJ1), "n/a");
}

TEST(LeastSquares, InterruptKeepsTheBestPointSoFar)
{
  Fit f(dimerData(), sourcePath("examples/models/cu-dimer.fit"));
  f.s.ui.setText(Ctl::J1value, "-10");
  f.s.ui.pressInterruptAtPoll(1);
  LsqSetup setup = vary({ Param::J1, Param::G });
  setup.starts = 4;
  LsqOutcome out = f.run(setup);
  ASSERT_TRUE(out.result) << out.error;
  EXPECT_TRUE(out.result->interrupted);
  EXPECT_EQ(f.s.text(Ctl::remark).rfind("Least squares interrupted", 0), 0u);
  EXPECT_TRUE(std::isfinite(strictdouble(f.s.text(Ctl::J1value))));
}

namespace {

struct BatchRun
{
  int code;
  std::string out, err;
};

BatchRun batch(const std::string& script, bool keepGoing = true)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = tempDir();
  o.keepGoing = keepGoing;
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

} // namespace

// Each bad input is refused with its reason, and nothing changes.
TEST(LeastSquares, RefusalTable)
{
  const std::string data = dimerData();
  const std::string dimerModel = sourcePath("examples/models/cu-dimer.fit");
  const std::string zeroDen =
    writeFile("zero.fit",
              "Zero\nPICT: \nKIND: power\nHAM: H\nNMON:2\nSPIN:0.5\nNJ:  1\n"
              "NTRM:1\nx\n1 0\n{END}\n");
  const std::string loaded =
    "read " + data + "\ncurvefit\nmodel " + dimerModel + "\n";
  struct Case
  {
    const char* name;
    std::string script;
    const char* error;
  } cases[] = {
    { "no data", "lsq g\n", "no experimental data loaded" },
    { "no model", "read " + data + "\nlsq g\n", "no fitting function loaded" },
    { "nothing ticked", loaded + "lsq\n", "no parameter to vary" },
    { "not in the model", loaded + "lsq J2\n", "J2 is not a parameter" },
    { "window",
      loaded + "set Tmin 2\nset Tmax 10\nlsq J1 g alpha TIP\n",
      "fewer points in the window (2) than parameters to vary (4)" },
    { "cannot evaluate",
      "read " + data + "\ncurvefit\nmodel " + zeroDen + "\nlsq g\n",
      "the model cannot be evaluated inside the bounds" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchRun r = batch(c.script + "dump\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    const auto d = nlohmann::json::parse(r.out);
    EXPECT_EQ(d["text"]["remark"].get<std::string>().rfind("Error: ", 0), 0u);
    EXPECT_EQ(d["text"]["g_value"], "2");
    EXPECT_FALSE(d.contains("lsq"));
  }
  // Usage errors stop the script.
  for (const char* bad :
       { "lsq starts=0\n", "lsq kappa\n", "bound g 3 1\n", "bound g\n" })
    EXPECT_EQ(batch(bad).code, 2) << bad;
}

// report writes JSON or text; dump carries the same "lsq" object.
TEST(LeastSquares, ReportAndDump)
{
  const std::string script =
    "read " + dimerData() + "\ncurvefit\nmodel " +
    sourcePath("examples/models/cu-dimer.fit") +
    "\nset J1value -10\nbound J1 -500 0\nlsq J1 g alpha starts=4 seed=7\n"
    "report r.json\nreport r.txt\ndump\n";
  BatchRun r = batch(script, false);
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream jf(tempDir() + "r.json");
  const auto report = nlohmann::json::parse(jf);
  const auto dump = nlohmann::json::parse(r.out);
  EXPECT_EQ(dump["lsq"], report);
  EXPECT_EQ(report["target"], "XT");
  EXPECT_EQ(report["starts"], 4);
  EXPECT_EQ(report["seed"], 7);
  EXPECT_EQ(report["parameters"][0]["name"], "J1");
  EXPECT_EQ(report["parameters"][0]["lower"], -500.0);
  EXPECT_EQ(report["parameters"][0]["upper"], 0.0);
  EXPECT_TRUE(report["parameters"][1]["at_bound"] == false);
  EXPECT_NEAR(report["parameters"][0]["value"].get<double>(), -115, 1e-3);
  EXPECT_EQ(report["correlation"].size(), 3u);
  EXPECT_EQ(report["minima"][0]["count"].get<int>() +
                report["failed_starts"].get<int>() >=
              1,
            true);
  std::ifstream tf(tempDir() + "r.txt");
  std::stringstream text;
  text << tf.rdbuf();
  EXPECT_NE(text.str().find("correlation"), std::string::npos);
  EXPECT_NE(text.str().find("J1"), std::string::npos);
  // No run yet: nothing to report.
  EXPECT_EQ(batch("report x.json\n").code, 3);
}

// The two measured Curie-Weiss sets: every start reaches one minimum.
TEST(LeastSquares, RealDataOneMinimumFromAllStarts)
{
  const char* env = std::getenv("KOVIRA_SHARED_DATA");
  const std::string dir =
    env ? env : std::string(KOVIRA_SOURCE_DIR) + "/../shared/data";
  if (!std::filesystem::exists(dir + "/FeCl2pym_ZFC.dat"))
    GTEST_SKIP() << "measured data not found beside the source";
  struct Case
  {
    const char* file;
    const char* spin;
    const char* tmin;
  } cases[] = { { "FeCl2pym_ZFC.dat", "2", "50" },
                { "NiCl2pym_FC.dat", "1", "250" } };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string model = writeFile(
      std::string("one-state-") + c.spin + ".fit",
      std::string("One state\nPICT: \nKIND: cluster\nHAM: none\n"
                  "NMON:1\nSPIN:") +
        c.spin + "\nNJ:  1\nNST: 1\nS m E\n" + c.spin + " 1 0\n{END}\n");
    Fit f(dir + "/" + c.file, model);
    f.s.ui.setText(Ctl::Tmin, c.tmin);
    f.s.ui.setText(Ctl::Tmax, "400");
    LsqSetup setup = vary({ Param::G, Param::Theta });
    setup.starts = 32;
    LsqOutcome out = f.run(setup);
    ASSERT_TRUE(out.result) << out.error;
    ASSERT_EQ(out.result->minima.size(), 1u);
    EXPECT_EQ(out.result->minima[0].count, 32);
  }
}

// With |rho| near 1 a value rounded to a fraction of its sigma no longer
// gives the reported minimum; the fields hold digits that read back to the
// very numbers, so the SSR from the fields is the one reported.
TEST(LeastSquares, WrittenValuesReproduceTheReportedSsr)
{
  const std::string model = writeFile(
    "curie-narrow.fit",
    "Curie\nPICT: \nKIND: cluster\nHAM: none\nNMON:2\nSPIN:0.5\nNJ:  1\n"
    "NST: 1\nS m E\n1 1 0\n{END}\n");
  // A narrow, hot window: alpha (a 1/T term) and TIP are nearly one.
  auto noisy = [](double T) {
    return 0.5 / T * (2 - 0.5 * 0.2) + 1e-3 + 3e-7 * std::sin(7.3 * T);
  };
  Fit f(writeData("narrow.dat", temperatures(290, 300, 30), noisy), model);
  f.s.ui.select(Ctl::Option5);
  const LsqSetup setup = vary({ Param::Alpha, Param::Tip });
  LsqOutcome out = f.run(setup);
  ASSERT_TRUE(out.result) << out.error;
  const LsqResult& r = *out.result;
  ASSERT_TRUE(r.covarianceOk);
  ASSERT_GT(std::fabs(r.correlation[0][1]), 0.999);

  auto ssrAt = [&](double alpha, double tip) {
    const LsqProblem pr = lsqProblem(*f.s.rs, f.s.ui, setup);
    ParamValues p = pr.values;
    p[at(Param::Alpha)] = alpha;
    p[at(Param::Tip)] = tip;
    std::vector<double> chi(pr.T.size());
    pr.model->evaluate(p,
                       pr.T.data(),
                       pr.T.size(),
                       chi.data(),
                       nullptr,
                       nullptr,
                       ThreadBudget());
    double ssr = 0;
    for (std::size_t i = 0; i < chi.size(); ++i)
      ssr += (pr.xo[i] - chi[i]) * (pr.xo[i] - chi[i]);
    return ssr;
  };
  const double fromFields = ssrAt(f.value(Ctl::alpha), f.value(Ctl::TIP));
  EXPECT_NEAR(fromFields, r.ssr, 1e-12 * r.ssr);
}

// An esd has two significant digits, in plain decimals at any size.
TEST(LeastSquares, SigmaTextHasTwoDigitsInPlainDecimals)
{
  const struct
  {
    double sigma;
    const char* text;
  } cases[] = { { 0.00412, "0.0041" },  { 0.0995, "0.1" },
                { 4.1e-5, "0.000041" }, { 1.234e-7, "0.00000012" },
                { 123.4, "120" },       { 9.96e-5, "0.0001" } };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sigmaText(c.sigma), c.text);
  }
}
