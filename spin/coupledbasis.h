#pragma once
#include "base/threadbudget.h"
#include "spincluster.h"

#include <cstdint>
#include <vector>

namespace kovira {

// The isotropic Heisenberg Hamiltonian of a spin cluster in the basis of
// successively coupled spins |s1 s2 (S12) s3 (S123) ... S>, one block per
// total spin S (H commutes with S^2 and does not depend on M, so each block
// is diagonalised once for all its 2S+1 M values). Built once per cluster:
// for every block and every exchange label, the matrix of the sum of
// S_a.S_b over the bonds of that label is kept, so a new Coupling only adds
// the label matrices and diagonalises.
//
// Size: a block of spin S holds the multiplets of that spin, n(M=S) -
// n(M=S+1), far fewer than an M block (8 spins 3/2: 1 505 against 8 092).
// Supported are clusters whose largest block holds at most MaxBlock
// multiplets and whose matrices need at most MaxBytes, e.g. a ring of
// 8 x 3/2 (65 536 states, block 1 505, 108 MB), 10 x 1 (59 049, 2 025),
// 6 x 5/2 (46 656, 609) or 14 x 1/2 (16 384, 1 001); 7 x 5/2 (block 3 150)
// and 9 x 3/2 (5 300) are refused.
class CoupledBasis
{
public:
  static constexpr double MaxBlock = 2500;
  static constexpr double MaxBytes = 1024.0 * 1024 * 1024;
  // Doubled sum of the centre spins beyond which a cluster is refused
  // outright (the intermediate spins are kept in bytes).
  static constexpr int MaxTotalTwoS = 255;

  struct Size
  {
    double states = 0;       // product of 2s+1 over the centres
    double largestBlock = 0; // multiplets in the largest total-S block
    double blocks = 0;       // number of total-S values present
    double bytes = 0;        // memory of the label matrices, chains, work
  };

  // Size of the basis for `c` with `labels` distinct exchange labels in
  // use (memory grows with them), without building anything. Cheap for
  // any cluster; for one beyond MaxTotalTwoS only `states` is filled and
  // the rest is +infinity.
  static Size estimate(const SpinCluster& c, int labels);
  static Size estimate(const SpinCluster& c);

  // Throws std::runtime_error, naming the states, the largest block and
  // the memory, when `c` is beyond what this class supports; also for a
  // malformed cluster (no centres, a negative spin, a bond to itself or to
  // a missing centre, a label outside 1..4).
  static void checkSupported(const SpinCluster& c);

  // Builds the basis and the label matrices, the blocks spread over the
  // budget's threads. Throws as checkSupported.
  explicit CoupledBasis(const SpinCluster& c, const ThreadBudget& budget = {});

  // Every multiplet of H = sum over bonds of coupling[j] S_a.S_b: one entry
  // per eigenvalue of each block, count = 1 (degenerate multiplets of the
  // same spin are separate entries, never merged), energy in K as the
  // eigenvalue itself (not shifted to the ground level), sorted by energy
  // then twoS. The blocks are shared out over the budget's threads in a
  // fixed way; the result is bit-identical for any count. Thread-safe
  // (const). Throws std::runtime_error for a coupling that is not finite or
  // if LAPACK fails, OutOfMemory where a block's work does not fit.
  std::vector<Multiplet> levels(const Coupling& coupling,
                                const ThreadBudget& budget = {}) const;

  // True when the parts of H of the different labels commute pairwise in
  // every block (one label, or Kambe-type topologies), so that every level
  // is linear in the J's. Relative tolerance 1e-10 of the largest element.
  // Costs a few matrix products per block and pair of labels.
  bool labelsCommute() const;

  int blockCount() const { return static_cast<int>(m_blocks.size()); }
  int blockTwoS(int b) const { return m_blocks[static_cast<size_t>(b)].twoS; }
  int blockSize(int b) const { return m_blocks[static_cast<size_t>(b)].n; }
  // The n x n matrix (column major) of the sum of S_a.S_b over the bonds of
  // `label` in block `b`; empty when no bond carries that label.
  const std::vector<double>& labelMatrix(int b, int label) const
  {
    return m_blocks[static_cast<size_t>(b)].mat[static_cast<size_t>(label)];
  }

private:
  struct Block
  {
    int twoS = 0;
    int n = 0;
    std::vector<std::uint8_t> chains; // n x centres doubled spins
    std::vector<std::vector<double>> mat =
      std::vector<std::vector<double>>(5); // per label 1..4, [0] unused
  };
  std::vector<Block> m_blocks;

  std::vector<double> blockEigenvalues(const Block& b,
                                       const Coupling& coupling,
                                       const ThreadBudget& budget) const;
};

} // namespace kovira
