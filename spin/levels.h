#pragma once
#include "base/threadbudget.h"
#include "spincluster.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kovira {

// The largest spin of a centre (as twice the spin) and the most centres a
// file may name; the dimension check below is what normally stops a file.
constexpr int MaxTwoSpin = 15;
constexpr std::size_t MaxCentres = 32;

// Memory the diagonaliser may use for one cluster.
constexpr double MaxDiagBytes = 768.0 * 1024 * 1024;

// "" when the cluster can be diagonalised within MaxDiagBytes, otherwise
// why not: its dimension and the memory it would need.
std::string sizeRefusal(const SpinCluster& c);

// Exact levels of one cluster at any coupling, by the fastest path for it:
// the total-S (spin-coupled) basis where it is supported and smaller than
// the total-M blocks, which it builds once here, or the M blocks. Thread-safe.
// Building and levels() take a thread budget (default: one thread); the
// result does not depend on it.
class ClusterSolver
{
public:
  // Throws OutOfMemory when the total-S basis does not fit in the memory
  // the process has left.
  explicit ClusterSolver(const SpinCluster& c, const ThreadBudget& budget = {});
  ~ClusterSolver();
  ClusterSolver(const ClusterSolver&) = delete;
  ClusterSolver& operator=(const ClusterSolver&) = delete;

  // The multiplets of H = sum over bonds of coupling[j] S_a.S_b, energies
  // in K as they come (not shifted), degenerate ones of the same spin
  // merged, sorted by energy then spin. Throws OutOfMemory where the
  // work does not fit.
  std::vector<Multiplet> levels(const Coupling& coupling,
                                const ThreadBudget& budget = {}) const;
  // Bytes one levels() call takes on one thread beyond what is built:
  // what a caller running several at once divides its allowance by.
  double workBytes() const;
  // "M blocks", "S blocks" or "M and k blocks": the path taken.
  const char* path() const;

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// ClusterSolver(c, budget).levels(coupling, budget).
std::vector<Multiplet> clusterLevels(const SpinCluster& c,
                                     const Coupling& coupling,
                                     const ThreadBudget& budget = {});

// Whether ClusterSolver takes the total-S basis for `c`: within its limits
// and with blocks smaller than the largest block of equal M.
bool coupledFits(const SpinCluster& c);

// Whether the (M, k) blocks of a ring (see cyclic.h) fit the memory of
// the diagonaliser; ClusterSolver takes them where neither the M blocks
// nor the total-S basis fit.
bool cyclicFits(const SpinCluster& c);
// Whether ClusterSolver takes those (M, k) blocks for `c`.
bool takesCyclicBlocks(const SpinCluster& c);

// Merges levels of the same spin whose energies differ by at most tol,
// adding their counts; sorts by energy, then spin.
std::vector<Multiplet> mergeLevels(std::vector<Multiplet> levels, double tol);

} // namespace kovira
