// Joint least squares of chi T and M(H) in kovira-batch: a synthetic Ni(II)
// ion (S = 1, known g, D, E) recovered from both data sets, from M(H)
// alone, and the refusals of mh=.
#include "headless/batch.h"
#include "tests/tempdir.h"
#include "ui/figure.h"

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

using namespace kovira;
using kovira::test::TempDir;
using Json = nlohmann::ordered_json;

namespace {

// The ion the data come from.
constexpr double TrueG = 2.15, TrueD = 6.0, TrueE = 0.5;

// mu_B/k_B in K/T and N_A mu_B^2/k_B in emu K/mol (CODATA 2018).
constexpr double MuBoverK = 0.671713816;
constexpr double Curie = 0.3751482;

using Mat3 = Eigen::Matrix3cd;

struct SpinOne
{
  Mat3 x, y, z;
  SpinOne()
  {
    // Basis |+1>, |0>, |-1>.
    const double r = std::sqrt(0.5);
    const std::complex<double> i(0, 1);
    x << 0, r, 0, r, 0, r, 0, r, 0;
    y << 0, -i * r, 0, i * r, 0, -i * r, 0, i * r, 0;
    z << 1, 0, 0, 0, 0, 0, 0, 0, -1;
  }
};

// H = D (Sz^2 - 2/3) + E (Sx^2 - Sy^2) + (mu_B/k_B) g B n.S, in K.
Mat3 hamiltonian(const SpinOne& s, double bTesla, const Eigen::Vector3d& n)
{
  return TrueD * (s.z * s.z - 2.0 / 3 * Mat3::Identity()) +
         TrueE * (s.x * s.x - s.y * s.y) +
         MuBoverK * TrueG * bTesla * (n(0) * s.x + n(1) * s.y + n(2) * s.z);
}

// Powder chi (emu/mol) at zero field: the van Vleck sum along x, y, z.
double vanVleckChi(double T)
{
  const SpinOne s;
  Eigen::SelfAdjointEigenSolver<Mat3> eig(
    hamiltonian(s, 0, Eigen::Vector3d::UnitZ()));
  const Eigen::Vector3d e = eig.eigenvalues();
  const Mat3 v = eig.eigenvectors();
  double sum = 0, Z = 0;
  for (int k = 0; k < 3; ++k)
    Z += std::exp(-(e(k) - e(0)) / T);
  for (const Mat3* op : { &s.x, &s.y, &s.z }) {
    const Mat3 mu = TrueG * v.adjoint() * *op * v;
    for (int k = 0; k < 3; ++k) {
      double term = 0;
      for (int m = 0; m < 3; ++m) {
        const double w = std::norm(mu(k, m));
        term += std::fabs(e(k) - e(m)) < 1e-9 ? w / T : -2 * w / (e(k) - e(m));
      }
      sum += std::exp(-(e(k) - e(0)) / T) * term;
    }
  }
  return Curie * sum / Z / 3;
}

// Gauss-Legendre nodes and weights on [0, 1].
void gaussLegendre(int n, std::vector<double>& x, std::vector<double>& w)
{
  const double pi = 3.14159265358979323846;
  for (int i = 1; i <= n; ++i) {
    double t = std::cos(pi * (i - 0.25) / (n + 0.5)), dp = 0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = t;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (t * p1 - p0) / (t * t - 1);
      const double step = p1 / dp;
      t -= step;
      if (std::fabs(step) < 1e-15)
        break;
    }
    x.push_back((t + 1) / 2);
    w.push_back(1 / ((1 - t * t) * dp * dp));
  }
}

// Powder M (mu_B per ion) at H (Oe) and T: -g <n.S> averaged over the
// field's directions (a hemisphere: M(n) = M(-n)), a grid far finer than
// the program's.
double powderM(double hOe, double T)
{
  const SpinOne s;
  std::vector<double> c, wc;
  gaussLegendre(24, c, wc);
  const int nphi = 48;
  const double pi = 3.14159265358979323846;
  double sum = 0;
  for (std::size_t a = 0; a < c.size(); ++a)
    for (int b = 0; b < nphi; ++b) {
      const double st = std::sqrt(1 - c[a] * c[a]), phi = 2 * pi * b / nphi;
      const Eigen::Vector3d n(st * std::cos(phi), st * std::sin(phi), c[a]);
      Eigen::SelfAdjointEigenSolver<Mat3> eig(hamiltonian(s, hOe / 1e4, n));
      const Mat3 sn = n(0) * s.x + n(1) * s.y + n(2) * s.z;
      double m = 0, Z = 0;
      for (int k = 0; k < 3; ++k) {
        const double p =
          std::exp(-(eig.eigenvalues()(k) - eig.eigenvalues()(0)) / T);
        const Eigen::Vector3cd u = eig.eigenvectors().col(k);
        m += p * -TrueG * (u.adjoint() * sn * u)(0, 0).real();
        Z += p;
      }
      sum += wc[a] / nphi * m / Z;
    }
  return sum;
}

struct ScriptRun
{
  int code;
  std::string out, err;
};

ScriptRun run(const std::string& script,
              bool keepGoing = false,
              BatchOptions::FigureWriter writer = {})
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.keepGoing = keepGoing;
  o.figureWriter = std::move(writer);
  o.baseDir = std::string(KOVIRA_SOURCE_DIR) + "/examples/models";
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

// chi of 30 temperatures from 2 to 300 K, and M(H) of 2 isotherms (2 and
// 5 K) at 14 fields each, written once for every test.
class JointFit : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    dir = new TempDir;
    std::ofstream chi(dir->path / "ni.dat");
    chi << "synthetic Ni(II), g 2.15, D 6 K, E 0.5 K\nT,chi\n";
    chi.precision(10);
    for (int i = 0; i < 30; ++i) {
      const double T = 2 * std::pow(150.0, i / 29.0);
      chi << T << "," << vanVleckChi(T) << "\n";
    }
    std::ofstream mh(dir->path / "ni-mh.dat");
    mh << "synthetic Ni(II) M(H)\nH (Oe),M (muB/f.u.),T (K)\n";
    mh.precision(10);
    for (double T : { 2.0, 5.0 })
      for (int k = 1; k <= 14; ++k)
        mh << 5000.0 * k << "," << powderM(5000.0 * k, T) << "," << T << "\n";
  }
  static void TearDownTestSuite() { delete dir; }

  static std::string file(const char* name)
  {
    return (dir->path / name).string();
  }
  // Data, model, zero tail, start D 1 K, E 0.1 K, g 2.
  static std::string start(bool withMh = true)
  {
    return "read " + file("ni.dat") +
           "\nmodel ni-single-ion.spin\nset theta 0\nset alpha 0\n"
           "set TIP 0\ntarget XT\n" +
           (withMh ? "mread " + file("ni-mh.dat") + "\n" : "") +
           "param gNi 2\nparam DNi 1\nparam ENi 0.1\n";
  }
  static Json lastDump(const std::string& out)
  {
    const auto at = out.rfind("{\"text\"");
    EXPECT_NE(at, std::string::npos) << out;
    return Json::parse(out.substr(at, out.find('\n', at) - at));
  }

  static TempDir* dir;
};

TempDir* JointFit::dir = nullptr;

} // namespace

// The program's own M at the true values agrees with the test's (so the
// fits below start from data the model can reach).
TEST_F(JointFit, ModelMatchesTheDataAtTheTrueValues)
{
  const ScriptRun r = run("model ni-single-ion.spin\nparam gNi 2.15\n"
                          "param DNi 6\nparam ENi 0.5\nmagnet 35000 2 5\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream in(r.out);
  double m2 = 0, m5 = 0;
  in >> m2 >> m5;
  EXPECT_NEAR(m2, powderM(35000, 2), 1e-6);
  EXPECT_NEAR(m5, powderM(35000, 5), 1e-6);
}

// chi T and M(H) together, and M(H) alone, give back g, D and E; the report
// splits the SSR and counts every point.
TEST_F(JointFit, RecoversTheIonFromBothAndFromMAlone)
{
  struct Case
  {
    const char* option;
    int n;
    bool only;
  };
  for (const Case& c : { Case{ "mh=1", 58, false },
                         Case{ "mh=only", 28, true },
                         Case{ "mh=2.5", 58, false } }) {
    SCOPED_TRACE(c.option);
    const ScriptRun r = run(start() + "lsq gNi DNi ENi starts=1 " + c.option +
                            "\nreport " + file("joint.txt") + "\ndump\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const Json d = lastDump(r.out);
    EXPECT_NEAR(d["params"]["gNi"].get<double>(), TrueG, 1e-4);
    EXPECT_NEAR(d["params"]["DNi"].get<double>(), TrueD, 2e-3);
    EXPECT_NEAR(d["params"]["ENi"].get<double>(), TrueE, 2e-3);
    const Json& lsq = d["lsq"];
    EXPECT_EQ(lsq["n"], c.n);
    EXPECT_EQ(lsq["dof"], c.n - 3);
    ASSERT_TRUE(lsq.contains("mh")) << lsq.dump();
    EXPECT_EQ(lsq["mh"]["n"], 28);
    EXPECT_EQ(lsq["mh"]["only"], c.only);
    const double w = lsq["mh"]["weight"].get<double>();
    const double ssrChi = lsq["mh"]["ssr_chi"].get<double>();
    const double ssrMh = lsq["mh"]["ssr_mh"].get<double>();
    EXPECT_NEAR(lsq["ssr"].get<double>(), ssrChi + w * ssrMh, 1e-12);
    EXPECT_LT(ssrMh, 1e-8);
    if (c.only) {
      EXPECT_EQ(ssrChi, 0);
    }
    const std::string remark = d["text"]["remark"];
    EXPECT_NE(remark.find(c.only ? "Least squares on M(H): SSR"
                                 : "Least squares on XT + M(H): SSR"),
              std::string::npos)
      << remark;
    std::ifstream report(file("joint.txt"));
    const std::string text((std::istreambuf_iterator<char>(report)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("joint fit with 28 M(H) rows"), std::string::npos)
      << text;
  }
}

// Without mh= the M(H) data loaded change nothing; with mh=0 they are
// reported but not fitted.
TEST_F(JointFit, WithoutMhOrWeightZeroTheChiFitStands)
{
  const std::string fit = "lsq gNi DNi ENi starts=1";
  const ScriptRun plain = run(start(false) + fit + "\ndump\n");
  const ScriptRun loaded = run(start(true) + fit + "\ndump\n");
  const ScriptRun zero = run(start(true) + fit + " mh=0\ndump\n");
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(loaded.code, 0) << loaded.err;
  ASSERT_EQ(zero.code, 0) << zero.err;
  Json a = lastDump(plain.out), b = lastDump(loaded.out),
       z = lastDump(zero.out);
  EXPECT_FALSE(b["lsq"].contains("mh"));
  EXPECT_EQ(a["params"], b["params"]);
  EXPECT_EQ(a["params"], z["params"]);
  EXPECT_EQ(z["lsq"]["n"], 30);
  EXPECT_EQ(z["lsq"]["ssr"], z["lsq"]["mh"]["ssr_chi"]);
}

// Each refusal names its cause and leaves the session as it was.
TEST_F(JointFit, RefusalsChangeNothing)
{
  const struct
  {
    std::string script;
    int code;
    const char* why;
  } cases[] = {
    { start(false) + "lsq gNi DNi mh=1\n", 3, "mh= needs M(H) data" },
    { start(false) + "lsq gNi DNi mh=only\n", 3, "mh= needs M(H) data" },
    { start() + "lsq gNi DNi mh=-1\n", 2, "mh needs a weight" },
    { start() + "lsq gNi DNi mh=heavy\n", 2, "mh needs a weight" },
    { start() + "lsq gNi DNi mh=nan\n", 2, "mh needs a weight" },
    { start() + "lsq gNi DNi mh=only weights=interval\n",
      3,
      "mh=only fits the M(H) data alone: weights= applies to chi data" },
    { start() + "lsq gNi DNi mh=1 bootstrap=100\n",
      3,
      "bootstrap resamples chi data only" },
    { "read " + file("ni.dat") + "\nmodel cu-dimer.spin\nmread " +
        file("ni-mh.dat") + "\nlsq J1 g mh=1\n",
      3,
      "mh=: the model 'cu-dimer.spin' gives no M(H)" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ScriptRun r = run(c.script);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
  // The failed line is undone: fields, named parameters and the last run
  // as before it.
  const ScriptRun kept = run(start() + "dump\nlsq gNi DNi mh=1 bootstrap=100\n"
                                       "dump\n",
                             true);
  EXPECT_EQ(kept.code, 3);
  const auto first = kept.out.find('\n');
  Json before = Json::parse(kept.out.substr(0, first));
  Json after = lastDump(kept.out);
  before["text"].erase("remark");
  after["text"].erase("remark");
  EXPECT_EQ(before, after);
}

// After the fit, figure draws the model's M(H) over the data: one line per
// isotherm, residuals at the measured fields near 0; a model that gives no
// M leaves the markers alone.
TEST_F(JointFit, FigureDrawsTheModelPerIsotherm)
{
  std::vector<Figure> drawn;
  auto writer = [&drawn](const Figure& f,
                         const std::string&,
                         const FigureSize&,
                         std::string&) {
    drawn.push_back(f);
    return true;
  };
  const ScriptRun r = run(
    start() + "lsq gNi DNi ENi starts=1 mh=1\nfigure " + file("a.svg") +
      " view=mh residuals\nfigure " + file("b.svg") +
      " view=mht\nmodel cu-dimer.spin\nfigure " + file("c.svg") + " view=mh\n",
    false,
    writer);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(drawn.size(), 3u);
  for (const Figure* f : { &drawn[0], &drawn[1] }) {
    const std::vector<double>& y = f->main.curveY;
    // Two lines of FigureOptions().curvePoints points, each ended by a gap.
    const int per = FigureOptions().curvePoints;
    ASSERT_EQ(y.size(), 2u * static_cast<std::size_t>(per + 1));
    EXPECT_TRUE(std::isnan(y[static_cast<std::size_t>(per)]));
    EXPECT_TRUE(std::isnan(y.back()));
    // The 2 K line ends at 70 kOe, above the 5 K line's end.
    EXPECT_NEAR(y[static_cast<std::size_t>(per - 1)], powderM(70000, 2), 1e-5);
    EXPECT_GT(y[static_cast<std::size_t>(per - 1)], y[y.size() - 2]);
    EXPECT_TRUE(f->note.empty()) << f->note;
  }
  EXPECT_EQ(drawn[1].view, FigureView::MhT);
  ASSERT_TRUE(drawn[0].residual);
  ASSERT_EQ(drawn[0].residual->dataY.size(), 28u);
  for (double d : drawn[0].residual->dataY)
    EXPECT_NEAR(d, 0, 1e-6);
  EXPECT_TRUE(drawn[2].main.curveY.empty());
  EXPECT_EQ(drawn[2].main.dataY.size(), 28u);
}

// A project keeps the named parameters, their bounds, the measuring field,
// the M(H) data and weight and the joint run: dump, chi and the file itself
// are the same after openproject. An older file without those keys opens
// with the values the model's load gives; a name the model lacks is refused.
TEST_F(JointFit, ProjectRoundTrip)
{
  const std::string p1 = file("joint.kovira"), p2 = file("again.kovira");
  const ScriptRun a = run(start() +
                          "bound DNi 0 20\nlsq gNi DNi ENi starts=1 mh=2\n"
                          "field 1000\nchi 5\ndump\nsaveproject " +
                          p1 + "\n");
  ASSERT_EQ(a.code, 0) << a.err;
  const ScriptRun b =
    run("openproject " + p1 + "\nchi 5\ndump\nsaveproject " + p2 + "\n");
  ASSERT_EQ(b.code, 0) << b.err;
  Json da = lastDump(a.out), db = lastDump(b.out);
  da["text"].erase("remark");
  db["text"].erase("remark");
  EXPECT_EQ(da, db);
  EXPECT_EQ(da["lsq"]["mh"]["weight"], 2.0);
  // The field and the fitted values act as before: the same chi.
  EXPECT_EQ(a.out.substr(0, a.out.find('\n')),
            b.out.substr(0, b.out.find('\n')));

  auto project = [](const std::string& path) {
    std::ifstream in(path);
    Json j = Json::parse(in);
    j["controls"]["text"].erase("remark");
    return j;
  };
  Json saved = project(p1);
  EXPECT_EQ(saved, project(p2));
  EXPECT_EQ(saved["record"]["field"], 1000.0);
  EXPECT_EQ(saved["record"]["named"]["DNi"], da["params"]["DNi"]);
  EXPECT_EQ(saved["lsq_setup"]["mh"], 2.0);
  EXPECT_EQ(saved["lsq_setup"]["params"], Json::array({ "gNi", "DNi", "ENi" }));
  EXPECT_EQ(saved["lsq_setup"]["bounds"]["DNi"]["upper"], 20.0);
  EXPECT_FALSE(saved["lsq_setup"]["bounds"].contains("gNi"));

  std::ifstream raw(p1);
  Json old = Json::parse(raw);
  const Json whole = old;
  old["record"].erase("named");
  old["record"].erase("field");
  old["lsq_setup"].erase("mh");
  old["lsq_setup"]["bounds"].erase("DNi");
  old["lsq_setup"]["params"] = Json::array();
  std::ofstream(file("old.kovira")) << old.dump();
  const ScriptRun c = run("openproject " + file("old.kovira") + "\ndump\n");
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(lastDump(c.out)["params"],
            Json::parse(R"({"gNi": 2.0, "DNi": 0.0, "ENi": 0.0})"));

  Json bad = whole;
  bad["record"]["named"]["DFe"] = 3;
  std::ofstream(file("bad.kovira")) << bad.dump();
  const ScriptRun d = run("openproject " + file("bad.kovira") + "\n", false);
  EXPECT_EQ(d.code, 3);
  EXPECT_NE(d.err.find("record.named.DFe is not a parameter the model names"),
            std::string::npos)
    << d.err;
}

// Profile intervals run on the joint target: with M(H) alone (no chi data
// read) and scattered M, g's interval is near value -+ t sigma, the SSR
// limits above the joint minimum. compare keeps a joint run apart from the
// chi runs.
TEST_F(JointFit, ProfileAndCompareOnTheJointTarget)
{
  {
    std::ifstream in(file("ni-mh.dat"));
    std::ofstream out(file("noisy-mh.dat"));
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    std::getline(in, line);
    out << line << "\n";
    double h = 0, m = 0, t = 0;
    char c1 = 0, c2 = 0;
    for (int k = 0; in >> h >> c1 >> m >> c2 >> t; ++k)
      out << h << "," << m + 0.003 * std::sin(2.7 * k) << "," << t << "\n";
  }
  const ScriptRun r =
    run("model ni-single-ion.spin\nmread " + file("noisy-mh.dat") +
        "\nparam gNi 2\nparam DNi 6\nparam ENi 0.5\n"
        "lsq gNi mh=only starts=1 profile\nreport " +
        file("profile.json") + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(file("profile.json"));
  const Json j = Json::parse(in);
  EXPECT_EQ(j["n"], 28);
  const Json& g = j["parameters"][0];
  const double v = g["value"], lo = g["profile68"][0], hi = g["profile68"][1];
  const double tlo = g["t68"][0], thi = g["t68"][1];
  EXPECT_LT(lo, v);
  EXPECT_GT(hi, v);
  EXPECT_NEAR(hi - lo, thi - tlo, 0.1 * (thi - tlo));
  EXPECT_GT(j["profile_limits"]["ssr68"].get<double>(), j["ssr"].get<double>());

  const ScriptRun c = run(start() +
                          "lsq gNi DNi starts=1\nlsq gNi DNi ENi starts=1\n"
                          "lsq gNi DNi ENi starts=1 mh=1\ncompare " +
                          file("joint.json") +
                          "\nlsq gNi DNi starts=1\n"
                          "compare " +
                          file("chi.json") + "\n");
  ASSERT_EQ(c.code, 0) << c.err;
  std::ifstream joint(file("joint.json")), chi(file("chi.json"));
  EXPECT_EQ(Json::parse(joint)["rows"].size(), 1u);
  EXPECT_EQ(Json::parse(chi)["rows"].size(), 3u);
}
