#pragma once
#include "base/threadbudget.h"
#include "spincluster.h"

#include <vector>

namespace kovira {

// Sizes of the total-M blocks of the cluster's product basis with M >= 0:
// entry i is the block of 2M = twoMmin + 2i (twoMmin is 0 or 1).
std::vector<double> mBlockSizes(const SpinCluster& c);

// Bytes the M-block diagonaliser needs at most: the largest block held
// twice (the matrix and the solver's copy) on each worker thread.
double mBlockBytes(const SpinCluster& c, int threads);

// The multiplets of H = sum over bonds of coupling[j] S_a.S_b by exact
// diagonalisation of each total-M block with M >= 0 (eigenvalues only).
// Multiplets of spin S are the eigenvalues of block M = S that block
// M = S + 1 does not hold; levels within 1e-10 of the spectrum's scale are
// one level. Sorted by energy, then spin. Blocks are spread over the
// budget's threads, as many at once as its bytes (and MaxDiagBytes) hold;
// each block is one thread's work, so the result does not depend on the
// thread count. A block that does not fit in memory throws OutOfMemory,
// from whichever thread met it.
std::vector<Multiplet> levelsByMBlocks(const SpinCluster& c,
                                       const Coupling& coupling,
                                       const ThreadBudget& budget = {});

} // namespace kovira
