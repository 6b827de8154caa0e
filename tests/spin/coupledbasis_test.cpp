#include "base/failure.h"
#include "base/memlimit.h"
#include "base/stoppable.h"
#include "spin/coupledbasis.h"
#include "spin/mblocks.h"

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kovira;

namespace {

SpinCluster cluster(std::vector<int> twoS,
                    std::vector<std::array<int, 3>> bonds) // a, b, label
{
  SpinCluster c;
  for (size_t i = 0; i < twoS.size(); ++i)
    c.centres.push_back(SpinCentre{ "c" + std::to_string(i + 1), twoS[i] });
  for (const auto& b : bonds)
    c.bonds.push_back(SpinBond{ b[0], b[1], b[2] });
  return c;
}

SpinCluster ring(int n, int twoS)
{
  std::vector<std::array<int, 3>> bonds;
  for (int i = 0; i < n; ++i)
    bonds.push_back({ i, (i + 1) % n, 1 });
  return cluster(std::vector<int>(static_cast<size_t>(n), twoS), bonds);
}

// The plain way, as a check: H in the product basis |m_1 ... m_N>, one
// dense block per doubled total M >= 0, S_a.S_b = Sz Sz + (S+ S- + S- S+)/2.
// Returns the sorted eigenvalues of each block.
std::map<int, std::vector<double>> productBasisLevels(const SpinCluster& c,
                                                      const Coupling& k)
{
  const size_t n = c.centres.size();
  std::vector<int> tw(n);
  long dim = 1;
  for (size_t i = 0; i < n; ++i) {
    tw[i] = c.centres[i].twoS;
    dim *= tw[i] + 1;
  }
  // State index -> doubled m of each centre (digit d gives 2m = 2d - 2s).
  auto twoM = [&](long state, size_t i) {
    for (size_t j = 0; j < i; ++j)
      state /= tw[j] + 1;
    return 2 * static_cast<int>(state % (tw[i] + 1)) - tw[i];
  };
  std::map<int, std::vector<long>> byM;
  for (long st = 0; st < dim; ++st) {
    int m = 0;
    for (size_t i = 0; i < n; ++i)
      m += twoM(st, i);
    if (m >= 0)
      byM[m].push_back(st);
  }
  std::map<int, std::vector<double>> out;
  for (const auto& [m, states] : byM) {
    std::map<long, long> index;
    for (size_t i = 0; i < states.size(); ++i)
      index[states[i]] = static_cast<long>(i);
    const long sz = static_cast<long>(states.size());
    Eigen::MatrixXd h = Eigen::MatrixXd::Zero(sz, sz);
    for (long col = 0; col < sz; ++col) {
      const long st = states[static_cast<size_t>(col)];
      for (const SpinBond& b : c.bonds) {
        const double j = k[static_cast<size_t>(b.j)];
        const size_t p = static_cast<size_t>(b.a), q = static_cast<size_t>(b.b);
        const double ma = twoM(st, p) / 2.0, mb = twoM(st, q) / 2.0;
        const double sa = tw[p] / 2.0, sb = tw[q] / 2.0;
        h(col, col) += j * ma * mb;
        long stride[2] = { 1, 1 };
        for (size_t i = 0; i < p; ++i)
          stride[0] *= tw[i] + 1;
        for (size_t i = 0; i < q; ++i)
          stride[1] *= tw[i] + 1;
        // S+_a S-_b and S-_a S+_b, each with half the coupling.
        for (int sgn : { 1, -1 }) {
          const double na = ma + sgn, nb = mb - sgn;
          if (std::abs(na) > sa || std::abs(nb) > sb)
            continue;
          const double amp = std::sqrt(sa * (sa + 1) - ma * na) *
                             std::sqrt(sb * (sb + 1) - mb * nb);
          const long to = st + sgn * stride[0] - sgn * stride[1];
          h(index.at(to), col) += 0.5 * j * amp;
        }
      }
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(h,
                                                      Eigen::EigenvaluesOnly);
    const Eigen::VectorXd v = es.eigenvalues();
    out[m] = std::vector<double>(v.data(), v.data() + v.size());
  }
  return out;
}

struct Case
{
  const char* name;
  SpinCluster c;
  Coupling k;
};

std::vector<Case> clusters()
{
  const Coupling one{ 0, -13.7, 0, 0, 0 };
  const Coupling all{ 0, -13.7, 4.1, 22.9, -2.3 };
  return {
    { "dimer 1/2", cluster({ 1, 1 }, { { 0, 1, 1 } }), one },
    { "dimer 5/2", cluster({ 5, 5 }, { { 0, 1, 1 } }), one },
    { "linear trimer 1/2",
      cluster({ 1, 1, 1 }, { { 0, 1, 1 }, { 1, 2, 1 } }),
      one },
    { "triangle 1, 3/2, 1/2 (three J)",
      cluster({ 2, 3, 1 }, { { 0, 1, 1 }, { 1, 2, 2 }, { 2, 0, 3 } }),
      all },
    { "square with a diagonal",
      cluster(
        { 2, 2, 2, 2 },
        { { 0, 1, 1 }, { 1, 2, 1 }, { 2, 3, 1 }, { 3, 0, 1 }, { 0, 2, 2 } }),
      all },
    { "ring 6 x 1, one J", ring(6, 2), one },
    { "ring 8 x 1/2, bonds written backwards",
      cluster({ 1, 1, 1, 1, 1, 1, 1, 1 },
              { { 1, 0, 1 },
                { 2, 1, 2 },
                { 3, 2, 1 },
                { 4, 3, 2 },
                { 5, 4, 1 },
                { 6, 5, 2 },
                { 7, 6, 1 },
                { 0, 7, 2 } }),
      all },
    { "2 x 5/2 + 4 x 1/2, three J (non-commuting)",
      cluster({ 5, 5, 1, 1, 1, 1 },
              { { 0, 1, 1 },
                { 0, 2, 2 },
                { 0, 3, 2 },
                { 1, 4, 2 },
                { 1, 5, 2 },
                { 2, 4, 3 },
                { 3, 5, 3 } }),
      all },
    { "mixed chain with long bonds, four J",
      cluster({ 2, 1, 3, 1, 2 },
              { { 0, 1, 1 },
                { 1, 2, 2 },
                { 2, 3, 3 },
                { 3, 4, 4 },
                { 0, 4, 2 },
                { 1, 3, 3 },
                { 0, 2, 4 } }),
      all },
    { "spin 0 centre in the middle",
      cluster({ 2, 0, 3 }, { { 0, 2, 1 }, { 0, 1, 2 } }),
      all },
    { "single centre, no bonds", cluster({ 3 }, {}), all },
  };
}

double scaleOf(const std::vector<Multiplet>& levels)
{
  double s = 1;
  for (const Multiplet& m : levels)
    s = std::max(s, std::abs(m.energy));
  return s;
}

} // namespace

// Each M >= 0 block of the product basis holds exactly the multiplets with
// S >= M: the energies and the spins both must agree.
TEST(CoupledBasis, LevelsMatchProductBasis)
{
  for (const Case& cs : clusters()) {
    SCOPED_TRACE(cs.name);
    const std::vector<Multiplet> lv = CoupledBasis(cs.c).levels(cs.k);
    const double tol = 1e-10 * scaleOf(lv);
    for (const auto& [twoM, ref] : productBasisLevels(cs.c, cs.k)) {
      std::vector<double> ours;
      for (const Multiplet& m : lv)
        if (m.twoS >= twoM)
          ours.push_back(m.energy);
      std::sort(ours.begin(), ours.end());
      ASSERT_EQ(ours.size(), ref.size()) << "2M = " << twoM;
      for (size_t i = 0; i < ref.size(); ++i)
        EXPECT_NEAR(ours[i], ref[i], tol) << "2M = " << twoM << " #" << i;
    }
  }
}

TEST(CoupledBasis, LevelsAreCompleteSortedAndSymmetric)
{
  for (const Case& cs : clusters()) {
    SCOPED_TRACE(cs.name);
    const CoupledBasis basis(cs.c);
    const std::vector<Multiplet> lv = basis.levels(cs.k);
    double states = 0;
    for (size_t i = 0; i < lv.size(); ++i) {
      EXPECT_EQ(lv[i].count, 1);
      states += lv[i].twoS + 1;
      if (i > 0) {
        EXPECT_TRUE(
          lv[i - 1].energy < lv[i].energy ||
          (lv[i - 1].energy == lv[i].energy && lv[i - 1].twoS <= lv[i].twoS));
      }
    }
    EXPECT_EQ(states, clusterDimension(cs.c));
    const CoupledBasis::Size z = CoupledBasis::estimate(cs.c);
    int largest = 0;
    for (int b = 0; b < basis.blockCount(); ++b) {
      largest = std::max(largest, basis.blockSize(b));
      const size_t n = static_cast<size_t>(basis.blockSize(b));
      for (int l = 1; l <= 4; ++l) {
        const std::vector<double>& m = basis.labelMatrix(b, l);
        for (size_t r = 0; r < n && !m.empty(); ++r)
          for (size_t q = 0; q < r; ++q)
            ASSERT_NEAR(m[r * n + q], m[q * n + r], 1e-13)
              << "block " << b << " J" << l;
      }
    }
    EXPECT_EQ(largest, z.largestBlock);
    EXPECT_EQ(basis.blockCount(), z.blocks);
  }
}

// Two spins s1, s2 coupled to S: J S1.S2 = J [S(S+1) - s1(s1+1) - s2(s2+1)]/2.
TEST(CoupledBasis, DimerClosedForm)
{
  const CoupledBasis basis(cluster({ 5, 3 }, { { 1, 0, 3 } }));
  const std::vector<Multiplet> lv = basis.levels(Coupling{ 0, 0, 0, 2.5, 0 });
  ASSERT_EQ(lv.size(), 4u); // S = 1..4
  for (const Multiplet& m : lv) {
    const double s = m.twoS / 2.0;
    EXPECT_NEAR(m.energy, 2.5 * (s * (s + 1) - 8.75 - 3.75) / 2, 1e-13);
  }
}

TEST(CoupledBasis, TellsWhetherTheLabelsCommute)
{
  const struct
  {
    const char* name;
    SpinCluster c;
    bool commute;
  } cases[] = {
    { "ring, one J", ring(6, 2), true },
    { "square, both diagonals J2 (Kambe)",
      cluster({ 3, 3, 3, 3 },
              { { 0, 1, 1 },
                { 1, 2, 1 },
                { 2, 3, 1 },
                { 3, 0, 1 },
                { 0, 2, 2 },
                { 1, 3, 2 } }),
      true },
    { "square, one diagonal J2",
      cluster(
        { 2, 2, 2, 2 },
        { { 0, 1, 1 }, { 1, 2, 1 }, { 2, 3, 1 }, { 3, 0, 1 }, { 0, 2, 2 } }),
      true },
    { "chain of three, two J",
      cluster({ 1, 1, 1 }, { { 0, 1, 1 }, { 1, 2, 2 } }),
      false },
    { "2 x 5/2 + 4 x 1/2, three J", clusters()[7].c, false },
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(CoupledBasis(cs.c).labelsCommute(), cs.commute);
  }
}

TEST(CoupledBasis, RefusesACouplingThatIsNotFinite)
{
  const CoupledBasis basis(cluster({ 1, 1 }, { { 0, 1, 2 } }));
  EXPECT_THROW(basis.levels(Coupling{ 0, 0, std::nan(""), 0, 0 }),
               std::runtime_error);
  EXPECT_THROW(basis.levels(Coupling{ 0, 0, 0, 0, HUGE_VAL }),
               std::runtime_error);
}

TEST(CoupledBasis, SameBitsForAnyThreadCount)
{
  const SpinCluster c = cluster({ 2, 2, 2, 2, 2, 2, 2, 2 },
                                { { 0, 1, 1 },
                                  { 1, 2, 2 },
                                  { 2, 3, 1 },
                                  { 3, 4, 2 },
                                  { 4, 5, 1 },
                                  { 5, 6, 2 },
                                  { 6, 7, 1 },
                                  { 7, 0, 2 },
                                  { 0, 4, 3 } });
  const CoupledBasis basis(c);
  const Coupling k{ 0, -10.3, 3.3, 1.7, 0 };
  const std::vector<Multiplet> one = basis.levels(k, ThreadBudget(1));
  for (std::size_t threads : { 2u, 3u, 7u }) {
    const std::vector<Multiplet> many = basis.levels(k, ThreadBudget(threads));
    ASSERT_EQ(many.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(many[i].twoS, one[i].twoS);
      EXPECT_EQ(std::memcmp(&many[i].energy, &one[i].energy, sizeof(double)), 0)
        << threads << " threads, level " << i;
    }
  }
}

TEST(CoupledBasis, SizesOfTheBenchmarkRings)
{
  struct Row
  {
    int n, twoS;
    double states, largest;
  } rows[] = {
    { 12, 1, 4096, 297 },  { 8, 2, 6561, 280 },    { 6, 5, 46656, 609 },
    { 8, 3, 65536, 1505 }, { 10, 2, 59049, 2025 }, { 7, 5, 279936, 3150 },
  };
  for (const Row& r : rows) {
    const CoupledBasis::Size z = CoupledBasis::estimate(ring(r.n, r.twoS));
    EXPECT_EQ(z.states, r.states);
    EXPECT_EQ(z.largestBlock, r.largest);
  }
}

TEST(CoupledBasis, RefusesWithTheReason)
{
  const struct
  {
    const char* name;
    SpinCluster c;
    std::vector<std::string> says;
  } cases[] = {
    { "no centres", SpinCluster{}, { "no centres" } },
    { "bond to itself", cluster({ 1, 1 }, { { 1, 1, 1 } }), { "itself" } },
    { "missing centre", cluster({ 1, 1 }, { { 0, 2, 1 } }), { "exist" } },
    { "label J5", cluster({ 1, 1 }, { { 0, 1, 5 } }), { "J5" } },
    { "negative spin", cluster({ 1, -1 }, {}), { "negative" } },
    { "9 x 3/2",
      ring(9, 3),
      { "too large", "262144 states", "5300 multiplets", "MB" } },
    { "7 x 5/2", ring(7, 5), { "too large", "279936 states", "3150" } },
    { "huge spins",
      cluster({ 200, 200 }, { { 0, 1, 1 } }),
      { "too large", "40401 states" } },
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    CoupledBasis::estimate(cs.c); // must not fail on a malformed cluster
    try {
      CoupledBasis basis(cs.c);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      for (const std::string& s : cs.says)
        EXPECT_NE(std::string(e.what()).find(s), std::string::npos) << e.what();
    }
  }
}

// A block that does not fit in memory, met on any worker thread, reaches
// the caller as a refusal with the numbers (it used to end the program).
TEST(SpinBlocks, WorkerFailuresReachTheCaller)
{
  SpinCluster ring;
  for (int i = 0; i < 8; ++i)
    ring.centres.push_back({ "Ni" + std::to_string(i), 2 });
  for (int i = 0; i < 8; ++i)
    ring.bonds.push_back({ i, (i + 1) % 8, 1 });
  const Coupling k{ 0, 24, 0, 0, 0 };
  {
    const ScopedMemoryCap cap(4.0 * 1024 * 1024); // blocks of 1 107 need 9 MiB
    for (std::size_t threads : { 1u, 2u, 4u }) {
      try {
        levelsByMBlocks(ring, k, ThreadBudget(threads));
        ADD_FAILURE() << "no refusal";
      } catch (const OutOfMemory& e) {
        EXPECT_NE(std::string(e.what()).find("not enough memory for the spin "
                                             "block of 2M = "),
                  std::string::npos)
          << e.what();
      }
    }
  }
  const ScopedMemoryCap tighter(1024.0 * 1024); // below the basis itself
  EXPECT_THROW(CoupledBasis(ring, ThreadBudget(2)), OutOfMemory);
}

// Under a window's stop flag (not set) the large blocks run as stoppable
// tasks on other threads: the levels keep every bit, on both paths.
TEST(SpinBlocks, SameBitsUnderAStopFlag)
{
  std::atomic<bool> stop{ false };
  const Coupling k{ 0, -10.3, 0, 0, 0 };
  const CoupledBasis basis(ring(6, 5)); // largest block 609
  const SpinCluster mRing = ring(7, 2); // largest M block 393
  for (std::size_t threads : { 1u, 2u }) {
    const ThreadBudget plain(threads);
    const ThreadBudget stoppable = plain.withStop(&stop);
    const std::vector<Multiplet> runs[][2] = {
      { basis.levels(k, plain), basis.levels(k, stoppable) },
      { levelsByMBlocks(mRing, k, plain),
        levelsByMBlocks(mRing, k, stoppable) },
    };
    for (const auto& run : runs) {
      ASSERT_EQ(run[0].size(), run[1].size());
      for (size_t i = 0; i < run[0].size(); ++i) {
        EXPECT_EQ(run[0][i].twoS, run[1][i].twoS);
        EXPECT_EQ(
          std::memcmp(&run[0][i].energy, &run[1][i].energy, sizeof(double)), 0)
          << threads << " threads, level " << i;
      }
    }
  }
}

// A stop inside a block's LAPACK call is answered at once; the call runs on
// over its own copy of the matrix after the basis that made it is gone.
TEST(SpinBlocks, AStopInsideABlockLeavesItToEndOnItsOwn)
{
  for (const bool coupled : { true, false }) {
    SCOPED_TRACE(coupled ? "total-spin blocks" : "M blocks");
    std::atomic<bool> stop{ false };
    const ThreadBudget budget = ThreadBudget(1).withStop(&stop);
    const Coupling k{ 0, -7.5, 0, 0, 0 };
    // Largest blocks of 609 (total spin) and 1 107 (M), taken first: each
    // over 20 ms.
    const SpinCluster c = coupled ? ring(6, 5) : ring(8, 2);
    auto basis = coupled ? std::make_unique<CoupledBasis>(c) : nullptr;
    std::thread press([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stop = true;
    });
    EXPECT_THROW(coupled ? basis->levels(k, budget)
                         : levelsByMBlocks(c, k, budget),
                 Interrupted);
    press.join();
    basis.reset();
    joinAbandoned();
    EXPECT_EQ(abandonedRunning(), 0u);
  }
}
