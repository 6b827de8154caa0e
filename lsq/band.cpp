/*
 * Turns a finished fit into a pointwise confidence band of the model curve, with lower and upper
 * edges at 68.27 % and 95 % for every requested temperature. When the fit carries bootstrap
 * replicate vectors, confidenceBand re-evaluates the model on a thinned set of them and reads
 * percentiles with quantileSorted. Otherwise it evaluates the curve once, with derivatives in the
 * parameters that have a finite sigma, and scales the propagated standard error by Student t
 * quantiles.
 */
#include "band.h"

#include "base/failure.h"
#include "bootstrap.h"
#include "distributions.h"

#include <algorithm>
#include <cmath>

namespace kovira {

namespace {

CurveBand fromReplicates(const Evaluator& model,
                         const ParamValues& values,
                         const LsqResult& fit,
                         const std::vector<double>& T,
                         const ThreadBudget& budget)
{
  const std::size_t n = T.size();
  // Ceiling division keeps the curves at or below MaxBandReplicates: 1000 samples give every = 3
  // and k = 0, 3, ..., 999, which is 334 curves. bootSamples must not be empty, which the caller
  // checks; with every = 0, k would never advance.
  const std::size_t every =
    (fit.bootSamples.size() + MaxBandReplicates - 1) / MaxBandReplicates;
  std::vector<std::vector<double>> curves;
  for (std::size_t k = 0; k < fit.bootSamples.size(); k += every) {
    ParamValues p = values;
    // Replicate values are stored in fit.params order. Parameters that were not fitted keep their
    // best-point value from values.
    for (std::size_t j = 0; j < fit.params.size(); ++j)
      p[at(fit.params[j].which)] = fit.bootSamples[k][j];
    std::vector<double> chi(n);
    std::vector<std::optional<EvalFailure>> errors(n);
    model.evaluate(p, T.data(), n, chi.data(), errors.data(), nullptr, budget);
    curves.push_back(std::move(chi));
  }
  CurveBand b;
  b.bootstrap = true;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> v;
    for (const auto& c : curves)
      if (std::isfinite(c[i]))
        v.push_back(c[i]);
    std::sort(v.begin(), v.end());
    b.lo68.push_back(quantileSorted(v, 0.158655));
    b.hi68.push_back(quantileSorted(v, 0.841345));
    b.lo95.push_back(quantileSorted(v, 0.025));
    b.hi95.push_back(quantileSorted(v, 0.975));
  }
  return b;
}

} // namespace

CurveBand confidenceBand(const Evaluator& model,
                         const ParamValues& values,
                         const LsqResult& fit,
                         const std::vector<double>& T,
                         const ThreadBudget& budget)
{
  if (!fit.bootSamples.empty())
    return fromReplicates(model, values, fit, T, budget);
  const int dof = fit.n - static_cast<int>(fit.params.size());
  if (dof <= 0)
    throw Failure("no band: as many parameters as points");
  if (!fit.covarianceOk)
    throw Failure("no band: " + fit.covarianceWhy);
  const std::size_t n = T.size();
  std::vector<double> chi(n);
  std::array<std::vector<double>, ParamCount> d;
  std::array<std::vector<double>, MaxNamed> dn;
  Derivatives derivs{ {}, &d, &dn };
  // Parameters at a bound have no sigma: the band is conditional on them.
  std::vector<std::size_t> free;
  for (std::size_t j = 0; j < fit.params.size(); ++j)
    if (std::isfinite(fit.params[j].sigma)) {
      free.push_back(j);
      derivs.want[at(fit.params[j].which)] = true;
      derivs.row(at(fit.params[j].which)).assign(n, 0.0);
    }
  std::vector<std::optional<EvalFailure>> errors(n);
  model.evaluate(
    values, T.data(), n, chi.data(), errors.data(), &derivs, budget);
  const double t68 = studentTQuantile((1 + 0.6827) / 2, dof);
  const double t95 = studentTQuantile(0.975, dof);
  CurveBand b;
  for (std::size_t i = 0; i < n; ++i) {
    double var = 0;
    for (std::size_t a : free)
      for (std::size_t c : free) {
        const LsqParam& pa = fit.params[a];
        const LsqParam& pc = fit.params[c];
        const double rho = a == c ? 1.0 : fit.correlation[a][c];
        var += derivs.row(at(pa.which))[i] * derivs.row(at(pc.which))[i] * rho *
               pa.sigma * pc.sigma;
      }
    // Clamped at zero because rounding can make the quadratic form slightly negative when the
    // parameters are strongly correlated.
    const double s = std::sqrt(std::max(var, 0.0));
    b.lo68.push_back(chi[i] - t68 * s);
    b.hi68.push_back(chi[i] + t68 * s);
    b.lo95.push_back(chi[i] - t95 * s);
    b.hi95.push_back(chi[i] + t95 * s);
  }
  return b;
}

} // namespace kovira
