#pragma once
#include "leastsquares.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kovira {

// A least-squares run as JSON (the report and the "lsq" object of a dump):
//   data, model        the files (or what is known of them)
//   target             "X", "1/X" or "XT";  weights  "none" | "relative" |
//                      "sigma" | "interval"
//   window             {Tmin, Tmax} in K;  n points in it, p parameters,
//                      dof (n less the parameters not at a bound)
//   parameters         [{name, start, value, sigma (null when none; scaled
//                        by the reduced chi2), sigma_unscaled (weights by
//                        sigma only), sigma_text ("0.0041", "at bound",
//                        "n/a", "undetermined"), t68, t95 ([lo, hi]: value
//                        -+ Student's t sigma, null when none), lower,
//                        upper (null when open), at_bound, and when run
//                        profile68, profile95, boot68, boot95: [lo, hi],
//                        null for an open side}]
//   covariance         {ok, why}
//   correlation        p x p matrix in the order of parameters (null where
//                      unknown);  strong_correlations [{a, b, rho}] with
//                      |rho| > 0.95
//   ssr, reduced_chi2, aic, aicc, bic   (null when undefined)
//   mh                 a joint fit with M(H) rows only: {n, weight, only,
//                      ssr_chi, ssr_mh}, ssr = ssr_chi + weight ssr_mh
//   evaluations (all starts), iterations (best start), wall_time_s, stop,
//   interrupted
//   starts, seed, starts_run (fewer after an interrupt), failed_starts
//   minima             [{ssr, count, parameters {name: value}}], best first
//   warnings           [sentences]: parameters the data do not separate,
//                      sigmas conditional on a bound, a default bound hit
//   profile_limits     {ssr68, ssr95}: the SSR limits of the profile
//                      intervals (only when a profile ran)
//   bootstrap          {replicates, failed, correlation (p x p)} (only when
//                      a bootstrap ran)
nlohmann::ordered_json lsqJson(const LsqResult& r);

// The run back from lsqJson's object, so that lsqJson gives the same object
// again (null numbers read as NaN, open bounds as infinite). Throws Failure
// naming what is missing or of the wrong type.
LsqResult lsqFromJson(const nlohmann::ordered_json& j);

// The same as a plain-text table for a person to read.
std::string lsqText(const LsqResult& r);

// The report for a file name: JSON for a ".json" name, text otherwise.
std::string lsqReport(const LsqResult& r, const std::string& fileName);

} // namespace kovira
