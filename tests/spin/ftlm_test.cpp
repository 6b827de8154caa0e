#include "base/failure.h"
#include "spin/ftlm.h"
#include "spin/levels.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kovira;

namespace {

SpinCluster ring(int N, int twoS)
{
  SpinCluster c;
  for (int i = 0; i < N; ++i)
    c.centres.push_back({ "s" + std::to_string(i), twoS });
  for (int i = 0; i < N; ++i)
    c.bonds.push_back({ i, (i + 1) % N, 1 });
  return c;
}

double exactAverage(const std::vector<Multiplet>& lv, double T)
{
  double e0 = lv.front().energy, num = 0, den = 0;
  for (const Multiplet& m : lv) {
    const double S = 0.5 * m.twoS;
    const double w = (m.twoS + 1) * m.count * std::exp(-(m.energy - e0) / T);
    num += S * (S + 1) * w;
    den += w;
  }
  return num / den;
}

} // namespace

// A ring of 14 x 1/2 (its large sectors go through random vectors) at a
// fixed seed: within 3 standard errors of the exact levels everywhere,
// within 1 % at T >= |J|; the high-temperature end is nearly exact.
TEST(Lanczos, AgreesWithExactWithinItsError)
{
  const SpinCluster c = ring(14, 1);
  const Coupling J{ 0, 20, 0, 0, 0 }; // -2J with J = -10 K
  LanczosOptions o;
  o.R = 20;
  o.K = 60;
  o.seed = 7;
  const LanczosRun run = runLanczos(c, J, o, ThreadBudget(2));
  ASSERT_FALSE(run.random.empty()); // the test needs stochastic sectors
  const auto lv = clusterLevels(c, J);
  for (double T : { 2.0, 5.0, 10.0, 30.0, 100.0, 300.0 }) {
    SCOPED_TRACE(T);
    const LanczosEstimate e = lanczosSpinAverage(run, T);
    const double exact = exactAverage(lv, T);
    EXPECT_GT(e.error, 0);
    EXPECT_LE(std::fabs(e.value - exact), 3 * e.error + 1e-12);
    if (T >= 10) {
      EXPECT_LE(std::fabs(e.value / exact - 1), 0.01);
    }
  }
  // The same bits for another thread count.
  const LanczosRun one = runLanczos(c, J, o, ThreadBudget(1));
  EXPECT_EQ(lanczosText(one), lanczosText(run));
}

// The levels a block takes exactly are its lowest: distinct, at most L,
// none from the top of its spectrum (which converges as fast). At J = 0
// every state is degenerate: the estimate is exact and its error 0.
TEST(Lanczos, TakesTheLowestLevelsExactly)
{
  const SpinCluster c = ring(14, 1);
  LanczosOptions o;
  o.R = 4;
  o.K = 20;
  o.L = 12;
  const LanczosRun run = runLanczos(c, { 0, 20, 0, 0, 0 }, o, ThreadBudget(2));
  int blocks = 0;
  for (const LanczosSample& low : run.exact) {
    double top = -1e300, bottom = 1e300;
    for (const LanczosSample& r : run.random)
      if (r.twoM == low.twoM && r.k == low.k)
        for (double e : r.energy) {
          top = std::max(top, e);
          bottom = std::min(bottom, e);
        }
    if (top < bottom) // a block diagonalised whole
      continue;
    ++blocks;
    SCOPED_TRACE(std::to_string(low.twoM) + " " + std::to_string(low.k));
    EXPECT_LE(low.energy.size(), 12u);
    for (std::size_t j = 0; j < low.energy.size(); ++j) {
      EXPECT_LT(low.energy[j], 0.5 * (top + bottom));
      if (j > 0) {
        EXPECT_GT(low.energy[j], low.energy[j - 1]);
      }
    }
  }
  EXPECT_GT(blocks, 0);

  const LanczosRun free = runLanczos(c, { 0, 0, 0, 0, 0 }, o, ThreadBudget(2));
  for (double T : { 1.0, 300.0 }) {
    const LanczosEstimate e = lanczosSpinAverage(free, T);
    EXPECT_NEAR(e.value, 14 * 0.75, 1e-12);
    EXPECT_EQ(e.error, 0);
  }
}

// With no bytes to spare a run keeps no Krylov vectors (a second pass
// makes them again) and runs each random vector alone; with room it keeps
// them and runs the vectors side by side: the same bits either way.
TEST(Lanczos, ExtrasChangeNoBit)
{
  const SpinCluster c = ring(14, 1);
  const Coupling J{ 0, 20, 0, 0, 0 };
  LanczosOptions o;
  o.R = 5;
  o.K = 20;
  o.L = 12;
  EXPECT_EQ(lanczosText(runLanczos(c, J, o, ThreadBudget(2, 1.0))),
            lanczosText(runLanczos(c, J, o, ThreadBudget(2))));
}

// A stop flag left down changes no bit; raised, it ends the run at the next
// Lanczos step.
TEST(Lanczos, AnswersAStopWithinARun)
{
  const SpinCluster c = ring(14, 1);
  const Coupling J{ 0, 20, 0, 0, 0 };
  LanczosOptions o;
  o.R = 20;
  o.K = 60;
  o.seed = 7;
  std::atomic<bool> stop{ false };
  const ThreadBudget budget = ThreadBudget(2).withStop(&stop);
  EXPECT_EQ(lanczosText(runLanczos(c, J, o, budget)),
            lanczosText(runLanczos(c, J, o, ThreadBudget(2))));
  std::thread press([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
  });
  EXPECT_THROW(runLanczos(c, J, o, budget), Interrupted);
  press.join();
}

// Parts written as text and combined give the single run to the bit.
TEST(Lanczos, PartsCombineToTheSingleRun)
{
  const SpinCluster c = ring(14, 1);
  const Coupling J{ 0, 20, 0, 0, 0 };
  LanczosOptions o;
  o.R = 5;
  o.K = 30;
  const LanczosRun whole = runLanczos(c, J, o, ThreadBudget(2));
  std::vector<LanczosRun> parts;
  for (int i : { 3, 1, 2 })
    parts.push_back(
      readLanczosText(lanczosText(runLanczosPart(c, J, o, i, 3))));
  const LanczosRun sum = combineLanczos(parts);
  EXPECT_EQ(lanczosText(sum), lanczosText(whole));
  // A part of one vector runs it alone; the whole run takes its vectors
  // four and then one at a time: the same bits.
  std::vector<LanczosRun> ones;
  for (int i = 1; i <= o.R; ++i)
    ones.push_back(runLanczosPart(c, J, o, i, o.R));
  EXPECT_EQ(lanczosText(combineLanczos(ones)), lanczosText(whole));
  for (double T : { 3.0, 30.0 }) {
    EXPECT_EQ(lanczosSpinAverage(sum, T).value,
              lanczosSpinAverage(whole, T).value);
    EXPECT_EQ(lanczosSpinAverage(sum, T).error,
              lanczosSpinAverage(whole, T).error);
  }

  // Refusals: a missing part, one given twice, a part of another run.
  auto refused = [](const std::vector<LanczosRun>& p, const char* why) {
    try {
      combineLanczos(p);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  };
  refused({ parts[0], parts[1] }, "missing");
  refused({ parts[0], parts[1], parts[2], parts[1] }, "twice");
  const LanczosRun other =
    runLanczosPart(c, { 0, 21, 0, 0, 0 }, o, 2, 3, ThreadBudget(1));
  refused({ parts[0], other, parts[2] }, "different");
}

TEST(Lanczos, RefusesBadInput)
{
  const SpinCluster c = ring(6, 1);
  const Coupling J{ 0, 1, 0, 0, 0 };
  for (auto [R, K] : { std::pair{ 0, 10 }, std::pair{ 5, 0 } }) {
    LanczosOptions o;
    o.R = R;
    o.K = K;
    EXPECT_THROW(runLanczos(c, J, o), std::invalid_argument);
  }
  LanczosOptions o;
  o.R = 4;
  EXPECT_THROW(runLanczosPart(c, J, o, 0, 2), std::invalid_argument);
  EXPECT_THROW(runLanczosPart(c, J, o, 3, 2), std::invalid_argument);
  EXPECT_THROW(runLanczosPart(c, J, o, 1, 5), std::invalid_argument);
  EXPECT_THROW(readLanczosText("kovira-lanczos 1\nrun x\n"),
               std::invalid_argument);
}

namespace {

// The lines of a part file, and its random samples: (line of the sample
// header, its vector, its number of value lines).
struct PartLines
{
  std::vector<std::string> lines;
  struct Sample
  {
    std::size_t at;
    int vector, count;
  };
  std::vector<Sample> random;

  explicit PartLines(const std::string& text)
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      int twoM = 0, vector = 0, count = 0;
      if (std::sscanf(
            lines[i].c_str(), "sample %d %d %d", &twoM, &vector, &count) == 3 &&
          vector >= 0)
        random.push_back({ i, vector, count });
    }
  }
  // The text without lines [from, to), with `extra` before "end".
  std::string text(std::size_t from = 0,
                   std::size_t to = 0,
                   const std::vector<std::string>& extra = {}) const
  {
    std::string t;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == "end")
        for (const std::string& e : extra)
          t += e + "\n";
      if (i < from || i >= to)
        t += lines[i] + "\n";
    }
    return t;
  }
  std::vector<std::string> sampleLines(const Sample& s) const
  {
    return { lines.begin() + static_cast<std::ptrdiff_t>(s.at),
             lines.begin() + static_cast<std::ptrdiff_t>(s.at + 1 + s.count) };
  }
};

} // namespace

// A part file altered after it was written is refused with the fault: its
// counts size what is allocated, and a sample given twice or missing would
// count a block twice or as empty.
TEST(Lanczos, RefusesAnAlteredPart)
{
  const SpinCluster c = ring(14, 1);
  const Coupling J{ 0, 20, 0, 0, 0 };
  LanczosOptions o;
  o.R = 3;
  o.K = 10;
  o.L = 2;
  const PartLines part(lanczosText(runLanczosPart(c, J, o, 1, 1)));
  ASSERT_NO_THROW(readLanczosText(part.text()));
  ASSERT_GE(part.random.size(), 6u);
  const PartLines::Sample& first = part.random.front();
  const PartLines::Sample& last = part.random.back();
  ASSERT_EQ(last.vector, 2);
  auto replaced = [&](std::size_t line, const std::string& by) {
    PartLines p = part;
    p.lines[line] = by;
    return p.text();
  };
  const std::string run = part.lines[1];
  const std::string hugeR = run.substr(0, run.find(" R 3 ")) +
                            " R 2000000000 " +
                            run.substr(run.find(" R 3 ") + 5);
  struct Case
  {
    std::string text, why;
  };
  const Case cases[] = {
    { replaced(1, hugeR), "not a whole number from 1 to 100000" },
    { part.text(0, 0, part.sampleLines(first)), "given twice" },
    { part.text(last.at, last.at + 1 + last.count),
      "random vector 2 has not the same blocks" },
    { replaced(first.at + 1, "zz"), "bad number" },
    { replaced(first.at + 1, "0x1p+0"), "bad number" },
    { replaced(first.at + 1, "0x1p+0 0x1p+0 junk"), "bad number" },
  };
  for (const Case& k : cases) {
    try {
      readLanczosText(k.text);
      ADD_FAILURE() << "accepted: " << k.why;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(k.why), std::string::npos)
        << e.what();
    }
  }

  // Parts of one vector each, one of them short of a block: each reads,
  // together they are refused.
  o.R = 2;
  const LanczosRun p1 = runLanczosPart(c, J, o, 1, 2);
  const PartLines p2(lanczosText(runLanczosPart(c, J, o, 2, 2)));
  const PartLines::Sample& s = p2.random.back();
  const LanczosRun shortPart =
    readLanczosText(p2.text(s.at, s.at + 1 + s.count));
  EXPECT_THROW(
    {
      try {
        combineLanczos({ p1, shortPart });
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("different blocks"),
                  std::string::npos)
          << e.what();
        throw;
      }
    },
    std::invalid_argument);
}

// Outside rings a sector's lowest states count exactly only where their
// Lanczos run converged them: an open chain (no rotation) with runs too
// short to converge them (6 steps) stays within its error of the exact
// levels; counted unconverged they put it 31 se off at 2 K, with a tiny
// se. (3 steps are too few for any random vector too: no error estimate
// sees that.)
TEST(Lanczos, CountsOnlyConvergedLowestStates)
{
  SpinCluster c = ring(14, 1);
  c.bonds.pop_back(); // an open chain
  const Coupling J{ 0, 20, 0, 0, 0 };
  const auto lv = clusterLevels(c, J);
  for (int K : { 6, 60 }) {
    LanczosOptions o;
    o.R = 20;
    o.K = K;
    o.L = 4;
    const LanczosRun run = runLanczos(c, J, o, ThreadBudget(2));
    ASSERT_FALSE(run.random.empty());
    for (double T : { 2.0, 5.0, 10.0, 30.0 }) {
      SCOPED_TRACE(std::to_string(K) + " steps, " + std::to_string(T) + " K");
      const LanczosEstimate e = lanczosSpinAverage(run, T);
      const double exact = exactAverage(lv, T);
      EXPECT_LE(std::fabs(e.value - exact), 3 * e.error + 1e-9 * exact);
    }
  }
}

// One vector holding nearly all of Z (its lowest Ritz value far below the
// others', no level taken exactly): the jackknife still has the others'
// sums, and a finite error.
TEST(Lanczos, JackknifeKeepsTheSmallSums)
{
  LanczosRun run;
  run.options.R = 3;
  run.first = 0;
  run.last = 3;
  for (int v = 0; v < 3; ++v) {
    LanczosSample s;
    s.twoM = 2;
    s.vector = v;
    s.energy = { v == 0 ? 0.0 : 100.0 };
    s.weight = { 1.0 };
    run.random.push_back(s);
  }
  const LanczosEstimate e = lanczosSpinAverage(run, 1.0);
  EXPECT_DOUBLE_EQ(e.value, 3.0); // every sample at M = 1: <S(S+1)> = 3
  EXPECT_TRUE(std::isfinite(e.error)) << e.error;
}
