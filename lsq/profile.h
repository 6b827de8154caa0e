#pragma once
#include "leastsquares.h"

namespace kovira {

// The SSR below which a value of one parameter lies inside the profile
// interval at `level` (0.6827, 0.95): SSR_min (1 + F(level; 1, n - p) /
// (n - p)). NaN without degrees of freedom.
double profileLimit(double ssrMin, int n, int p, double level);

// Profile-likelihood intervals of every varied parameter of a finished run
// `fit` of `problem`: the 68.27 % and 95 % sets { v : SSR_p(v) <= limit },
// SSR_p(v) the least SSR with that parameter held at v and the others
// refitted within their bounds (from the neighbouring point's values). Each
// side walks out from the best value in steps sized by sigma (or the
// parameter's scale) until the profile passes the 95 % limit, then pins
// each crossing by regula falsi; a side that reaches its bound, or runs
// a million scales out, below a limit is open. The sides run in parallel
// over options.budget. Fills profile68, profile95, profileCurve and the
// limits in fit; on an interrupt throws Interrupted and leaves fit as it
// was. Throws Failure for nothing varied or no degrees of freedom.
void profileIntervals(const LsqProblem& problem,
                      const LsqOptions& options,
                      LsqResult& fit,
                      const LsqProgress& progress = {},
                      const LsqInterrupt& interrupt = {});

} // namespace kovira
