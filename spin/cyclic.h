#pragma once
#include "base/threadbudget.h"
#include "spincluster.h"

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

} // namespace kovira
