#include "base/failure.h"
#include "base/freeformat.h"
#include "io/importargs.h"
#include "io/reduction.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace kovira;

namespace {

RawTable fixture(const std::string& name)
{
  std::string text, reason;
  const std::string path =
    std::string(KOVIRA_SOURCE_DIR) + "/tests/data/import/" + name;
  if (!readWholeFile(path, 1 << 20, text, reason))
    ADD_FAILURE() << path << ": " << reason;
  return parseRaw(text);
}

ReductionOptions keys(const std::string& args)
{
  return parseImportKeys(splitArguments(args));
}

// Curie-Weiss, as the fixtures were written (tools/make_import_fixtures.py):
// chi = N muB^2 g^2 S(S+1) / (3 k (T - theta)), N muB^2 / 3k = 0.125049.
double curieWeiss(double T, double g, double S, double theta)
{
  return 0.125049 * g * g * S * (S + 1) / (T - theta);
}

} // namespace

// Each fixture reduced with the numbers it was written with gives the
// Curie-Weiss law back (the fixtures hold 7 significant digits), and the
// error bars sigma_m / (H n) with sigma_m = 0.1 % of m + 1e-9 emu.
TEST(Reduction, EveryFormatGivesTheLawBack)
{
  struct Case
  {
    const char* file;
    const char* args;
    double g, S, theta;
    std::size_t points, skipped;
    double massMg, molarMass, field; // for the error bars
    double rawChi;                   // the part of chi the moment carries
  };
  const Case cases[] = {
    // The header's mass; the holder and the formula subtract what the
    // writer added (eicosane 3.1 mg, -116.1e-6 emu/mol).
    { "squid-old.dat",
      "molarmass=249.68 formula=\"Cu2+ SO42- 5H2O\" holder=eicosane:3.1",
      2.2,
      0.5,
      -0.5,
      13,
      1,
      12.3,
      249.68,
      1000,
      -116.1e-6 - 243.06e-6 * (3.1 / 282.55) / (12.3 / 249.68) },
    // Mass and molar mass from the header; the field varies by row.
    { "squid-new-dc.dat",
      "dia=-160e-6",
      2.2,
      1.0,
      -1.0,
      6,
      0,
      20.5,
      290.79,
      5000,
      -160e-6 },
    { "vsm.dat",
      "mass=5 molarmass=482.19 dia=-200e-6 holder=gelatine:30",
      2.0,
      2.5,
      -10.0,
      4,
      0,
      5.0,
      482.19,
      100,
      -200e-6 - 127.85e-6 * (30.0 / 267.28) / (5.0 / 482.19) },
    { "table.csv",
      "mass=7.5 molarmass=266.45 dia=-150e-6 moment=\"m (emu)\" "
      "error=\"dm (emu)\"",
      1.98,
      1.5,
      0.0,
      4,
      0,
      7.5,
      266.45,
      2000,
      -150e-6 },
    { "table-blanks.txt",
      "mass=7.5 molarmass=266.45 dia=-150e-6 moment=moment field=2000",
      1.98,
      1.5,
      0.0,
      4,
      0,
      7.5,
      266.45,
      2000,
      -150e-6 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Reduction r = reduce(fixture(c.file), keys(c.args));
    ASSERT_EQ(r.points.size(), c.points);
    EXPECT_EQ(r.skippedMoment, c.skipped);
    const double n = c.massMg * 1e-3 / c.molarMass;
    for (const ReducedPoint& p : r.points) {
      const double chi = curieWeiss(p.t, c.g, c.S, c.theta);
      EXPECT_NEAR(p.chi, chi, 2e-6 * chi) << "T = " << p.t;
      // The moment the writer put down, and its error bar; a table without
      // an error column has none.
      const double m = (chi + c.rawChi) * n * p.field;
      const bool bars = std::string(c.file) != "table-blanks.txt";
      const double sigma =
        bars ? (1e-3 * std::fabs(m) + 1e-9) / (p.field * n) : 0;
      EXPECT_NEAR(p.sigma, sigma, 1e-5 * sigma + 1e-15) << "T = " << p.t;
    }
  }
}

// The corrections move chi by a constant and leave its error bar alone;
// the error bar follows |H| and n.
TEST(Reduction, SigmaIsPropagatedNotShifted)
{
  const RawTable t = parseRaw("T,H,m,dm\n"
                              "10,1000,2e-4,3e-7\n"
                              "20,-500,-1e-4,3e-7\n");
  const auto plain = reduce(t, keys("moment=m error=dm mass=10 molarmass=100"));
  const auto corrected =
    reduce(t,
           keys("moment=m error=dm mass=10 molarmass=100 dia=-1e-4 "
                "holder=chi:-5e-5:20:50"));
  const double n = 10e-3 / 100;
  ASSERT_EQ(plain.points.size(), 2u);
  EXPECT_DOUBLE_EQ(plain.points[0].chi, 2e-4 / (1000 * n));
  EXPECT_DOUBLE_EQ(plain.points[0].sigma, 3e-7 / (1000 * n));
  EXPECT_DOUBLE_EQ(plain.points[1].sigma, 3e-7 / (500 * n));
  // m_holder = chi_h n_h H, so its share of chi is chi_h n_h / n.
  const double shift = 1e-4 + 5e-5 * (20e-3 / 50) / n;
  EXPECT_DOUBLE_EQ(corrected.holderPerMol, -5e-5 * (20e-3 / 50) / n);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(corrected.points[i].chi, plain.points[i].chi + shift, 1e-15);
    EXPECT_EQ(corrected.points[i].sigma, plain.points[i].sigma);
  }
}

TEST(Reduction, SweepsSplitIntoRuns)
{
  struct Case
  {
    const char* name;
    std::vector<double> t;
    std::vector<int> directions;
    std::vector<int> runOf;
  };
  const Case cases[] = {
    { "jitter below the tolerance stays in the run",
      { 2, 2.01, 1.99, 2.5, 3, 3.0, 2.99, 3.5 },
      { 1 },
      { 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "ZFC up then FC down; the turn belongs to the first run",
      { 2, 5, 10, 300, 300.4, 299.9, 200, 100 },
      { 1, -1 },
      { 0, 0, 0, 0, 0, 1, 1, 1 } },
    { "up, down, up",
      { 10, 20, 30, 20, 10, 20, 30 },
      { 1, -1, 1 },
      { 0, 0, 0, 1, 1, 2, 2 } },
    { "falling first", { 300, 200, 100, 150 }, { -1, 1 }, { 0, 0, 0, 1 } },
    { "steady", { 5, 5.01, 4.99 }, { 0 }, { 0, 0, 0 } },
    { "empty", {}, {}, {} },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> runOf;
    const auto runs = sweepRuns(c.t, runOf);
    std::vector<int> dirs;
    for (const SweepRun& r : runs)
      dirs.push_back(r.direction);
    EXPECT_EQ(dirs, c.directions);
    EXPECT_EQ(runOf, c.runOf);
  }
}

TEST(Reduction, FiltersByBranchAndRange)
{
  // squid-old.dat: 2 to 300 K rising (8 rows with a moment), then 250 to
  // 2 K falling (5 rows).
  const RawTable t = fixture("squid-old.dat");
  struct Case
  {
    const char* args;
    std::size_t points;
    double first, last;
  };
  const Case cases[] = {
    { "", 13, 2, 2 },
    { "branch=rising", 8, 2, 300 },
    { "branch=falling", 5, 250, 2 },
    { "branch=2", 5, 250, 2 },
    { "branch=1 tmin=5 tmax=200", 6, 5, 200 },
    { "tmin=100", 5, 100, 150 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Reduction r =
      reduce(t, keys(std::string("molarmass=249.68 ") + c.args));
    ASSERT_EQ(r.points.size(), c.points);
    EXPECT_EQ(r.points.front().t, c.first);
    EXPECT_EQ(r.points.back().t, c.last);
    EXPECT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.otherBranch + r.outsideRange + r.points.size(), 13u);
  }
}

TEST(Reduction, MergesNeighboursWithCombinedSigma)
{
  // n = 1 mmol and H = 1000 Oe, so chi = m / 1 emu.
  const RawTable t = parseRaw("T,m,dm\n"
                              "10.00,1.0e-3,1e-6\n"
                              "10.05,1.1e-3,2e-6\n"
                              "10.20,1.2e-3,2e-6\n"
                              "10.25,1.3e-3,2e-6\n"
                              "10.29,1.4e-3,2e-6\n");
  const Reduction r =
    reduce(t,
           keys("moment=m error=dm mass=1000 molarmass=1000 field=1000 "
                "merge=0.1"));
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.mergedAway, 3u);
  EXPECT_NEAR(r.points[0].t, 10.025, 1e-12);
  EXPECT_NEAR(r.points[0].chi, 1.05e-3, 1e-15);
  EXPECT_NEAR(r.points[0].sigma, std::sqrt(1e-12 + 4e-12) / 2, 1e-18);
  EXPECT_NEAR(r.points[1].t, (10.20 + 10.25 + 10.29) / 3, 1e-12);
  EXPECT_NEAR(r.points[1].sigma, std::sqrt(3 * 4e-12) / 3, 1e-18);
  EXPECT_EQ(r.points[1].line, 4);
}

TEST(Reduction, KeepsAtMostMaxPairsEvenlySpread)
{
  // 1000 rows from 1000 K down to 1 K, evenly in x = T or x = ln T; the
  // 200 kept stay in file order, keep both ends, and each step in x is
  // within a row's step of the even one.
  for (const bool log : { false, true }) {
    SCOPED_TRACE(log ? "logT" : "T");
    const double span = log ? std::log(1000.0) : 999.0;
    std::string text = "T,m\n";
    for (int i = 999; i >= 0; --i) {
      const double x = span * i / 999;
      char row[40];
      std::snprintf(row, sizeof row, "%.12g,1e-3\n", log ? std::exp(x) : 1 + x);
      text += row;
    }
    const Reduction r =
      reduce(parseRaw(text),
             keys(std::string("moment=m mass=1 molarmass=1 field=1 ") +
                  (log ? "spacing=logT" : "spacing=T")));
    ASSERT_EQ(r.points.size(), 200u);
    EXPECT_EQ(r.thinnedAway, 800u);
    EXPECT_NEAR(r.points.front().t, 1000, 1e-9);
    EXPECT_NEAR(r.points.back().t, 1, 1e-9);
    const double even = span / 199, row = span / 999;
    for (std::size_t i = 1; i < r.points.size(); ++i) {
      const double a = r.points[i - 1].t, b = r.points[i].t;
      ASSERT_LT(b, a);
      const double step = log ? std::log(a / b) : a - b;
      EXPECT_LE(std::fabs(step - even), row + 1e-9) << a << " " << b;
    }
  }
  const Reduction two =
    reduce(parseRaw("T,m\n3,1\n1,1\n2,1\n"),
           keys("moment=m mass=1 molarmass=1 field=1 max=2"));
  ASSERT_EQ(two.points.size(), 2u);
  EXPECT_EQ(two.points[0].t, 3);
  EXPECT_EQ(two.points[1].t, 1);
}

TEST(Reduction, RefusesWithTheCause)
{
  // Line 3 has a zero field.
  const RawTable t = parseRaw("T,H,m\n2,1000,1e-3\n5,0,1e-3\n");
  struct Case
  {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
    { "moment=m molarmass=100",
      "no sample mass given (mg), and the file's header has none" },
    { "moment=m mass=1",
      "no molar mass given (g/mol), and the file's header has none" },
    { "moment=m mass=0 molarmass=100",
      "the sample mass must be positive, not 0 mg" },
    { "moment=m mass=1 molarmass=-5",
      "the molar mass must be positive, not -5 g/mol" },
    { "moment=m mass=1 molarmass=100",
      "line 3: the field is 0 Oe; chi = m/H needs a field" },
    { "moment=m mass=1 molarmass=100 fieldcolumn=none",
      "no field column: give the field in Oe" },
    { "moment=m mass=1 molarmass=100 fieldcolumn=none field=0",
      "the field is zero: chi = m/H needs a field" },
    { "moment=m mass=1 molarmass=100 dia=1e-4",
      "the diamagnetic susceptibility must be negative (or 0), not 0.0001 "
      "emu/mol" },
    { "moment=m mass=1 molarmass=100 formula=FeCl2",
      "no Pascal constant for the atom 'Fe' (write a metal as an ion, e.g. "
      "Fe2+)" },
    { "moment=m mass=1 molarmass=100 holder=eicosane:0",
      "the holder mass must be positive, not 0 mg" },
    { "moment=m mass=1 molarmass=100 tmin=10 tmax=5",
      "tmin 10 K is above tmax 5 K" },
    { "moment=m mass=1 molarmass=100 tmin=400",
      "no rows left after the filters (2 readable, 0 on another branch, 2 "
      "outside the range)" },
    { "moment=m mass=1 molarmass=100 branch=3",
      "branch 3: the file has 1 run" },
    { "moment=m mass=1 molarmass=100 merge=-1",
      "merge must be 0 or more kelvin, not -1" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    try {
      reduce(t, keys(c.args));
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_STREQ(f.what(), c.message);
    }
  }
  // The zero field is only refused where it is used.
  EXPECT_EQ(
    reduce(t, keys("moment=m mass=1 molarmass=100 tmax=3")).points.size(), 1u);
  try {
    reduce(parseRaw("T,H,m\n2,1000,\n3,1000,x\n"),
           keys("moment=m mass=1 molarmass=1"));
    ADD_FAILURE() << "accepted";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(),
                 "no rows left: all 2 data rows lack a number in the moment, "
                 "temperature or field column");
  }
}
