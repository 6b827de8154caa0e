// kovira-batch with ".spin" files: model, build, levels.
#include "base/threadbudget.h"
#include "headless/batch.h"
#include "tests/tempdir.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace kovira;
using kovira::test::TempDir;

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
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

} // namespace

// The trimer built into a ".fit" holds the hand-derived Kambe states, and
// gives the chi of its ".spin".
TEST(SpinBatch, BuildWritesTheClusterFit)
{
  TempDir d;
  const std::string fit = (d.path / "tri.fit").string();
  const ScriptRun r = run("build cu-trimer.spin " + fit + "\n" +
                          "model cu-trimer.spin\nset J1value -12\nfit\n"
                          "chi 5\nmodel " +
                          fit + "\nset J1value -12\nfit\nchi 5\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(fit, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("NST: 3\r\nS, multiplicity, coefficient of J1\r\n"
                            "0.5 1 0\r\n0.5 1 2\r\n1.5 1 -1\r\n"),
            std::string::npos)
    << text.str();
  EXPECT_NE(text.str().find("HAM: H = -2 Sum J_k Sa.Sb\r\n"),
            std::string::npos);
  std::istringstream chis(r.out);
  double a = 0, b = 0;
  chis >> a >> b;
  EXPECT_NEAR(a, b, 1e-12 * a);
}

// A refused build or model is a failed command and writes no file.
TEST(SpinBatch, RefusalsFailTheScript)
{
  TempDir d;
  const std::string fit = (d.path / "b.fit").string();
  ScriptRun r = run("build mn2cu4-butterfly.spin " + fit + "\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("not linear in the J's"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(fit));

  std::ofstream(d.path / "bad.spin") << "convention -2J\ncentre a 3/4\n";
  r = run("model " + (d.path / "bad.spin").string() + "\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("line 2: the spin '3/4'"), std::string::npos) << r.err;
  r = run("build " + (d.path / "bad.spin").string() + " " + fit + "\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_FALSE(std::filesystem::exists(fit));
}

// Bleaney-Bowers at J = -10 K (-2J): the triplet 20 K above the singlet,
// populations 1 : 3 e^(-20/T).
TEST(SpinBatch, LevelsListMultipletsWithPopulations)
{
  const ScriptRun r =
    run("model cu-dimer.spin\nset J1value -10\nlevels - 20\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream in(r.out);
  std::string heading, columns;
  std::getline(in, heading);
  std::getline(in, columns);
  EXPECT_EQ(heading, "# H = -2 Sum J_k Sa.Sb, J1 = -10 K, T = 20 K");
  double S0, E0, W0, S1, E1, W1, p0, p1;
  int m0, m1;
  double n0, n1;
  in >> S0 >> E0 >> W0 >> m0 >> n0 >> p0 >> S1 >> E1 >> W1 >> m1 >> n1 >> p1;
  EXPECT_EQ(S0, 0);
  EXPECT_EQ(S1, 1);
  EXPECT_NEAR(E1, 20, 1e-6);
  EXPECT_NEAR(W1, 20 * 0.6950348, 1e-5);
  EXPECT_EQ(n1, 3);
  const double want = 3 * std::exp(-1.0) / (1 + 3 * std::exp(-1.0));
  EXPECT_NEAR(p1, want, 1e-6);

  EXPECT_EQ(run("levels - 20\n").code, 3); // no cluster model
}

// Fit, Refine, the esds, Save Data and the curve work on a ".spin" model as
// on the ".fit" built from it: the same refined values, esds and file.
TEST(SpinBatch, RefineAgreesWithTheBuiltFit)
{
  TempDir d;
  const std::string fit = (d.path / "dimer.fit").string();
  auto script = [&](const std::string& model, const std::string& out) {
    return "build cu-dimer.spin " + fit +
           "\nread ../data/cu_dimer_j-100.dat\ncurvefit\nmodel " + model +
           "\nset J1value -40\ntick J1check\ntick gcheck\nfit\nrefine\n"
           "save " +
           (d.path / out).string() + "\ndump\n";
  };
  const ScriptRun a = run(script("cu-dimer.spin", "a.txt"));
  const ScriptRun b = run(script(fit, "b.txt"));
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  auto field = [](const std::string& dump, const std::string& name) {
    const auto at = dump.find("\"" + name + "\": \"");
    EXPECT_NE(at, std::string::npos) << name;
    const auto from = at + name.size() + 5;
    return dump.substr(from, dump.find('"', from) - from);
  };
  for (const char* f : { "J1value", "g_value", "sigmaJ1", "sigmag" })
    EXPECT_EQ(field(a.out, f), field(b.out, f)) << f;
  // Data of J = -100 K in -J, i.e. -50 K in -2J, with 2 % impurity left
  // out of this fit.
  const double J = std::stod(field(a.out, "J1value"));
  EXPECT_TRUE(J > -55 && J < -40) << J;
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(slurp(d.path / "a.txt"), slurp(d.path / "b.txt"));
}

// Least squares takes a ".spin" model: the Cu(II) dimer as a spin file and
// as the hand-written cluster ".fit" reach the same minimum (data of
// J = -100 K in -J with 2 % impurity: J, g and alpha recovered).
TEST(SpinBatch, LeastSquaresAgreesWithTheClusterFit)
{
  auto script = [](const std::string& model) {
    return "read ../data/cu_dimer_j-100.dat\ncurvefit\nmodel " + model +
           "\nset J1value -40\ntarget X\nlsq J1 g alpha\ndump\n";
  };
  const ScriptRun a = run(script("cu-dimer.spin"));
  const ScriptRun b = run(script("cu-dimer.fit"));
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  auto field = [](const std::string& dump, const std::string& name) {
    const auto at = dump.find("\"" + name + "\": \"");
    EXPECT_NE(at, std::string::npos) << name;
    const auto from = at + name.size() + 5;
    return std::stod(dump.substr(from, dump.find('"', from) - from));
  };
  for (const char* f : { "J1value", "g_value", "alpha" }) {
    SCOPED_TRACE(f);
    const double x = field(a.out, f), y = field(b.out, f);
    EXPECT_NEAR(x, y, 1e-3 * std::fabs(y)) << a.out;
  }
  EXPECT_NEAR(field(a.out, "g_value"), 2.1, 0.05);
}

// Least squares from eight starts on a spin ring: the starts share the
// cores, each start's blocks its share, so no more threads are alive than
// the main one and one per core (plus the watcher counting them).
TEST(SpinBatch, LeastSquaresStaysWithinTheCores)
{
  TempDir d;
  std::ofstream(d.path / "ring6.spin")
    << "convention -2J\n"
    << "centre a 1\ncentre b 1\ncentre c 1\ncentre d 1\ncentre e 1\n"
    << "centre f 1\nbond a b J1\nbond b c J1\nbond c d J1\nbond d e J1\n"
    << "bond e f J1\nbond f a J1\n";
  std::atomic<bool> stop{ false };
  std::atomic<int> most{ 0 };
  std::thread watcher([&] {
    while (!stop) {
      int n = 0;
      for (const auto& e :
           std::filesystem::directory_iterator("/proc/self/task"))
        n += e.path().filename().string()[0] != '.';
      most = std::max(most.load(), n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const ScriptRun r = run("read ../data/cu_dimer_j-100.dat\ncurvefit\nmodel " +
                          (d.path / "ring6.spin").string() +
                          "\nset J1value -20\ntarget X\nlsq J1 g starts=8\n");
  stop = true;
  watcher.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_LE(most.load(), static_cast<int>(machineCores()) + 2 + 1);
}

// A ring of ten S = 1 (59 049 states) builds through the total-spin
// blocks in seconds, every state accounted for.
TEST(SpinBatch, BuildOfALargeRingTakesTheTotalSpinBlocks)
{
  TempDir d;
  const std::string fit = (d.path / "ring10.fit").string();
  const ScriptRun r = run("build ni-ring10.spin " + fit + "\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(fit);
  std::string line;
  double states = 0;
  bool rows = false;
  while (std::getline(in, line)) {
    if (line.rfind("{COMMENT}", 0) == 0)
      break;
    if (rows) {
      std::istringstream w(line);
      double S = 0, m = 0;
      w >> S >> m;
      states += (2 * S + 1) * m;
    }
    rows = rows || line.rfind("S, multiplicity", 0) == 0;
  }
  EXPECT_EQ(states, 59049);
}
