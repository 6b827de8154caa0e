// kovira-batch with anisotropic ".spin" models: named parameters, field,
// magnet, levels, least squares, and their refusals.
#include "headless/batch.h"
#include "tests/tempdir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using namespace kovira;
using kovira::test::TempDir;

namespace {

struct ScriptRun
{
  int code;
  std::string out, err;
};

ScriptRun run(const std::string& script, bool keepGoing = false)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.keepGoing = keepGoing;
  o.baseDir = std::string(KOVIRA_SOURCE_DIR) + "/examples/models";
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

std::vector<double> numbers(const std::string& text)
{
  std::istringstream in(text);
  std::vector<double> v;
  double x = 0;
  while (in >> x)
    v.push_back(x);
  return v;
}

const char* const Start = "model ni-single-ion.spin\n"
                          "set theta 0\nset alpha 0\nset TIP 0\n";

} // namespace

// Named parameters are set by param, listed by dump, and the chi they give
// is that of the same numbers written into the file.
TEST(AnisoBatch, ParamsTakeEffectAndDumpLists)
{
  TempDir d;
  std::ofstream(d.path / "fixed.spin")
    << "convention -2J\ncentre Ni1 1 g=2.1 D=6 E=0.7\n";
  ScriptRun a = run(std::string(Start) +
                    "param gNi 2.1\nparam DNi 6\nparam ENi 0.7\nchi 4\n"
                    "dump\n");
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_NE(a.out.find("\"params\": {\"gNi\": 2.1, \"DNi\": 6.0, \"ENi\": "
                       "0.7}"),
            std::string::npos)
    << a.out;
  ScriptRun b = run("model " + (d.path / "fixed.spin").string() +
                    "\nset theta 0\nset alpha 0\nset TIP 0\nchi 4\n");
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(a.out.substr(0, a.out.find('\n')),
            b.out.substr(0, b.out.find('\n')));
}

// Least squares recovers g and D of one ion from its own chi T, the named
// parameters listed in its report under their names.
TEST(AnisoBatch, LeastSquaresFitsNamedParameters)
{
  TempDir d;
  std::string make = std::string(Start) + "param gNi 2.2\nparam DNi 9\n";
  std::vector<double> T;
  for (double t = 2; t < 300; t *= 1.25)
    T.push_back(t);
  for (double t : T) {
    std::ostringstream c;
    c << "chi " << t << "\n";
    make += c.str();
  }
  const ScriptRun truth = run(make);
  ASSERT_EQ(truth.code, 0) << truth.err;
  const std::vector<double> chi = numbers(truth.out);
  ASSERT_EQ(chi.size(), T.size());
  {
    std::ofstream data(d.path / "ni.dat");
    data << "synthetic Ni(II)\nT,chi\n";
    data.precision(17);
    for (std::size_t i = 0; i < T.size(); ++i)
      data << T[i] << "," << chi[i] << "\n";
  }
  const ScriptRun fit =
    run("read " + (d.path / "ni.dat").string() + "\n" + Start +
        "param DNi 1\ntarget XT\nbound DNi 0 50\n"
        "lsq gNi DNi\ndump\n");
  ASSERT_EQ(fit.code, 0) << fit.err;
  const auto at = fit.out.find("\"params\": {\"gNi\": ");
  ASSERT_NE(at, std::string::npos) << fit.out;
  const double g = std::stod(fit.out.substr(at + 18));
  const auto atD = fit.out.find("\"DNi\": ", at);
  ASSERT_NE(atD, std::string::npos);
  const double D = std::stod(fit.out.substr(atD + 7));
  EXPECT_NEAR(g, 2.2, 1e-5);
  EXPECT_NEAR(D, 9, 1e-3);
  EXPECT_NE(fit.out.find("{\"name\": \"DNi\""), std::string::npos) << fit.out;
}

// magnet: one value a line for each T; field: chi as M/H, near the zero
// field chi at a small field; levels: the zero-field levels with their
// degeneracy.
TEST(AnisoBatch, MagnetFieldAndLevels)
{
  const ScriptRun r =
    run(std::string(Start) + "param gNi 2\nparam DNi 10\nchi 5\nfield 10\n"
                             "chi 5\nmagnet 10000 2 5 axis=90,0\n"
                             "magnet 10000 5\nlevels - 5\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<double> v = numbers(r.out.substr(0, r.out.find('#')));
  ASSERT_EQ(v.size(), 5u) << r.out;
  EXPECT_NEAR(v[1], v[0], 2e-6 * v[0]);
  // Across the axis of a positive D: colder, more magnetised.
  EXPECT_GT(v[2], v[3]);
  EXPECT_NE(r.out.find("# <Sz^2>\tE (K)\tE (cm-1)\tdegeneracy\tpopulation\n"
                       "0.0000\t0.000000\t0.000000\t1\t"),
            std::string::npos)
    << r.out;
  EXPECT_NE(r.out.find("1.0000\t10.000000\t6.950348\t2\t"), std::string::npos)
    << r.out;
}

// Each bad input fails its line with the cause, and the script's state
// stays as it was.
TEST(AnisoBatch, BadInputsNameTheirCause)
{
  const std::pair<std::string, std::string> cases[] = {
    { "param gFe 2",
      "unknown parameter 'gFe' (the model names gNi, DNi, ENi)" },
    { "param DNi x", "param: DNi: 'x' is not a number" },
    { "field -5", "field needs H in Oe, a number >= 0, not '-5'" },
    { "magnet 1000 0", "magnet: T '0' is not a temperature > 0 in K" },
    { "magnet -1 2", "magnet: H '-1' is not a field >= 0 in Oe" },
    { "magnet 1000 2 grid=0", "magnet: grid takes a whole number" },
    { "magnet 1000 2 axis=1", "magnet: axis takes THETA,PHI" },
    { "chi -3", "the anisotropic model needs T > 0" },
    { "param gNi 0\nchi 3", "the g of centre Ni1 (0) is not positive" },
  };
  for (const auto& [line, why] : cases) {
    SCOPED_TRACE(line);
    const ScriptRun r = run(std::string(Start) + line + "\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  }
  // An unknown name in lsq or bound is a usage error, as for the form's.
  EXPECT_EQ(run(std::string(Start) + "lsq gFe\n").code, 2);
  EXPECT_EQ(run(std::string(Start) + "bound gFe 1 2\n").code, 2);
  // The measuring field and magnet need an anisotropic model.
  const ScriptRun iso = run("model cu-dimer.spin\nmagnet 1000 2\n");
  EXPECT_EQ(iso.code, 3);
  EXPECT_NE(iso.err.find("needs an anisotropic spin model"), std::string::npos);
  // A failed param leaves the value it had.
  const ScriptRun kept =
    run(std::string(Start) + "param DNi 4\nparam DNi nan\ndump\n", true);
  EXPECT_NE(kept.out.find("\"DNi\": 4.0"), std::string::npos) << kept.out;
  // An anisotropic cluster has no ".fit" form.
  TempDir d;
  const ScriptRun b =
    run("build ni-single-ion.spin " + (d.path / "x.fit").string() + "\n");
  EXPECT_EQ(b.code, 3);
  EXPECT_NE(b.err.find("the cluster is anisotropic"), std::string::npos);
}
