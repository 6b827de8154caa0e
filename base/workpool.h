#pragma once
#include <cstddef>
#include <functional>

namespace kovira {

// Runs body(begin, end) over [0, n) split into contiguous parts, one per
// worker, on a pool of threads started once for the run (one per core,
// the caller's thread included). Returns when every part is done. Which
// part runs on which thread does not change any part's result.
// The body must not throw: an exception leaving it ends the program
// (std::terminate), since the other parts may still be using what it
// captured. Not re-entrant: a call made while another runs (from inside a
// body, or from a second thread) runs its whole range on its own thread.
void parallelFor(std::size_t n,
                 const std::function<void(std::size_t, std::size_t)>& body);

// Number of threads parallelFor uses (1 = all on the caller's thread).
std::size_t workerCount();

// Limits parallelFor to `threads` threads (tests; 0 = one per core).
void setWorkerLimit(std::size_t threads);

} // namespace kovira
