#pragma once
#include "base/threadbudget.h"
#include "spincluster.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kovira {

// Cyclic symmetry of a ring-like cluster. A cluster is cyclic when it has
// at least three centres, all of the same spin, and its bonds are carried
// onto bonds of the same label by the rotation i -> i+1 (mod N) of the
// centres in the order the file names them: a ring typed around, with
// nearest and further-neighbour labels. The rotation commutes with H and
// with total M, so H splits into (M, k) blocks, k = 0..N-1 the rotation's
// eigenvalue e^(2 pi i k / N): blocks about N times smaller than the M
// blocks. Blocks k and N-k are complex conjugates (H is real), so only
// k = 0..N/2 are diagonalised.
bool isCyclic(const SpinCluster& c);

// "ring of N, blocks by M and k" when cyclic, "" otherwise: what levels
// and the window state as the symmetry used.
std::string cyclicText(const SpinCluster& c);

// States in the largest (M, k) block of a cyclic cluster (counted, not
// built); 0 when the cluster is not cyclic.
double cyclicLargestBlock(const SpinCluster& c);

// Bytes the (M, k) path needs at most on `threads` workers: the largest
// block as a complex matrix, twice, per worker.
double cyclicBytes(const SpinCluster& c, int threads);

// The multiplets of H = sum over bonds of coupling[j] S_a.S_b of a cyclic
// cluster from its (M, k) blocks with M >= 0: within each k the multiplets
// of spin S are the eigenvalues of block M = S that block M = S + 1 lacks.
// Degenerate levels merged (tolerance as the M-block path), sorted by
// energy then spin. Blocks spread over the budget's threads, one block per
// thread, so the result does not depend on the thread count. Throws
// std::invalid_argument for a cluster that is not cyclic, OutOfMemory
// where a block does not fit.
std::vector<Multiplet> levelsByCyclicBlocks(const SpinCluster& c,
                                            const Coupling& coupling,
                                            const ThreadBudget& budget = {});

// One M sector of a cyclic cluster (digit sum K, a digit being s - m of a
// centre) as rotation orbits, and H on it: per representative its diagonal
// and the ladder moves of H to other orbits, with the rotation steps that
// bring the target back to its representative. The orbit state of k is
// |r, k> = p^(-1/2) sum_j w^(-kj) T^j |r> (w = e^(2 pi i / N), p the
// period), which exists when k p is a multiple of N; the element of H
// from |c, k> to |r, k> is the sum of amp e^(2 pi i k steps / N) over the
// moves of c to r. One table serves every k of the sector.
struct RingSector
{
  int N = 0, twoS = 0, K = 0;
  std::vector<std::uint64_t> reps; // ascending configuration codes
  std::vector<std::uint8_t> period;
  std::vector<double> diag;
  std::vector<std::uint32_t> start; // moves of rep i: [start[i], start[i+1])
  std::vector<std::uint32_t> target;
  // Each move's kind: its amplitude (the ladder amplitude times
  // sqrt(p_from / p_to)) and rotation steps. A ring has few kinds (Fe10:
  // at most about 160 in a sector), so a block turns each into one
  // coefficient, amplitude times phase, and the inner loop takes one
  // product per move instead of two.
  std::vector<std::uint32_t> kind;
  std::vector<double> kindAmp;
  std::vector<std::uint8_t> kindSteps;

  bool admits(std::size_t rep, int k) const
  {
    return (k * period[rep]) % N == 0;
  }
  // States of block (K, k).
  std::size_t size(int k) const;
};

// The sector of digit sum K of a cyclic cluster. Throws
// std::invalid_argument for a cluster that is not cyclic.
RingSector ringSector(const SpinCluster& c, const Coupling& coupling, int K);

// Bytes ringSector(c, ., K) holds for the largest sector (an estimate from
// the orbit count, good to a few per cent).
double ringSectorBytes(const SpinCluster& c);

} // namespace kovira
