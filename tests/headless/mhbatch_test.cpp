// M(H) data through kovira-batch: `mread`, `import ... kind=mh`, molar and
// chi*T tables without a heading, the M(H) figure and project files.
#include "headless/batch.h"
#include "io/datafile.h"
#include "io/mhfile.h"
#include "tests/tempdir.h"
#include "tests/testfiles.h"

#include <cmath>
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

// Keeps the exit code and the full text of both streams, because these tests look for refusal
// messages in err and read dump lines from out.
struct ScriptRun
{
  int code;
  std::string out, err;
};

// keepGoing lets the script run on past a refused line, so a test can refuse a command and then
// dump the session. baseDir is the temporary directory, so bare file names in scripts resolve
// there. figures defaults to empty; only the figure test passes a writer.
ScriptRun run(const fs::path& dir,
              const std::string& script,
              BatchOptions::FigureWriter figures = {})
{
  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions o;
  o.baseDir = dir.string();
  o.keepGoing = true;
  o.figureWriter = std::move(figures);
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str() };
}

// The dump lines of a run, each without remark (which names the command).
std::vector<Json> dumps(const std::string& out)
{
  // Only lines starting with '{' are dump JSON; result lines and remarks are skipped. Erasing the
  // remark lets dumps taken after different commands compare equal.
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

void copyFixture(const fs::path& dir, const std::string& name)
{
  fs::copy_file(fs::path(KOVIRA_SOURCE_DIR) / "tests/data/import" / name,
                dir / name);
}

// CRLF line ends, a comment line and a heading line, then five H, M, T rows: three near 2 K (2, 2,
// 2.01) and two at 5 K. These form the two isotherms the tests expect; the first has mean T
// 6.01/3.
const std::string Good = "Ni(II) powder\r\nH (Oe),M (muB),T (K)\r\n"
                         "0,0,2\r\n10000,0.8,2\r\n50000,1.9,2.01\r\n"
                         "10000,0.4,5\r\n50000,1.6,5\r\n";

// The Brillouin magnetisation of a free ion in mu_B per formula unit (H in
// Oe), with CODATA 2018's mu_B/k_B = 0.671713816 K/T.
double brillouinM(double g, double S, double H, double T)
{
  // H in Oe becomes tesla through H/1e4. Example: g = 2, S = 1, H = 10000 Oe, T = 2 K gives x = 2
  // * 0.6717 * 1 * 1 / 2 ≈ 0.672.
  const double x = g * 0.671713816 * S * (H / 1e4) / T;
  // At zero field, x = 0 and both coth terms would divide by tanh(0) = 0, so the limit 0 is
  // returned directly.
  if (x == 0)
    return 0;
  // This gives g S B_S(x) with the Brillouin function written as a coth(ax) − b coth(bx). For S =
  // 1, a = 1.5 and b = 0.5.
  const double a = (2 * S + 1) / (2 * S), b = 1 / (2 * S);
  return g * S * (a / std::tanh(a * x) - b / std::tanh(b * x));
}

} // namespace

TEST(MhBatch, MreadListsIsothermsAndARefusedFileChangesNothing)
{
  TempDir d;
  test::put(d.path / "good.dat", Good);
  test::put(d.path / "bad.dat", "c\r\nh\r\n0,0,2\r\n10000,0.8,0\r\n");
  std::string big = "c\nh\n";
  for (int i = 0; i < 5001; ++i)
    big += "100,0.1,2\n";
  test::put(d.path / "big.dat", big);
  const ScriptRun r =
    run(d.path,
        "read " + std::string(KOVIRA_SOURCE_DIR) +
          "/examples/data/curie_weiss_s1.dat\n"
          "dump\nmread good.dat\ndump\nmread bad.dat\ndump\nmread big.dat\n"
          "dump\nmread no-such.dat\ndump\n");
  // Exit code 3 reports that lines were refused; keepGoing still ran every dump.
  EXPECT_EQ(r.code, 3);
  const std::string file = (d.path / "bad.dat").string();
  EXPECT_NE(r.err.find("ERROR: line 5: mread: M(H) file " + file +
                       ": line 4: the temperature \"0\" is not above 0 K"),
            std::string::npos)
    << r.err;
  EXPECT_NE(r.err.find("big.dat: line 5003: more than 5000 rows"),
            std::string::npos)
    << r.err;
  EXPECT_NE(r.err.find("cannot read the M(H) file"), std::string::npos);
  EXPECT_NE(
    r.out.find("\"remark\": \"M(H) rows read: 5 in 2 isotherms (2, 5 K)\""),
    std::string::npos)
    << r.out;
  const auto v = dumps(r.out);
  ASSERT_EQ(v.size(), 5u);
  // The chi data and the controls stay as they were.
  EXPECT_FALSE(v[0].contains("mh"));
  // Stripping "mh" from the second dump must give back the first, so mread touches nothing but the
  // M(H) entry.
  Json chiPart = v[1];
  chiPart.erase("mh");
  EXPECT_EQ(chiPart, v[0]);
  const Json& mh = v[1]["mh"];
  EXPECT_EQ(mh["file"], (d.path / "good.dat").string());
  EXPECT_EQ(mh["rows"], 5);
  ASSERT_EQ(mh["isotherms"].size(), 2u);
  // The isotherm temperature is the mean of its rows: (2 + 2 + 2.01) / 3.
  EXPECT_DOUBLE_EQ(mh["isotherms"][0]["T"].get<double>(), 6.01 / 3);
  EXPECT_EQ(mh["isotherms"][0]["rows"], 3);
  EXPECT_EQ(mh["isotherms"][1]["rows"], 2);
  // Each refusal leaves the session as it was.
  for (std::size_t i = 2; i < v.size(); ++i)
    EXPECT_EQ(v[i], v[1]);
}

TEST(MhBatch, ImportKindMhGivesTheBrillouinMagnetisation)
{
  TempDir d;
  copyFixture(d.path, "mh-brillouin.csv");
  const ScriptRun r = run(d.path,
                          "import mh-brillouin.csv ni.dat kind=mh mass=8 "
                          "molarmass=300 dia=-150e-6\ndump\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "import: 19 rows, 1 without a moment; 18 rows kept in 2 "
            "isotherms; largest sigma of M 0.0019284 muB");
  const MhData m = readMhFile((d.path / "ni.dat").string());
  // rfind from position 0 is a starts-with check, so text after the fixed prefix is allowed.
  EXPECT_EQ(m.comment.rfind("mh-brillouin.csv from mh-brillouin.csv: M(H), 8 "
                            "mg, M 300 g/mol, M = m/n / 5584.94",
                            0),
            0u)
    << m.comment;
  ASSERT_EQ(m.h.size(), 18u);
  for (std::size_t i = 0; i < m.h.size(); ++i) {
    SCOPED_TRACE(i);
    const double expected = brillouinM(2, 1, m.h[i], m.t[i]);
    // The absolute 1e-9 term keeps zero-field rows, where the expected value is 0, from needing an
    // exact match.
    EXPECT_NEAR(m.m[i], expected, 1e-5 * std::fabs(expected) + 1e-9);
  }
  // Loaded as mread loads it.
  const auto v = dumps(r.out);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["mh"]["rows"], 18);
  EXPECT_EQ(v[0]["mh"]["isotherms"].size(), 2u);
}

TEST(MhBatch, ImportKindMhRefusalsWriteAndChangeNothing)
{
  TempDir d;
  copyFixture(d.path, "mh-brillouin.csv");
  copyFixture(d.path, "chit-noheading.txt");
  test::put(d.path / "good.dat", Good);
  struct Case
  {
    const char* args;
    const char* reason;
  };
  // For each case the import must exit 3, write no x.dat, and leave the M(H) data from the earlier
  // mread unchanged, shown by the two dumps being equal.
  const Case cases[] = {
    { "mh-brillouin.csv x.dat kind=mh mass=8 molarmass=300 branch=rising",
      "field, branch, merge, max and spacing are for temperature sweeps" },
    { "mh-brillouin.csv x.dat kind=mh molarmass=300",
      "no sample mass given (mg)" },
    { "mh-brillouin.csv x.dat kind=mh mass=8 molarmass=300 tmin=10",
      "no rows left (19 data rows, 1 without a moment, 0 without a "
      "temperature or field, 18 outside the range)" },
    { "chit-noheading.txt x.dat kind=mh mass=8 molarmass=300 temperature=1 "
      "moment=2 fieldcolumn=none",
      "kind=mh needs the field of every row" },
    { "mh-brillouin.csv x.dat kind=mh quantity=chit",
      "kind=mh reads the sample's moment" },
    { "mh-brillouin.csv x.dat kind=ht", "kind: 'ht' is not chi or mh" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ScriptRun r =
      run(d.path,
          std::string("mread good.dat\ndump\nimport ") + c.args + "\ndump\n");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d.path / "x.dat"));
    const auto v = dumps(r.out);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], v[1]);
  }
}

TEST(MhBatch, ChiTTableWithoutAHeadingRow)
{
  TempDir d;
  copyFixture(d.path, "chit-noheading.txt");
  const ScriptRun r =
    run(d.path,
        "import chit-noheading.txt cw.dat quantity=chit temperature=1 "
        "moment=2 error=3\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const DataFile df = parseDataFile(test::slurp(d.path / "cw.dat"));
  EXPECT_EQ(df.comment,
            "chit-noheading.txt from chit-noheading.txt: a chi*T table (emu "
            "K/mol), chi = chiT/T; chi_dia 0 emu/mol (none); no holder "
            "correction; added to m/(H n): 0 emu/mol");
  ASSERT_EQ(df.t.size(), 8u);
  // Curie-Weiss S = 1, g = 2.1, theta = -2 K, as the fixture was written.
  for (std::size_t i = 0; i < df.t.size(); ++i) {
    const double T = static_cast<double>(df.t[i]);
    // The factor 2 is S(S+1) for S = 1, and T + 2 is T − θ with θ = −2 K.
    const double chi = 0.125049 * 2.1 * 2.1 * 2 / (T + 2);
    // 6 significant digits in the file.
    EXPECT_NEAR(static_cast<double>(df.chi[i]), chi, 6e-6 * chi);
  }
  // A molar table takes no holder; a position beyond the columns is a name.
  const ScriptRun holder = run(d.path,
                               "import chit-noheading.txt x.dat quantity=chit "
                               "temperature=1 moment=2 holder=eicosane:3\n");
  EXPECT_NE(holder.err.find("a holder correction needs the sample's moment"),
            std::string::npos)
    << holder.err;
  const ScriptRun far = run(d.path,
                            "import chit-noheading.txt x.dat quantity=chit "
                            "temperature=1 moment=4\n");
  EXPECT_NE(far.err.find("no moment column named '4'; the columns found are: "
                         "'1', '2', '3'"),
            std::string::npos)
    << far.err;
}

TEST(MhBatch, FigureDrawsOneMarkerSetPerIsotherm)
{
  TempDir d;
  test::put(d.path / "good.dat", Good);
  std::vector<Figure> drawn;
  // The writer records each figure and returns true so the run counts it as written; no file is
  // created.
  auto writer = [&drawn](const Figure& f,
                         const std::string&,
                         const FigureSize&,
                         std::string&) {
    drawn.push_back(f);
    return true;
  };
  const ScriptRun r = run(d.path,
                          "figure a.svg view=mh\nmread good.dat\n"
                          "figure a.svg view=mh\nfigure b.svg view=mht\n",
                          writer);
  // The first figure line fails because no M(H) data is loaded yet; the other two figures are
  // drawn after mread.
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("line 1: figure: no M(H) data to draw"),
            std::string::npos)
    << r.err;
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].view, FigureView::Mh);
  EXPECT_EQ(drawn[0].setLabels, (std::vector<std::string>{ "2 K", "5 K" }));
  // Each row's set is its isotherm: three rows at about 2 K are set 0 and two at 5 K are set 1.
  // Row 2's H of 50000 Oe is drawn as 50 on the kOe axis.
  EXPECT_EQ(drawn[0].main.dataSet, (std::vector<int>{ 0, 0, 0, 1, 1 }));
  EXPECT_EQ(drawn[0].main.dataX[2], 50.0);
  EXPECT_EQ(drawn[0].main.x.title, "H / kOe");
  EXPECT_EQ(drawn[1].view, FigureView::MhT);
  // The mht view plots H/T, so row 2 gives 50 kOe / 2.01 K.
  EXPECT_DOUBLE_EQ(drawn[1].main.dataX[2], 50 / 2.01);
}

TEST(MhBatch, ProjectKeepsTheMhData)
{
  TempDir d;
  test::put(d.path / "good.dat", Good);
  // saveproject p writes p.kovira, the name opened later.
  const ScriptRun a = run(d.path, "mread good.dat\ndump\nsaveproject p\n");
  ASSERT_EQ(a.code, 0) << a.err;
  // Saves an empty session as none.kovira, which a later run opens to check that M(H) data are
  // cleared.
  ASSERT_EQ(run(d.path, "saveproject none\n").code, 0);
  // With good.dat removed, the reopened session can only get its rows from the project file.
  fs::remove(d.path / "good.dat");
  const ScriptRun b = run(d.path, "openproject p.kovira\ndump\n");
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(dumps(a.out), dumps(b.out));
  const Json p = Json::parse(test::slurp(d.path / "p.kovira"));
  EXPECT_EQ(p["version"], 1);
  ASSERT_EQ(p["mh"]["rows"].size(), 5u);
  EXPECT_EQ(p["mh"]["rows"][2], Json::parse("[50000.0, 1.9, 2.01]"));

  // A session without M(H) data writes no "mh"; opening it clears them.
  const ScriptRun c =
    run(d.path,
        "openproject p.kovira\nmread p.kovira\nopenproject none.kovira\n"
        "dump\n");
  // mread refuses the project file, but keepGoing carries on to the open and dump that follow.
  EXPECT_EQ(c.code, 3); // a project file is no M(H) file
  EXPECT_FALSE(dumps(c.out).at(0).contains("mh"));

  // A damaged M(H) part is refused with its place.
  Json bad = p;
  // Row 1's temperature becomes 0, and in odd row 0 loses its third entry. Each should be refused,
  // naming the row.
  bad["mh"]["rows"][1][2] = 0;
  test::put(d.path / "bad.kovira", bad.dump());
  Json odd = p;
  odd["mh"]["rows"][0] = Json::parse("[1, 2]");
  test::put(d.path / "odd.kovira", odd.dump());
  const ScriptRun e = run(d.path,
                          "openproject p.kovira\nopenproject bad.kovira\n"
                          "openproject odd.kovira\ndump\n");
  EXPECT_NE(e.err.find("mh.rows[1] has a temperature that is not above 0 K"),
            std::string::npos)
    << e.err;
  EXPECT_NE(e.err.find("mh.rows[0] must be a row [H, M, T]"),
            std::string::npos);
  // After both refusals the dump still matches the session saved in p.kovira, so a refused open
  // changes nothing.
  EXPECT_EQ(dumps(e.out).at(0), dumps(a.out).at(0));
}
