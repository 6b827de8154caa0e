#include "levels.h"

#include "coupledbasis.h"
#include "cyclic.h"
#include "mblocks.h"
#include "symeigen.h"

#include "base/memlimit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kovira {

namespace {

// Small M blocks are exact to the last bit and cheap already; the coupled
// basis pays off where they grow.
constexpr double SmallMBlock = 256;

} // namespace

bool coupledFits(const SpinCluster& c)
{
  const CoupledBasis::Size z = CoupledBasis::estimate(c);
  if (!(z.largestBlock <= CoupledBasis::MaxBlock) ||
      !(z.bytes <= CoupledBasis::MaxBytes))
    return false;
  std::vector<double> m = mBlockSizes(c);
  const double largestM = m.empty() ? 0 : *std::max_element(m.begin(), m.end());
  return largestM > SmallMBlock && z.largestBlock < largestM;
}

bool cyclicFits(const SpinCluster& c)
{
  return isCyclic(c) && cyclicBytes(c, 1) <= MaxDiagBytes;
}

bool takesCyclicBlocks(const SpinCluster& c)
{
  return mBlockBytes(c, 1) > MaxDiagBytes && !coupledFits(c) && cyclicFits(c);
}

std::string sizeRefusal(const SpinCluster& c)
{
  const double bytes = mBlockBytes(c, 1);
  if (bytes <= MaxDiagBytes || coupledFits(c) || cyclicFits(c))
    return "";
  std::vector<double> s = mBlockSizes(c);
  const double largest = *std::max_element(s.begin(), s.end());
  const char* unit[] = { "MiB", "GiB", "TiB" };
  double amount = bytes / (1024.0 * 1024.0);
  int u = 0;
  while (u < 2 && amount >= 1024) {
    amount /= 1024;
    ++u;
  }
  char buf[256];
  std::snprintf(buf,
                sizeof buf,
                "the cluster is too large: %.6g states, its largest block "
                "of equal M has %.6g, and diagonalising it would need "
                "%.3g %s (at most %.0f MiB)",
                clusterDimension(c),
                largest,
                amount,
                unit[u],
                MaxDiagBytes / (1024.0 * 1024.0));
  return buf;
}

struct ClusterSolver::Impl
{
  SpinCluster cluster;
  std::unique_ptr<CoupledBasis> coupled; // the total-S path, when it fits
  // The (M, k) blocks of a ring, taken only where neither path above fits.
  bool cyclic = false;
};

ClusterSolver::ClusterSolver(const SpinCluster& c, const ThreadBudget& budget)
  : m_impl(std::make_unique<Impl>())
{
  holdBlasToOneThread(); // before any thread of ours starts
  m_impl->cluster = c;
  m_impl->cyclic = takesCyclicBlocks(c);
  if (coupledFits(c)) {
    try {
      m_impl->coupled =
        guardMemory("the total-spin basis of the cluster",
                    CoupledBasis::estimate(c).bytes,
                    [&] { return std::make_unique<CoupledBasis>(c, budget); });
    } catch (const OutOfMemory&) {
      throw; // the M blocks would need more still
    } catch (const std::runtime_error&) {
      m_impl->coupled.reset(); // the M blocks serve it
    }
  }
}

ClusterSolver::~ClusterSolver() = default;

std::vector<Multiplet> ClusterSolver::levels(const Coupling& coupling,
                                             const ThreadBudget& budget) const
{
  if (m_impl->cyclic)
    return levelsByCyclicBlocks(m_impl->cluster, coupling, budget);
  if (!m_impl->coupled)
    return levelsByMBlocks(m_impl->cluster, coupling, budget);
  std::vector<Multiplet> out = m_impl->coupled->levels(coupling, budget);
  // Degenerate multiplets of one spin become one level, with the same
  // tolerance as the M-block path.
  double scale = 0;
  for (const Multiplet& m : out)
    scale = std::max(scale, std::fabs(m.energy));
  return mergeLevels(std::move(out), 1e-9 * scale);
}

double ClusterSolver::workBytes() const
{
  if (m_impl->cyclic)
    return cyclicBytes(m_impl->cluster, 1);
  if (!m_impl->coupled)
    return mBlockBytes(m_impl->cluster, 1);
  double largest = 0;
  for (int b = 0; b < m_impl->coupled->blockCount(); ++b)
    largest = std::max<double>(largest, m_impl->coupled->blockSize(b));
  return 8 * largest * largest; // the block's matrix, summed over labels
}

const char* ClusterSolver::path() const
{
  if (m_impl->cyclic)
    return "M and k blocks";
  return m_impl->coupled ? "S blocks" : "M blocks";
}

std::vector<Multiplet> clusterLevels(const SpinCluster& c,
                                     const Coupling& coupling,
                                     const ThreadBudget& budget)
{
  return ClusterSolver(c, budget).levels(coupling, budget);
}

std::vector<Multiplet> mergeLevels(std::vector<Multiplet> levels, double tol)
{
  std::sort(
    levels.begin(), levels.end(), [](const Multiplet& x, const Multiplet& y) {
      return x.twoS != y.twoS ? x.twoS < y.twoS : x.energy < y.energy;
    });
  std::vector<Multiplet> out;
  for (const Multiplet& m : levels) {
    // Chains of near levels merge into the first; tol is far below any
    // physical splitting.
    if (!out.empty() && out.back().twoS == m.twoS &&
        m.energy - out.back().energy <= tol)
      out.back().count += m.count;
    else
      out.push_back(m);
  }
  std::stable_sort(
    out.begin(), out.end(), [](const Multiplet& x, const Multiplet& y) {
      return x.energy != y.energy ? x.energy < y.energy : x.twoS < y.twoS;
    });
  return out;
}

} // namespace kovira
