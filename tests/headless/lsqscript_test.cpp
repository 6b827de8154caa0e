// The words of kovira-batch's lsq line: starts is a whole number from 1 to
// MaxStarts, each refusal saying the range.
#include "headless/lsqscript.h"

#include <gtest/gtest.h>

using namespace kovira;

TEST(LsqScript, StartsAreBounded)
{
  LsqSetup s;
  EXPECT_EQ(parseLsq("g starts=10000 seed=3", s), "");
  EXPECT_EQ(s.starts, MaxStarts);
  EXPECT_EQ(MaxStarts, 10000);
  for (const char* bad : { "starts=10001",
                           "starts=1e9",
                           "starts=1e300",
                           "starts=0",
                           "starts=2.5",
                           "starts=nan",
                           "starts=" }) {
    SCOPED_TRACE(bad);
    const std::string v = std::string(bad).substr(7);
    EXPECT_EQ(parseLsq(bad, s),
              "starts needs a whole number from 1 to 10000, not '" + v + "'");
  }
}
