#pragma once
#include "leastsquares.h"

namespace kovira {

// The fewest replicates a bootstrap takes: fewer make the 2.5 % and 97.5 %
// percentiles a matter of two or three refits.
constexpr int MinBootstrap = 100;

// Residual bootstrap of a finished run `fit` of `problem` (A. C. Davison
// and D. V. Hinkley, Bootstrap Methods and their Application, 1997,
// section 6.2.3): the residuals of the target at the best point, centred
// and widened by sqrt(n/(n - p)), are drawn with replacement onto the best
// curve, and each of `replicates` such data sets is refitted from the best
// point (one start, the same bounds). Gives each parameter its percentile
// 68.27 % and 95 % intervals (boot68, boot95), the replicates' correlation
// matrix and their values. Replicate k draws from its own generator seeded
// by (seed, k), so the result does not depend on the thread count. A
// replicate whose refit fails is left out and counted. On an interrupt
// throws Interrupted and leaves fit as it was. Throws Failure for fewer than
// MinBootstrap replicates, nothing varied, no degrees of freedom, or fewer
// than half the refits succeeding.
void bootstrapIntervals(const LsqProblem& problem,
                        const LsqOptions& options,
                        int replicates,
                        std::uint64_t seed,
                        LsqResult& fit,
                        const LsqProgress& progress = {},
                        const LsqInterrupt& interrupt = {});

// The q-quantile (q in [0, 1]) of sorted values, interpolated linearly
// between order statistics (Hyndman and Fan's definition 7).
double quantileSorted(const std::vector<double>& sorted, double q);

} // namespace kovira
