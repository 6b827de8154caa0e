// kovira-batch with a ".spin" model solved by finite-temperature Lanczos:
// solver, chisigma, parts and their combination, refusals.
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
  std::vector<double> numbers;
  std::string err;
};

ScriptRun run(const std::string& script)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = std::string(KOVIRA_SOURCE_DIR) + "/examples/models";
  const int code = runBatch(in, out, err, o);
  ScriptRun r{ code, {}, err.str() };
  std::istringstream nums(out.str());
  for (double x; nums >> x;)
    r.numbers.push_back(x);
  return r;
}

// A ring of 14 x 1/2 written beside the test: exact in an instant, and
// its M sectors up to M = 2 go through random vectors.
std::string writeRing(const TempDir& d)
{
  std::string t = "convention -2J\n";
  for (int i = 1; i <= 14; ++i)
    t += "centre Cu" + std::to_string(i) + " 1/2\n";
  for (int i = 1; i <= 14; ++i)
    t += "bond Cu" + std::to_string(i) + " Cu" + std::to_string(i % 14 + 1) +
         " J1\n";
  const std::string path = (d.path / "ring14.spin").string();
  std::ofstream(path) << t;
  return path;
}

} // namespace

// The ring of ten S = 1 exactly, then by Lanczos: within three standard
// errors; its parts combined give the single run's chi to the bit.
TEST(LanczosBatch, SolverChisigmaPartsAndCombine)
{
  TempDir d;
  const std::string p1 = (d.path / "p1.txt").string();
  const std::string p2 = (d.path / "p2.txt").string();
  const ScriptRun r =
    run("model " + writeRing(d) + "\nset J1value -10\nfit\n" +
        "chi 20\nchisigma 20\nchi 100\n" +
        "solver lanczos R=6 K=40 seed=3\nchi 20\nchisigma 20\nchi 100\n" +
        "chisigma 100\nlanczos part=2/2 " + p2 + "\nlanczos part=1/2 " + p1 +
        "\nsolver lanczos seed=3\ncombine " + p2 + " " + p1 + "\nchi 20\n" +
        "chisigma 20\n");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.numbers.size(), 9u);
  const double exact = r.numbers[0], lz = r.numbers[3], se = r.numbers[4];
  EXPECT_EQ(r.numbers[1], 0); // exact: no error
  EXPECT_GT(se, 0);
  EXPECT_LE(std::fabs(lz - exact), 3 * se);
  // At 100 K (10 |J|) well within 1 %.
  EXPECT_LE(std::fabs(r.numbers[5] / r.numbers[2] - 1), 0.01);
  EXPECT_LE(r.numbers[6], 0.01 * r.numbers[5]);
  EXPECT_EQ(r.numbers[7], lz);
  EXPECT_EQ(r.numbers[8], se);
}

// Parts are written and combined at the J's in the fields, with no Fit
// (which would make the whole run first); a Fit at those J's then takes the
// combined run: the single run's chi to the bit.
TEST(LanczosBatch, PartsAtTheFieldsJs)
{
  TempDir d;
  const std::string p1 = (d.path / "p1.txt").string();
  const std::string p2 = (d.path / "p2.txt").string();
  const std::string model =
    "model " + writeRing(d) + "\nsolver lanczos R=4 K=30 seed=2\n";
  const ScriptRun parts = run(model + "set J1value -10\nlanczos part=1/2 " +
                              p1 + "\nlanczos part=2/2 " + p2 + "\ncombine " +
                              p1 + " " + p2 + "\nfit\nchi 20\nchisigma 20\n");
  const ScriptRun whole =
    run(model + "set J1value -10\nfit\nchi 20\nchisigma 20\n");
  ASSERT_EQ(parts.code, 0) << parts.err;
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_EQ(parts.numbers.size(), 2u);
  EXPECT_EQ(parts.numbers, whole.numbers);
  const ScriptRun bad =
    run(model + "set J1value x\nlanczos part=1/2 " + p1 + "\n");
  EXPECT_EQ(bad.code, 3);
  EXPECT_NE(bad.err.find("J1"), std::string::npos) << bad.err;
}

// Each refusal fails its line (exit 3) with the reason.
TEST(LanczosBatch, RefusalsNameTheCause)
{
  TempDir d;
  const std::string p1 = (d.path / "p1.txt").string();
  const std::string p2 = (d.path / "p2.txt").string();
  struct Case
  {
    std::string script, why;
  };
  const Case cases[] = {
    { "solver lanczos R=0\n", "R must be a whole number from 1 to 100000" },
    { "solver lanczos K=0\n", "K must be a whole number from 1 to 100000" },
    { "solver fast\n", "unknown solver 'fast'" },
    { "solver lanczos R=2\nlanczos part=3/2 " + p1 + "\n",
      "part 3 of 2 does not exist" },
    { "solver lanczos R=2\nlanczos part=0/2 " + p1 + "\n",
      "part 0 of 2 does not exist" },
    // The exact levels would ignore the run.
    { "lanczos part=1/2 " + p1 + "\n",
      "lanczos part needs a model solved by Lanczos" },
    { "solver lanczos R=2\nlanczos part=1/2 " + p1 + "\nlanczos part=2/2 " +
        p2 + "\nsolver exact\ncombine " + p1 + " " + p2 + "\n",
      "combine needs a model solved by Lanczos" },
    // Parts of other options than the model's.
    { "solver lanczos R=2 seed=7\nlanczos part=1/2 " + p1 +
        "\nlanczos part=2/2 " + p2 + "\nsolver lanczos seed=1\ncombine " + p1 +
        " " + p2 + "\n",
      "not of the loaded cluster at its present J's and solver options" },
    { "solver lanczos R=2\nlanczos part=1/2 " + p1 + "\nlanczos part=2/2 " +
        p2 + "\nset J1value -11\nfit\ncombine " + p1 + " " + p2 + "\n",
      "not of the loaded cluster at its present J's" },
    { "solver lanczos R=2\nlanczos part=1/2 " + p1 +
        "\nset J1value -11\nfit\n" + "lanczos part=2/2 " + p2 + "\ncombine " +
        p1 + " " + p2 + "\n",
      "the parts are of different runs" },
    { "solver lanczos R=2\ncombine " + p1 + "x\n", "cannot read the part" },
    { "solver lanczos R=2\nlanczos part=1/2 " + p1 + "\ncombine " + p1 + "\n",
      "random vectors 1..1 are missing" },
    { "solver lanczos R=2\nlanczos part=1/2 " + p1 + "\ncombine " + p1 + " " +
        p1 + "\n",
      "given twice" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ScriptRun r =
      run("model ni-ring8.spin\nset J1value -10\nfit\n" + c.script);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}
