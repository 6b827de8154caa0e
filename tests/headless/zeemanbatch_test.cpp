// kovira-batch's zeeman: the table of an ion's levels against the field,
// and its refusals.
#include "base/physconst.h"
#include "headless/batch.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using namespace kovira;

namespace {

// Holds the exit code of runBatch and everything the script wrote to its output and error streams,
// so each test can check all three.
struct ScriptRun
{
  int code;
  std::string out, err;
};

// Runs the script through runBatch with the examples' model folder as base directory, where bare
// names such as ni-single-ion.spin are found.
ScriptRun run(const std::string& script)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = std::string(KOVIRA_SOURCE_DIR) + "/examples/models";
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

const char* const Ion = "model ni-single-ion.spin\nparam gNi 2\nparam DNi 10\n";

} // namespace

// S = 1, D = 10 K, g = 2, field along z: M = 0 at 0 and M = +-1 at
// 10 +- 2 mu_B B/k_B, sorted in each row.
TEST(ZeemanBatch, PrintsTheLevelsOfEachField)
{
  // THETA 0, PHI 0, BMAX 10 T and N 3 give rows at 0, 5 and 10 T: both ends and evenly spaced
  // between.
  const ScriptRun r = run(std::string(Ion) + "zeeman 0 0 10 3\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream in(r.out);
  std::string heading;
  std::getline(in, heading);
  EXPECT_EQ(heading.rfind("# Zeeman levels, field along theta 0 phi 0", 0), 0u)
    << heading;
  for (double B : { 0.0, 5.0, 10.0 }) {
    std::string row;
    ASSERT_TRUE(std::getline(in, row)) << r.out;
    std::istringstream cells(row);
    double b = 0, e[3] = {};
    ASSERT_TRUE(cells >> b >> e[0] >> e[1] >> e[2]) << row;
    EXPECT_EQ(b, B);
    // The levels are 0, 10 - z and 10 + z with z = 2 mu_B B/k_B in K, sorted. At B = 0 that is {0,
    // 10, 10}. Near 5 T, z is about 6.7 and 10 - z stays above 0. Near 10 T, z is about 13.4, so
    // 10 - z drops below the M = 0 level and comes first.
    const double z = 2 * MuBOverKB * B;
    const double want[3] = { std::min(0.0, 10 - z),
                             std::max(0.0, std::min(10 - z, 10.0)),
                             10 + z };
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(e[i], want[i], 1e-8) << row;
  }
  std::string rest;
  EXPECT_FALSE(std::getline(in, rest)) << rest;
  // N left out: the default count of fields.
  const ScriptRun d = run(std::string(Ion) + "zeeman 90 0 1\n");
  ASSERT_EQ(d.code, 0) << d.err;
  // One heading line plus, in the layout above, 41 field rows.
  EXPECT_EQ(std::count(d.out.begin(), d.out.end(), '\n'), 42);
}

TEST(ZeemanBatch, RefusesBadWordsAndIsotropicModels)
{
  struct Case
  {
    std::string script;
    int code;
    const char* says;
  };
  // A refusal sets the exit code and the message fragment; only the bare "zeeman" exits 2. A model
  // with no anisotropy, or no model at all, is refused as not anisotropic.
  const Case cases[] = {
    { std::string(Ion) + "zeeman\n", 2, "zeeman needs THETA PHI BMAX" },
    { std::string(Ion) + "zeeman 0 0\n", 3, "zeeman needs THETA PHI BMAX" },
    { std::string(Ion) + "zeeman 0 0 10 3 4\n", 3, "zeeman needs" },
    // The message names its command once.
    { std::string(Ion) + "zeeman x 0 10\n",
      3,
      "line 4: zeeman: THETA 'x' is not a number\n" },
    { std::string(Ion) + "zeeman 0 0 0\n", 3, "above 0 T" },
    { std::string(Ion) + "zeeman 0 0 5 2.5\n", 3, "N takes a whole number" },
    { std::string(Ion) + "zeeman 0 0 5 1\n", 3, "N takes a whole number" },
    { "model cu-dimer.spin\nzeeman 0 0 5\n", 3, "anisotropic" },
    { "zeeman 0 0 5\n", 3, "anisotropic" },
  };
  for (const Case& c : cases) {
    const ScriptRun r = run(c.script);
    EXPECT_EQ(r.code, c.code) << c.script << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.script << r.err;
    // A refused command prints nothing on the output stream.
    EXPECT_EQ(r.out, "") << c.script;
  }
}
