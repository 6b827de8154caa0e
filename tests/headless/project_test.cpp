// Project files through kovira-batch: saveproject, then openproject in a new
// session with the data and model files gone, gives the same session.
#include "headless/batch.h"
#include "tests/tempdir.h"
#include "tests/testfiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

using namespace kovira;
using kovira::test::TempDir;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

struct ScriptRun
{
  int code;
  std::string out, err;
};

ScriptRun run(const fs::path& dir, const std::string& script)
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = dir.string();
  o.keepGoing = true;
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

// The dump lines of a run, each without remark (which names the command).
std::vector<Json> dumps(const std::string& out)
{
  std::vector<Json> v;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line.front() == '{') {
      Json j = Json::parse(line);
      j["text"].erase("remark");
      v.push_back(j);
    }
  return v;
}

// The example data and model copied into dir, so they can be deleted.
void copyExample(const fs::path& dir,
                 const std::string& data,
                 const std::string& model)
{
  const fs::path src(KOVIRA_SOURCE_DIR);
  fs::copy_file(src / "examples/data" / data, dir / data);
  fs::copy_file(src / "examples/models" / model, dir / model);
}

Json projectWithoutRemark(const fs::path& p)
{
  Json j = Json::parse(kovira::test::slurp(p));
  j["controls"]["text"].erase("remark");
  return j;
}

// A session with data, a .fit model, a least-squares run, bounds, a fit
// and the χT view, saved; opened again with neither file left.
TEST(Project, FitSessionRoundTripsWithoutItsFiles)
{
  TempDir d;
  copyExample(d.path, "cu_dimer_j-100.dat", "cu-dimer.fit");
  const ScriptRun a = run(d.path,
                          "read cu_dimer_j-100.dat\nmodel cu-dimer.fit\n"
                          "curvefit\nset J1value -90\nset comments "
                          "caf\xE9 \xB0K\nbound g 1.9 2.3\nbound alpha none\n"
                          "lsq J1 g starts=2 seed=7\nview chit\nfit\n"
                          "tick thetacheck\nchi 5.5\ndump\n"
                          "saveproject session\n");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_TRUE(fs::exists(d.path / "session.kovira"));
  fs::remove(d.path / "cu_dimer_j-100.dat");
  fs::remove(d.path / "cu-dimer.fit");

  const ScriptRun b = run(d.path,
                          "openproject session.kovira\nchi 5.5\ndump\n"
                          "saveproject again.kovira\nreport r.json\n");
  ASSERT_EQ(b.code, 0) << b.err;
  const auto before = dumps(a.out), after = dumps(b.out);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(before[0], after[0]);
  EXPECT_TRUE(before[0].contains("lsq"));
  // The model evaluates as before: the same chi to the last digit.
  EXPECT_EQ(a.out.substr(0, a.out.find('\n')),
            b.out.substr(0, b.out.find('\n')));
  // Everything the file holds comes back, the record and bounds included.
  EXPECT_EQ(projectWithoutRemark(d.path / "session.kovira"),
            projectWithoutRemark(d.path / "again.kovira"));
  EXPECT_TRUE(fs::exists(d.path / "r.json"));

  // A refinement goes on from the opened session as from the saved one.
  const ScriptRun c = run(d.path, "openproject session.kovira\nrefine\ndump\n");
  fs::copy_file(fs::path(KOVIRA_SOURCE_DIR) /
                  "examples/data/cu_dimer_j-100.dat",
                d.path / "cu_dimer_j-100.dat");
  fs::copy_file(fs::path(KOVIRA_SOURCE_DIR) / "examples/models/cu-dimer.fit",
                d.path / "cu-dimer.fit");
  const ScriptRun e = run(d.path,
                          "read cu_dimer_j-100.dat\nmodel cu-dimer.fit\n"
                          "curvefit\nset J1value -90\nset comments "
                          "caf\xE9 \xB0K\nbound g 1.9 2.3\nbound alpha none\n"
                          "lsq J1 g starts=2 seed=7\nview chit\nfit\n"
                          "tick thetacheck\nrefine\ndump\n");
  ASSERT_EQ(c.code, 0) << c.err;
  ASSERT_EQ(e.code, 0) << e.err;
  auto refined = dumps(c.out), direct = dumps(e.out);
  ASSERT_EQ(refined.size(), 1u);
  ASSERT_EQ(direct.size(), 1u);
  // Two runs of least squares: all but their clocks agree.
  refined[0]["lsq"].erase("wall_time_s");
  direct[0]["lsq"].erase("wall_time_s");
  EXPECT_EQ(refined[0], direct[0]);
}

// A ".spin" model is kept as its text and solved again on opening.
TEST(Project, SpinSessionRoundTrips)
{
  TempDir d;
  copyExample(d.path, "curie_weiss_s1.dat", "cu-trimer.spin");
  const ScriptRun a = run(d.path,
                          "read curie_weiss_s1.dat\nmodel cu-trimer.spin\n"
                          "set J1value -12\ntick J1check\ntarget 1/X\nfit\n"
                          "chi 7\ndump\nsaveproject tri.kovira\n");
  ASSERT_EQ(a.code, 0) << a.err;
  fs::remove(d.path / "curie_weiss_s1.dat");
  fs::remove(d.path / "cu-trimer.spin");
  const ScriptRun b = run(d.path, "openproject tri.kovira\nchi 7\ndump\n");
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(dumps(a.out), dumps(b.out));
  EXPECT_EQ(a.out.substr(0, a.out.find('\n')),
            b.out.substr(0, b.out.find('\n')));
  const Json p = Json::parse(kovira::test::slurp(d.path / "tri.kovira"));
  EXPECT_EQ(p["model"]["kind"], "spin");
  EXPECT_EQ(p["format"], "kovira-project");
  EXPECT_EQ(p["version"], 1);
}

// A damaged project, a newer one, or a model text that no longer loads is
// refused with its reason, and the session stays as it was.
TEST(Project, DamagedFilesAreRefusedAndChangeNothing)
{
  TempDir d;
  copyExample(d.path, "cu_dimer_j-100.dat", "cu-dimer.fit");
  ASSERT_EQ(run(d.path,
                "read cu_dimer_j-100.dat\nmodel cu-dimer.fit\nset J1value -95\n"
                "lsq J1\nsaveproject good.kovira\n")
              .code,
            0);
  const Json good = Json::parse(kovira::test::slurp(d.path / "good.kovira"));

  struct Case
  {
    const char* name;
    std::function<void(Json&)> damage; // empty: the text below as it is
    const char* text;
    const char* reason;
  };
  const std::vector<Case> cases = {
    { "bad-json", {}, "{\"format\": \"kovira-project\", ", "is not JSON" },
    { "not-a-project", {}, "[1, 2]", "is not a KOVIRA project" },
    { "newer",
      [](Json& j) { j["version"] = 2; },
      "",
      "newer KOVIRA (version 2" },
    { "version-text",
      [](Json& j) { j["version"] = "1"; },
      "",
      "version must be a whole number" },
    { "no-record",
      [](Json& j) { j.erase("record"); },
      "",
      "record is missing" },
    { "point-type",
      [](Json& j) { j["data"]["points"][3][1] = 0.5; },
      "",
      "data.points[3] must be a number in quotes" },
    { "point-text",
      [](Json& j) { j["data"]["points"][0][0] = "two"; },
      "",
      "data.points[0] is not a number" },
    { "tick-type",
      [](Json& j) { j["controls"]["ticked"] = "gcheck"; },
      "",
      "controls.ticked must be a list" },
    { "unknown-control",
      [](Json& j) { j["controls"]["text"]["nosuch"] = "1"; },
      "",
      "unknown control 'nosuch'" },
    { "lsq-broken",
      [](Json& j) { j["lsq"].erase("ssr"); },
      "",
      "lsq is not a least-squares run" },
    { "model-text",
      [](Json& j) { j["model"]["text"] = "title only\r\n"; },
      "",
      "the model no longer loads" },
    { "model-kind",
      [](Json& j) { j["record"]["nJ"] = 2; },
      "",
      "no longer gives the saved model" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".kovira";
    if (c.damage) {
      Json j = good;
      c.damage(j);
      kovira::test::put(d.path / file, j.dump(1));
    } else {
      kovira::test::put(d.path / file, c.text);
    }
    // A different session is open when the damaged file is refused.
    const ScriptRun r = run(d.path,
                            "read cu_dimer_j-100.dat\nview chi\nset J1value 3\n"
                            "tick gcheck\ndump\nopenproject " +
                              file + "\ndump\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    const auto v = dumps(r.out);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], v[1]);
    EXPECT_NE(r.out.find("Error: project file"), std::string::npos);
  }
}

} // namespace
