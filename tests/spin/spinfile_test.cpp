#include "spin/fitbuilder.h"
#include "spin/levels.h"
#include "spin/mblocks.h"
#include "spin/spinfile.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace kovira;

namespace {

SpinFile read(const std::string& text)
{
  std::istringstream in(text);
  return readSpinFile(in);
}

const char* const Dimer = "title Cu2 # a comment\n"
                          "convention -2J\n"
                          "centre Cu1 1/2\n"
                          "centre Cu2 0.5\n"
                          "bond Cu1 Cu2 J1\n"
                          "picture cu-dimer.png\n";

} // namespace

TEST(SpinFile, ReadsStatementsCommentsAndBothSpinForms)
{
  const SpinFile f = read(std::string(Dimer) + "\r\n  # only a comment\n");
  EXPECT_EQ(f.title, "Cu2");
  EXPECT_EQ(f.convention, Convention::MinusTwoJ);
  ASSERT_EQ(f.cluster.centres.size(), 2u);
  EXPECT_EQ(f.cluster.centres[0].twoS, 1);
  EXPECT_EQ(f.cluster.centres[1].twoS, 1);
  ASSERT_EQ(f.cluster.bonds.size(), 1u);
  EXPECT_EQ(f.cluster.bonds[0].j, 1);
  EXPECT_EQ(f.picture, "cu-dimer.png");
  EXPECT_EQ(f.nJ, 1);
}

// Each refusal names its line and its cause.
// LF, CR LF and a lone CR end lines alike, as in data files: the same
// statements, and the same line numbers in a refusal.
TEST(SpinFile, EveryLineEndIsALineEnd)
{
  auto with = [](std::string text, const std::string& eol) {
    std::string out;
    for (char c : text)
      out += c == '\n' ? eol : std::string(1, c);
    return out;
  };
  for (const std::string eol : { "\n", "\r\n", "\r" }) {
    SCOPED_TRACE(eol == "\r" ? "CR" : eol == "\n" ? "LF" : "CR LF");
    const SpinFile f = read(with(Dimer, eol));
    EXPECT_EQ(f.title, "Cu2");
    EXPECT_EQ(f.cluster.centres.size(), 2u);
    EXPECT_EQ(f.cluster.bonds.size(), 1u);
    EXPECT_EQ(f.picture, "cu-dimer.png");
    try {
      read(with(std::string(Dimer) + "\nbond Cu1 Cu3 J2\n", eol));
      ADD_FAILURE() << "accepted";
    } catch (const SpinFileError& e) {
      EXPECT_STREQ(e.what(), "line 8: unknown centre 'Cu3'");
    }
  }
  // Without any line end at all, and with a control character inside a
  // line, as before.
  EXPECT_EQ(read("convention -J\ncentre a 1").cluster.centres.size(), 1u);
  EXPECT_THROW(read("convention -J\ncentre a\x0b 1\n"), SpinFileError);
}

TEST(SpinFile, RefusesWithLineAndCause)
{
  const std::string head = "convention -J\ncentre A 1/2\ncentre B 1\n";
  struct Case
  {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
    { "unknown centre", head + "bond A C J1\n", "line 4: unknown centre 'C'" },
    { "spin not a half",
      head + "centre C 1/3\n",
      "line 4: the spin '1/3' is not a positive multiple of 1/2" },
    { "spin 0.7", head + "centre C 0.7\n", "line 4: the spin '0.7'" },
    { "spin zero", head + "centre C 0\n", "line 4: the spin '0'" },
    { "negative spin", head + "centre C -1/2\n", "line 4: the spin '-1/2'" },
    { "bond to itself",
      head + "bond A A J1\n",
      "line 4: a bond from centre 'A' to itself" },
    { "label J5",
      head + "bond A B J5\n",
      "line 4: the label 'J5' is not one of J1..J4" },
    { "label K1", head + "bond A B K1\n", "line 4: the label 'K1'" },
    { "bond twice",
      head + "bond A B J1\nbond B A J2\n",
      "line 5: the bond B-A is given twice" },
    { "skipped label",
      head + "bond A B J2\n",
      "line 5: no bond is labelled J1, yet J2 is used" },
    { "unknown convention",
      "convention -3J\n",
      "line 1: unknown convention '-3J'" },
    { "second convention",
      head + "convention +J\n",
      "line 4: a second convention" },
    { "duplicate centre",
      head + "centre A 1\n",
      "line 4: centre 'A' is given twice" },
    { "no centres", "convention -J\n# nothing\n", "line 3: no centres" },
    { "no convention", "centre A 1/2\n", "line 2: no convention line" },
    { "unknown statement",
      head + "coupling A B J1\n",
      "line 4: unknown statement 'coupling'" },
    { "control character",
      head + "title a\x01z\n",
      "line 4: a control character" },
    { "too large",
      "convention -J\n" +
        [] {
          std::string s;
          for (int i = 0; i < 12; ++i)
            s += "centre C" + std::to_string(i) + " 5/2\n";
          return s;
        }(),
      "line 14: the cluster is too large: 2.17678e+09 states, its largest "
      "block of equal M has 1.4484e+08, and diagonalising it would need "
      "3.05e+05 TiB" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read(c.text);
      ADD_FAILURE() << "taken";
    } catch (const SpinFileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(SpinFile, ConventionTurnsJIntoTheCoefficientOfSaSb)
{
  const std::array<double, 5> J{ 0, -10, 1, 2, 3 };
  EXPECT_EQ(couplingFor(Convention::MinusTwoJ, J)[1], 20);
  EXPECT_EQ(couplingFor(Convention::MinusJ, J)[1], 10);
  EXPECT_EQ(couplingFor(Convention::PlusJ, J)[1], -10);
  EXPECT_EQ(couplingFor(Convention::PlusTwoJ, J)[4], 6);
}

// Every state lands in exactly one multiplet; an equilateral triangle of
// S = 1/2 (E = -J S(S+1) + 9J/4 in -2J) gives two doublets and a quartet.
TEST(SpinLevels, MBlocksCountEveryStateOnce)
{
  const SpinFile tri = read("convention -2J\ncentre a 1/2\ncentre b 1/2\n"
                            "centre c 1/2\nbond a b J1\nbond b c J1\n"
                            "bond c a J1\n");
  const auto lv =
    levelsByMBlocks(tri.cluster, couplingFor(tri.convention, { 0, -10 }));
  ASSERT_EQ(lv.size(), 2u);
  EXPECT_EQ(lv[0].twoS, 1);
  EXPECT_EQ(lv[0].count, 2);
  EXPECT_NEAR(lv[0].energy, -15, 1e-12); // J = -10
  EXPECT_EQ(lv[1].twoS, 3);
  EXPECT_NEAR(lv[1].energy, 15, 1e-12);

  const SpinFile ring = read("convention -J\ncentre a 3/2\ncentre b 1\n"
                             "centre c 5/2\ncentre d 1/2\nbond a b J1\n"
                             "bond b c J2\nbond c d J3\nbond d a J1\n");
  for (std::size_t threads : { 1u, 2u, 3u }) {
    const auto r =
      levelsByMBlocks(ring.cluster, { 0, 3, -7, 1.5 }, ThreadBudget(threads));
    double states = 0;
    for (const Multiplet& m : r)
      states += (m.twoS + 1) * m.count;
    EXPECT_EQ(states, 4 * 3 * 6 * 2);
    // The same numbers whatever the thread count.
    if (threads > 1) {
      const auto one =
        levelsByMBlocks(ring.cluster, { 0, 3, -7, 1.5 }, ThreadBudget(1));
      ASSERT_EQ(one.size(), r.size());
      for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(one[i].energy, r[i].energy);
    }
  }
}

// The builder: Kambe's square (sides J1, diagonals J2) commutes and is
// linear, E = -J1 S(S+1) + (J1 - J2)[S13(S13+1) + S24(S24+1)] + const;
// a pair of J's on a chain that share a centre does not commute.
TEST(SpinBuilder, LinearWhereThePartsCommute)
{
  const SpinFile square =
    read("convention -2J\ncentre a 1/2\ncentre b 1/2\ncentre c 1/2\n"
         "centre d 1/2\nbond a b J1\nbond b c J1\nbond c d J1\nbond d a J1\n"
         "bond a c J2\nbond b d J2\n");
  EXPECT_TRUE(jPartsCommute(square));
  const auto states = linearStates(square);
  double total = 0;
  for (const LinearState& s : states)
    total += (s.twoS + 1) * s.count;
  EXPECT_EQ(total, 16);
  // The quintet: S = 2, S13 = S24 = 1: -6 J1 + 4 (J1 - J2) - 3(J1 ... ) as
  // coefficients of the -2J form, -2 sum of S.S: 4 sides at +1/4 and 2
  // diagonals at +1/4 give -2 and -1.
  const LinearState& top = states.back();
  EXPECT_EQ(top.twoS, 4);
  EXPECT_EQ(top.coef[1], -2);
  EXPECT_EQ(top.coef[2], -1);

  const SpinFile chain = read("convention -J\ncentre a 1/2\ncentre b 1\n"
                              "centre c 1/2\nbond a b J1\nbond b c J2\n");
  EXPECT_FALSE(jPartsCommute(chain));
  try {
    buildFitText(chain, "chain.spin");
    ADD_FAILURE() << "built";
  } catch (const SpinFileError& e) {
    EXPECT_NE(std::string(e.what()).find("not linear in the J's"),
              std::string::npos);
  }
}

namespace {

// A cluster whose M blocks are large goes through the total-S basis; its
// levels are the M blocks' levels. A ring of 6 x 3/2 with a second J on
// two opposite bonds (so no symmetry makes the test easy).
TEST(SpinLevels, TotalSPathAgreesWithTheMBlocks)
{
  std::string text = "convention -J\n";
  for (int i = 0; i < 6; ++i)
    text += "centre c" + std::to_string(i) + " 3/2\n";
  for (int i = 0; i < 6; ++i)
    text += "bond c" + std::to_string(i) + " c" + std::to_string((i + 1) % 6) +
            (i % 3 == 0 ? " J2\n" : " J1\n");
  const SpinFile ring = read(text);
  const Coupling k = couplingFor(ring.convention, { 0, -12, 5 });
  const ClusterSolver solver(ring.cluster);
  EXPECT_STREQ(solver.path(), "S blocks");
  const auto s = solver.levels(k);
  const auto m = levelsByMBlocks(ring.cluster, k);
  ASSERT_EQ(s.size(), m.size());
  double states = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s[i].twoS, m[i].twoS);
    EXPECT_EQ(s[i].count, m[i].count);
    EXPECT_NEAR(s[i].energy, m[i].energy, 1e-9 * 60);
    states += s[i].count * (s[i].twoS + 1);
  }
  EXPECT_EQ(states, 4096);
}

// The ring of 8 x 3/2 (65 536 states) is beyond the M blocks' memory but
// within the total-S basis, so a file naming it is taken.
TEST(SpinLevels, LargeRingIsTakenThroughTheTotalSBasis)
{
  std::string text = "convention -2J\n";
  for (int i = 0; i < 8; ++i)
    text += "centre c" + std::to_string(i) + " 3/2\n";
  for (int i = 0; i < 8; ++i)
    text += "bond c" + std::to_string(i) + " c" + std::to_string((i + 1) % 8) +
            " J1\n";
  const SpinFile ring = read(text);
  EXPECT_EQ(sizeRefusal(ring.cluster), "");
}

} // namespace
