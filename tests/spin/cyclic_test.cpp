#include "spin/cyclic.h"
#include "spin/levels.h"
#include "spin/mblocks.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace kovira;

namespace {

// N centres of spin twoS/2 around a ring, nearest neighbours J1 and, when
// asked, next-nearest J2.
SpinCluster ring(int N, int twoS, bool second = false)
{
  SpinCluster c;
  for (int i = 0; i < N; ++i)
    c.centres.push_back({ "s" + std::to_string(i), twoS });
  for (int i = 0; i < N; ++i) {
    c.bonds.push_back({ i, (i + 1) % N, 1 });
    if (second)
      c.bonds.push_back({ i, (i + 2) % N, 2 });
  }
  return c;
}

// Levels of different spin may coincide (rings have such degeneracies):
// their order then rests on the last bits, so each side is compared by
// spin, then energy.
void expectSameLevels(std::vector<Multiplet> a, std::vector<Multiplet> b)
{
  auto bySpin = [](const Multiplet& x, const Multiplet& y) {
    return x.twoS != y.twoS ? x.twoS < y.twoS : x.energy < y.energy;
  };
  std::sort(a.begin(), a.end(), bySpin);
  std::sort(b.begin(), b.end(), bySpin);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].twoS, b[i].twoS) << i;
    EXPECT_EQ(a[i].count, b[i].count) << i;
    EXPECT_NEAR(a[i].energy, b[i].energy, 1e-9 * (1 + std::fabs(b[i].energy)))
      << i;
  }
}

} // namespace

// Split by k the levels are those of the M blocks: even and odd rings,
// half-integer and integer spins, a second label, a ring with a
// degenerate ground level (the triangle).
TEST(CyclicBlocks, SplitLevelsEqualUnsplit)
{
  struct Case
  {
    int N, twoS;
    bool second;
    Coupling J;
  };
  for (const Case& t : { Case{ 6, 1, false, { 0, 20, 0, 0, 0 } },
                         Case{ 6, 3, false, { 0, 10, 0, 0, 0 } },
                         Case{ 8, 1, true, { 0, 20, -3, 0, 0 } },
                         Case{ 8, 2, false, { 0, -7, 0, 0, 0 } },
                         Case{ 3, 3, false, { 0, 4, 0, 0, 0 } },
                         Case{ 7, 2, true, { 0, 5, 2.5, 0, 0 } } }) {
    SCOPED_TRACE(std::to_string(t.N) + " x " + std::to_string(t.twoS) + "/2");
    const SpinCluster c = ring(t.N, t.twoS, t.second);
    ASSERT_TRUE(isCyclic(c));
    const auto split = levelsByCyclicBlocks(c, t.J, ThreadBudget(2));
    expectSameLevels(split, levelsByMBlocks(c, t.J));
    // The same numbers for any thread count.
    const auto one = levelsByCyclicBlocks(c, t.J, ThreadBudget(1));
    ASSERT_EQ(one.size(), split.size());
    for (std::size_t i = 0; i < one.size(); ++i)
      EXPECT_EQ(one[i].energy, split[i].energy);
  }
}

TEST(CyclicBlocks, DetectsOnlyRotationInvariantClusters)
{
  EXPECT_TRUE(isCyclic(ring(5, 1, true)));
  EXPECT_EQ(cyclicText(ring(9, 3)), "ring of 9, blocks by M and k");
  SpinCluster chain = ring(6, 1);
  chain.bonds.pop_back(); // an open chain
  EXPECT_FALSE(isCyclic(chain));
  SpinCluster mixed = ring(6, 1);
  mixed.centres[2].twoS = 3;
  EXPECT_FALSE(isCyclic(mixed));
  SpinCluster alternating = ring(6, 1);
  for (std::size_t i = 0; i < alternating.bonds.size(); i += 2)
    alternating.bonds[i].j = 2;
  EXPECT_FALSE(isCyclic(alternating)); // i -> i+2 only
  EXPECT_FALSE(isCyclic(ring(2, 1)));
  EXPECT_EQ(cyclicText(chain), "");
}

// The ring of 9 x 3/2 is beyond the M blocks and the total-S basis; its
// (M, k) blocks hold about a ninth of the largest M block.
TEST(CyclicBlocks, RingOfNineThreeHalvesIsTakenExactly)
{
  const SpinCluster c = ring(9, 3);
  EXPECT_EQ(cyclicLargestBlock(c), 3364); // of 30 276 at M = 1/2
  EXPECT_TRUE(cyclicFits(c));
  EXPECT_EQ(sizeRefusal(c), "");
  EXPECT_EQ(sizeRefusal(ring(10, 5)).empty(), false);
}
