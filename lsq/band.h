#pragma once
#include "leastsquares.h"

#include <vector>

namespace kovira {

// The 68.27 % and 95 % confidence band of the model curve chi(T) (emu/mol)
// at each temperature, lower and upper edge.
struct CurveBand
{
  std::vector<double> lo68, hi68, lo95, hi95;
  bool bootstrap = false; // from the bootstrap's replicates (else delta)
};

// The most bootstrap replicates a band evaluates: every k-th one beyond,
// so that a slow model's band costs at most this many evaluations.
constexpr std::size_t MaxBandReplicates = 400;

// The band of fit's curve at T. With bootstrap replicates in fit, the
// percentiles of the replicates' curves; otherwise the delta method:
// chi(T) +- t((1 + L)/2; n - p) sqrt(g' C g), g the gradient of chi in the
// free parameters and C their covariance (sigma and correlation of the
// fit). `values` holds every parameter at the fit's best point. Throws
// Failure where there is no covariance, no degrees of freedom or the model
// cannot be evaluated.
CurveBand confidenceBand(const Evaluator& model,
                         const ParamValues& values,
                         const LsqResult& fit,
                         const std::vector<double>& T,
                         const ThreadBudget& budget);

} // namespace kovira
