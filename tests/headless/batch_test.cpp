#include "headless/batch.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace kovira;

namespace {
struct BatchRun
{
  int code;
  std::string out, err;
};

BatchRun run(const std::string& script, bool keepGoing = false)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = std::string(KOVIRA_SOURCE_DIR) + "/tests/data";
  o.keepGoing = keepGoing;
  int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}
} // namespace

TEST(Batch, RunsCommandsAndDumps)
{
  BatchRun r = run("# a comment\n\nread three-points.dat\nview chi\r\n"
                   "set theta 1.5\ntick gcheck\ndump\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"Tmin\": \"2\""), std::string::npos);
  EXPECT_NE(r.out.find("\"ymax\": \"0.0623\""), std::string::npos);
  EXPECT_NE(r.out.find("\"theta\": \"1.5\""), std::string::npos);
  EXPECT_NE(r.out.find("\"view\": \"Option1\", \"target\": null, "
                       "\"ticked\": [\"gcheck\"]"),
            std::string::npos);
  EXPECT_NE(r.out.find("\"Fit_window\": false"), std::string::npos);
}

TEST(Batch, ExitCodes)
{
  struct Case
  {
    const char* script;
    bool keepGoing;
    int code;
    const char* err;
    const char* out;
  };
  const Case cases[] = {
    { "frobnicate\n", false, 2, "unknown command 'frobnicate'", "" },
    { "view sideways\n", false, 2, "unknown view 'sideways'", "" },
    { "set remark hi\n", false, 2, "'remark' is not a text field", "" },
    { "read\n", false, 2, "read needs a file name", "" },
    { "read not-a-number.dat\ndump\n",
      false,
      3,
      "ERROR: line 1: read: data file ",
      "" },
    { "read not-a-number.dat\nset Tmin 7\ndump\n",
      true,
      3,
      "ERROR: line 1: read:",
      "\"Tmin\": \"7\"" },
    { "quit\nfrobnicate\n", false, 0, "", "" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    BatchRun r = run(c.script, c.keepGoing);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}
