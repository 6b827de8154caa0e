#include "headless/batch.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

using namespace kovira;

namespace {
struct ScriptRun
{
  int code;
  std::string out, err;
};

ScriptRun run(const std::string& script)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = std::string(KOVIRA_SOURCE_DIR) + "/examples/models";
  int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}
} // namespace

// A model file named relative to the script, J taken in by Fit, chi printed
// with 17 significant digits: Bleaney-Bowers at J = -10 K, 10 K.
TEST(BatchModel, ModelFitAndChi)
{
  ScriptRun r = run("model cu-dimer.fit\nset J1value -10\nset g_value 2.1\n"
                    "fit\nchi 10\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const double want = 0.375 * 2.1 * 2.1 / 10 * 2 / (3 + std::exp(2.0));
  EXPECT_NEAR(std::stod(r.out), want, 1e-7 * want) << r.out;
  // 17 significant digits: "0.0" and then 17 digits.
  EXPECT_EQ(r.out.rfind("0.0", 0), 0u) << r.out;
  EXPECT_EQ(r.out.size(), 3 + 17 + 1) << r.out;
}

TEST(BatchModel, FailuresStopTheScript)
{
  ScriptRun r = run("model cu-dimer.fit\nchi 0\nchi 5\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the model cannot be evaluated at T = 0 K"),
            std::string::npos)
    << r.err;

  r = run("model no-such.fit\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("cannot read the model file"), std::string::npos)
    << r.err;
}
