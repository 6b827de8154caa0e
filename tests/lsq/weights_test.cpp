// Error weights, the default starts and what a report must say: through
// kovira-batch scripts and the least-squares command.
#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "headless/batch.h"
#include "lsq/leastsquares.h"
#include "tests/ui/session.h"
#include "ui/commands.h"
#include "ui/lsqcommand.h"
#include "ui/lsqfields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The last line of the output as JSON (the dump).
nlohmann::json lastDump(const std::string& out)
{
  const auto end = out.find_last_not_of('\n');
  const auto start = out.rfind('\n', end);
  return nlohmann::json::parse(
    out.substr(start == std::string::npos ? 0 : start + 1));
}

// Curie: two S = 1/2 with a fraction alpha of impurity, linear in alpha
// and TIP: chi = g^2/(8T) (2 - 0.5 alpha) + TIP.
std::string curieModel()
{
  return writeFile("curie-w.fit",
                   "Curie\nPICT: \nKIND: cluster\nHAM: none\nNMON:2\n"
                   "SPIN:0.5\nNJ:  1\nNST: 1\nS m E\n1 1 0\n{END}\n");
}

double curie(double T)
{
  return 0.5 / T * (2 - 0.5 * 0.2) + 1e-3 + 2e-4 * std::sin(7.3 * T);
}

// A data file with errors of the Curie law: sigma grows with T.
std::string curieWithErrors()
{
  std::string text = "Curie with errors\nT,chi,sigma\n";
  char buf[96];
  for (int i = 0; i < 25; ++i) {
    const double T = 5 + 295.0 * i / 24;
    std::snprintf(
      buf, sizeof buf, "%.9g,%.9g,%.9g\n", T, curie(T), 1e-5 * (1 + T / 30));
    text += buf;
  }
  return writeFile("curie-sigma.dat", text);
}

const LsqParam& param(const LsqResult& r, Param q)
{
  for (const auto& p : r.params)
    if (p.which == q)
      return p;
  throw std::runtime_error("parameter not varied");
}

} // namespace

// On a model linear in alpha and TIP, weights by sigma give the weighted
// regression: sigma unscaled = sqrt(diag (X'WX)^-1), scaled by the reduced
// chi2; the SSR is the weighted one.
TEST(Weights, SigmaWeightsAreTheWeightedRegression)
{
  Session s;
  std::vector<float> sigma;
  s.ui.queueAnswer(curieWithErrors());
  ASSERT_TRUE(readDataWithErrors(*s.rs, s.ui, sigma));
  s.ui.clearAnswers();
  ASSERT_EQ(sigma.size(), 25u);
  ASSERT_TRUE(s.click(Ctl::Command3).ok);
  ASSERT_TRUE(s.clickWith(Ctl::Command10, curieModel()).ok);
  s.ui.select(Ctl::Option5);
  LsqSetup setup;
  setup.params = { Param::Alpha, Param::Tip };
  setup.weights = "sigma";
  LsqOutcome out = cmdLeastSquares(*s.rs, s.ui, setup, {}, sigma);
  ASSERT_TRUE(out.result) << out.error;

  double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
  std::vector<double> xs, ys, ws;
  for (int i = 1; i <= s.rs->npts; ++i) {
    const double T = static_cast<double>(s.rs->tdat[i]);
    const double y = static_cast<double>(s.rs->xdat[i]) - 4 * 2 / (8 * T);
    const double x = -4 * 0.5 / (8 * T);
    const double sg =
      static_cast<double>(sigma[static_cast<std::size_t>(i - 1)]);
    const double w = 1 / (sg * sg);
    xs.push_back(x);
    ys.push_back(y);
    ws.push_back(w);
    a11 += w * x * x;
    a12 += w * x;
    a22 += w;
    b1 += w * x * y;
    b2 += w * y;
  }
  const double det = a11 * a22 - a12 * a12;
  const double a = (a22 * b1 - a12 * b2) / det;
  const double b = (a11 * b2 - a12 * b1) / det;
  double ssr = 0;
  for (std::size_t i = 0; i < xs.size(); ++i)
    ssr += ws[i] * std::pow(ys[i] - a * xs[i] - b, 2);
  const double chi2 = ssr / (25 - 2);
  const LsqResult& r = *out.result;
  EXPECT_EQ(r.weights, "sigma");
  EXPECT_NEAR(param(r, Param::Alpha).value, a, 1e-8 * std::fabs(a));
  EXPECT_NEAR(param(r, Param::Tip).value, b, 1e-8 * std::fabs(b));
  EXPECT_NEAR(r.ssr, ssr, 1e-8 * ssr);
  EXPECT_NEAR(r.reducedChi2, chi2, 1e-8 * chi2);
  const double ua = std::sqrt(a22 / det), ub = std::sqrt(a11 / det);
  EXPECT_NEAR(param(r, Param::Alpha).sigmaUnscaled, ua, 1e-7 * ua);
  EXPECT_NEAR(param(r, Param::Tip).sigmaUnscaled, ub, 1e-7 * ub);
  EXPECT_NEAR(param(r, Param::Alpha).sigma,
              ua * std::sqrt(chi2),
              1e-7 * ua * std::sqrt(chi2));
  // Student's t with 23 degrees of freedom: t(0.975) = 2.0686576.
  const LsqParam& pa = param(r, Param::Alpha);
  EXPECT_NEAR((pa.ci95hi - pa.value) / pa.sigma, 2.0686576, 1e-6);
}

// Each point's weight is its share of the span, times n.
TEST(Weights, IntervalWeightsAreShares)
{
  const std::vector<double> w = intervalWeights({ 8, 1, 2, 4, 4 });
  // Span 7; T = 1: 0.5; 2: 1.5; 4 (two points): 3 between them; 8: 2.
  const double f = 5.0 / 7;
  const std::vector<double> want = {
    2 * f, 0.5 * f, 1.5 * f, 1.5 * f, 1.5 * f
  };
  for (std::size_t i = 0; i < w.size(); ++i)
    EXPECT_NEAR(w[i], want[i], 1e-12) << i;
  for (double x : intervalWeights({ 3, 3, 3 }))
    EXPECT_EQ(x, 1.0);
}

TEST(Weights, StudentQuantiles)
{
  // Tables of Student's t (two-sided 95 % and 68.27 %).
  const struct
  {
    double q;
    int dof;
    double t;
  } cases[] = {
    { 0.975, 1, 12.7062047 },   { 0.975, 2, 4.30265273 },
    { 0.975, 5, 2.57058184 },   { 0.975, 30, 2.04227246 },
    { 0.975, 100000, 1.95998 }, { 0.8413447460685429, 1, 1.8373372 },
    { 0.025, 10, -2.22813885 }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dof);
    EXPECT_NEAR(studentT(c.q, c.dof), c.t, 2e-5 * std::fabs(c.t));
  }
}

// The words of the data with errors and of the weights: each refusal
// names its cause, and the session stays as it was.
TEST(Weights, RefusalTable)
{
  const std::string good = curieWithErrors();
  const std::string plain =
    writeFile("plain.dat", "plain\nT chi\n10 0.05\n20 0.025\n30 0.0167\n");
  const std::string model = curieModel();
  const struct
  {
    const char* name;
    std::string text; // the file readsigma reads
    const char* error;
  } files[] = {
    { "zero sigma",
      "c\nh\n10,0.05,1e-5\n20,0.025,0\n",
      "line 4: the error of chi \"0\" is not positive" },
    { "negative sigma",
      "c\nh\n10,0.05,-1e-5\n",
      "line 3: the error of chi \"-1e-5\" is not positive" },
    { "two columns",
      "c\nh\n10,0.05\n20,0.025\n",
      "line 4: the last row has no susceptibility and error" },
    { "not a number", "c\nh\n10,0.05,x\n", "line 3: \"x\" is not a number" },
    { "one line", "c\n", "fewer than two lines" },
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = writeFile("bad-sigma.dat", f.text);
    const BatchRun r =
      batch("read " + plain + "\nreadsigma " + path + "\ndump\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(f.error), std::string::npos) << r.err;
    const auto d = lastDump(r.out);
    EXPECT_EQ(d["text"]["comments"], "plain");
    EXPECT_EQ(d["text"]["remark"].get<std::string>().rfind("Error: ", 0), 0u);
  }
  const std::string fit =
    "curvefit\nmodel " + model + "\ntarget X\nset TIP 0.001\n";
  const struct
  {
    const char* name;
    std::string script;
    int code;
    const char* error;
  } runs[] = {
    { "no errors loaded",
      "read " + plain + "\n" + fit + "lsq alpha weights=sigma\n",
      3,
      "weights=sigma needs data with errors" },
    { "plain data read after",
      "readsigma " + good + "\nread " + plain + "\n" + fit +
        "lsq alpha weights=sigma\n",
      3,
      "weights=sigma needs data with errors" },
    { "unknown word",
      "readsigma " + good + "\n" + fit + "lsq alpha weights=errors\n",
      2,
      "weights is none, relative, sigma or interval, not 'errors'" },
    { "import sigma word",
      "import x.dat y.dat sigma=maybe\n",
      3,
      "sigma is yes or no" },
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.name);
    const BatchRun r = batch(c.script + "dump\n");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    if (c.code == 3) {
      EXPECT_FALSE(lastDump(r.out).contains("lsq"));
    }
  }
}

// Data with errors travel in a project file, and weights=sigma runs on
// the opened project as on the data read.
TEST(Weights, ErrorsTravelInTheProject)
{
  const std::string script =
    "readsigma " + curieWithErrors() + "\ncurvefit\nmodel " + curieModel() +
    "\ntarget X\nlsq alpha TIP weights=sigma starts=1\n";
  const BatchRun a = batch(script + "saveproject w.kovira\ndump\n");
  ASSERT_EQ(a.code, 0) << a.err;
  std::ifstream in(tempDir() + "w.kovira");
  const auto project = nlohmann::json::parse(in);
  ASSERT_EQ(project["data"]["sigma"].size(), 25u);
  const BatchRun b =
    batch("openproject w.kovira\nlsq alpha TIP weights=sigma starts=1\ndump\n");
  ASSERT_EQ(b.code, 0) << b.err;
  const auto da = lastDump(a.out)["lsq"], db = lastDump(b.out)["lsq"];
  EXPECT_EQ(db["weights"], "sigma");
  // The second run starts from the first one's best point.
  EXPECT_NEAR(da["ssr"].get<double>(),
              db["ssr"].get<double>(),
              1e-9 * da["ssr"].get<double>());
  EXPECT_NEAR(da["parameters"][0]["sigma_unscaled"].get<double>(),
              db["parameters"][0]["sigma_unscaled"].get<double>(),
              1e-6 * da["parameters"][0]["sigma_unscaled"].get<double>());
}

// Where two parameters are one to the data, the report says so and gives
// no sigma for them; a bound parameter leaves the others' sigmas
// conditional and takes no degree of freedom; a default bound hit is a
// warning in remark.
TEST(Weights, HonestReport)
{
  auto narrow = [](double T) {
    return 0.5 / T * (2 - 0.5 * 0.2) + 1e-3 + 3e-7 * std::sin(7.3 * T);
  };
  std::string text = "narrow\nT chi\n";
  char buf[64];
  for (int i = 0; i < 30; ++i) {
    const double T = 290 + 10.0 * i / 29;
    std::snprintf(buf, sizeof buf, "%.9g,%.9g\n", T, narrow(T));
    text += buf;
  }
  const BatchRun r = batch(
    "read " + writeFile("narrow.dat", text) + "\ncurvefit\nmodel " +
    curieModel() + "\ntarget X\nlsq alpha TIP starts=1\nreport n.txt\ndump\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lsq = lastDump(r.out)["lsq"];
  EXPECT_EQ(lsq["parameters"][0]["sigma_text"], "undetermined");
  EXPECT_EQ(lsq["parameters"][1]["sigma_text"], "undetermined");
  EXPECT_NE(lsq["warnings"][0].get<std::string>().find(
              "the data do not separate alpha and TIP"),
            std::string::npos);
  std::ifstream tf(tempDir() + "n.txt");
  std::stringstream report;
  report << tf.rdbuf();
  EXPECT_NE(report.str().find("undetermined"), std::string::npos);
  EXPECT_NE(report.str().find("do not separate alpha and TIP"),
            std::string::npos);

  // Data that want alpha < 0: alpha stops on its default bound 0.
  std::string low = "low\nT chi\n";
  for (int i = 0; i < 30; ++i) {
    const double T = 5 + 295.0 * i / 29;
    std::snprintf(buf, sizeof buf, "%.9g,%.9g\n", T, 0.5 / T * 2.1 + 1e-3);
    low += buf;
  }
  const BatchRun b =
    batch("read " + writeFile("low.dat", low) + "\ncurvefit\nmodel " +
          curieModel() + "\ntarget X\nlsq alpha TIP starts=1\ndump\n");
  ASSERT_EQ(b.code, 0) << b.err;
  const auto d = lastDump(b.out);
  EXPECT_EQ(d["lsq"]["parameters"][0]["at_bound"], true);
  EXPECT_EQ(d["lsq"]["dof"], 29);
  EXPECT_NEAR(d["lsq"]["reduced_chi2"].get<double>(),
              d["lsq"]["ssr"].get<double>() / 29,
              1e-12 * d["lsq"]["ssr"].get<double>());
  const std::string warnings = d["lsq"]["warnings"].dump();
  EXPECT_NE(warnings.find("the sigmas of TIP are conditional on alpha held at "
                          "its bound"),
            std::string::npos)
    << warnings;
  EXPECT_NE(d["text"]["remark"].get<std::string>().find(
              "warning: alpha stopped on its default bound 0"),
            std::string::npos)
    << d["text"]["remark"];
}

// Without starts= a cheap model takes many starts, and J1 <-> J2 of a
// symmetric ring gives one minimum, not two; starts=1 stays one start.
TEST(Weights, DefaultStartsAndSymmetricMinima)
{
  const std::string ring =
    writeFile("alt-ring.spin",
              "convention -2J\ncentre a 0.5\ncentre b 0.5\ncentre c 0.5\n"
              "centre d 0.5\nbond a b J1\nbond b c J2\nbond c d J1\n"
              "bond d a J2\n");
  std::string chis =
    "curvefit\nmodel " + ring + "\nset J1value -60\nset J2value -15\nfit\n";
  std::vector<double> Ts;
  for (int i = 0; i < 30; ++i) {
    Ts.push_back(10 + 290.0 * i / 29);
    chis += "chi " + numtext(Ts.back()) + "\n";
  }
  const BatchRun made = batch(chis);
  ASSERT_EQ(made.code, 0) << made.err;
  std::istringstream values(made.out);
  std::string text = "alternating ring\nT chi\n";
  for (double T : Ts) {
    double chi = 0;
    values >> chi;
    text += numtext(T) + "," + numtext(chi) + "\n";
  }
  const std::string data = writeFile("alt-ring.dat", text);
  const std::string setup = "read " + data + "\ncurvefit\nmodel " + ring +
                            "\nset J1value -5\nset J2value -5\ntarget XT\n";
  const BatchRun many = batch(setup + "lsq J1 J2\ndump\n");
  ASSERT_EQ(many.code, 0) << many.err;
  const auto lsq = lastDump(many.out)["lsq"];
  EXPECT_GT(lsq["starts"].get<int>(), 8);
  const auto& minima = lsq["minima"];
  ASSERT_GE(minima.size(), 1u);
  const double j1 = minima[0]["parameters"]["J1"],
               j2 = minima[0]["parameters"]["J2"];
  EXPECT_NEAR(std::min(j1, j2), -60, 1e-2);
  EXPECT_NEAR(std::max(j1, j2), -15, 1e-2);
  // No later minimum is the best one with J1 and J2 swapped.
  for (std::size_t k = 1; k < minima.size(); ++k) {
    const double a = minima[k]["parameters"]["J1"],
                 b = minima[k]["parameters"]["J2"];
    EXPECT_FALSE(std::fabs(a - j2) < 0.1 && std::fabs(b - j1) < 0.1) << k;
  }
  const BatchRun one = batch(setup + "lsq J1 J2 starts=1\ndump\n");
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(lastDump(one.out)["lsq"]["starts"], 1);
}

// The measured Fe(II) chain: imported with its errors, fitted to Curie-Weiss
// S = 2 above 50 K on chi, weighted by 1/sigma^2: the source's weighted fit.
TEST(Weights, MeasuredCurieWeissWeightedFit)
{
  const char* env = std::getenv("KOVIRA_SHARED_DATA");
  const std::string dir =
    env ? env : std::string(KOVIRA_SOURCE_DIR) + "/../shared/data";
  const std::string raw = dir + "/raw/FeCl2pym_ZFC.rso.dat";
  if (!std::filesystem::exists(raw))
    GTEST_SKIP() << "measured data not found beside the source";
  // Curie-Weiss S = 2: one state, chi = g^2 S(S+1)/(8 (T - theta)), so
  // C = 0.75 g^2 emu K/mol.
  const std::string model =
    writeFile("curie-weiss-s2.fit",
              "Curie-Weiss S = 2\nPICT: \nKIND: cluster\nHAM: none\nNMON:1\n"
              "SPIN:2\nNJ:  1\nNST: 1\nS m E\n2 1 0\n{END}\n");
  const BatchRun r = batch(
    "import " + raw +
    " fe.dat mass=4.5 molarmass=206.84 dia=-111.8e-6 holder=eicosane:5.9 "
    "sigma=yes\ncurvefit\nmodel " +
    model +
    "\ntarget X\nset Tmin 50\nset Tmax 400\nset g_value 2.3\nset theta 0\n"
    "lsq g theta weights=sigma\ndump\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lsq = lastDump(r.out)["lsq"];
  EXPECT_EQ(lsq["weights"], "sigma");
  const double g = lsq["parameters"][0]["value"];
  const double theta = lsq["parameters"][1]["value"];
  EXPECT_NEAR(0.75 * g * g, 4.37994, 5e-5);
  EXPECT_NEAR(g, 2.4166, 5e-5);
  EXPECT_NEAR(theta, -3.734, 5e-4);
  EXPECT_TRUE(lsq["parameters"][0]["sigma_unscaled"].is_number());
}

// A ring of 14 x 1/2 forced to Lanczos: lanczos=yes weighs each point by
// 1/(sigma_data^2 + sigma_model^2), the model's error as chisigma gives it
// at the start; unweighted, sigma_data is the start's rms residual.
// Refused with interval weights and for a model solved exactly.
TEST(Weights, LanczosVarianceJoinsTheWeights)
{
  std::string ring = "convention -2J\nsolver lanczos R=4 K=20 L=4 seed=5\n";
  for (int i = 1; i <= 14; ++i)
    ring += "centre Cu" + std::to_string(i) + " 1/2\n";
  for (int i = 1; i <= 14; ++i)
    ring += "bond Cu" + std::to_string(i) + " Cu" + std::to_string(i % 14 + 1) +
            " J1\n";
  const std::string model = writeFile("ring10-lz.spin", ring);
  std::string text = "ring\nT,chi,sigma\n";
  char buf[96];
  for (int i = 0; i < 12; ++i) {
    const double T = 5 + 10.0 * i;
    std::snprintf(buf, sizeof buf, "%.9g,%.9g,%.9g\n", T, 1.5 / (T + 8), 1e-4);
    text += buf;
  }
  Session s;
  std::vector<float> sigma;
  s.ui.queueAnswer(writeFile("ring10-lz.dat", text));
  ASSERT_TRUE(readDataWithErrors(*s.rs, s.ui, sigma));
  s.ui.clearAnswers();
  ASSERT_TRUE(s.click(Ctl::Command3).ok);
  ASSERT_TRUE(s.clickWith(Ctl::Command10, model).ok);
  // At J = 0 every state is degenerate and Lanczos exact: no error to add.
  s.ui.setText(Ctl::J1value, "-10");
  ASSERT_TRUE(s.click(Ctl::Command11).ok);
  s.ui.select(Ctl::Option5);
  LsqSetup setup;
  setup.params = { Param::J1 };
  setup.lanczos = true;

  setup.weights = "sigma";
  const LsqProblem withData = lsqProblem(*s.rs, s.ui, setup, sigma);
  EXPECT_EQ(withData.weighting, "sigma+lanczos");
  ASSERT_EQ(withData.weights.size(), 12u);
  double ss = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const double T = withData.T[i];
    const double sm = chiSigma(*s.rs, s.ui, T);
    EXPECT_GT(sm, 0);
    const double sd = static_cast<double>(sigma[i]);
    EXPECT_NEAR(withData.weights[i] * (sd * sd + sm * sm), 1, 1e-12) << T;
    const double r = withData.xo[i] - chicalc(*s.rs, s.ui, T);
    ss += r * r;
  }
  setup.weights = "none";
  const LsqProblem alone = lsqProblem(*s.rs, s.ui, setup, sigma);
  EXPECT_EQ(alone.weighting, "lanczos");
  for (std::size_t i = 0; i < 12; ++i) {
    const double sm = chiSigma(*s.rs, s.ui, alone.T[i]);
    EXPECT_NEAR(alone.weights[i] * (ss / 12 + sm * sm), 1, 1e-9);
  }
  LsqOutcome fit = cmdLeastSquares(*s.rs, s.ui, setup, {}, sigma);
  ASSERT_TRUE(fit.result) << fit.error;
  EXPECT_EQ(fit.result->weights, "lanczos");

  setup.weights = "interval";
  EXPECT_THROW(lsqProblem(*s.rs, s.ui, setup, sigma), Failure);
  setup.weights = "sigma";
  ASSERT_TRUE(s.clickWith(Ctl::Command10,
                          writeFile("ring10-exact.spin",
                                    ring.substr(0, ring.find("solver")) +
                                      ring.substr(ring.find("centre"))))
                .ok);
  s.ui.select(Ctl::Option5);
  try {
    lsqProblem(*s.rs, s.ui, setup, sigma);
    ADD_FAILURE() << "accepted";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("solved by Lanczos"),
              std::string::npos);
  }
}
