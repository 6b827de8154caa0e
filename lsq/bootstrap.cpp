/*
 * Runs a residual bootstrap on a finished least-squares fit and supplies the interpolated quantile
 * used for its intervals. The best-point curve is expressed in the fit's target quantity, and its
 * residuals are centred, widened and standardised. Each replicate redraws those residuals onto the
 * curve, converts back to chi and 1/chi with setPoint, and refits in parallel. Successful refits
 * are collected in replicate order and turned into per-parameter percentile intervals and a
 * correlation matrix. fit is written only after every check has passed.
 */
#include "bootstrap.h"

#include "base/failure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

namespace kovira {

namespace {

// SplitMix64 (S. Vigna): a well-mixed seed for replicate k from (seed, k).
std::uint64_t mix(std::uint64_t x)
{
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The observed quantity of the target at point i, and the model's.
double observed(const LsqProblem& pr, std::size_t i)
{
  // Gives the target's quantity straight from the data: 1/chi for InvChi, T chi for ChiT, chi
  // otherwise. ofChi gives the same quantity from a model chi, so residuals compare like with
  // like.
  switch (pr.target) {
    case Measure::InvChi:
      return pr.r[i];
    case Measure::ChiT:
      return pr.T[i] * pr.xo[i];
    default:
      return pr.xo[i];
  }
}

double ofChi(Measure target, double T, double chi)
{
  switch (target) {
    case Measure::InvChi:
      return 1 / chi;
    case Measure::ChiT:
      return T * chi;
    default:
      return chi;
  }
}

// Point i of a replicate: the quantity q of the target back to chi and
// 1/chi.
void setPoint(LsqProblem& pr, std::size_t i, double q)
{
  // Inverse of ofChi. Both xo and r are rewritten so the refit sees a consistent point whichever
  // of them its target reads.
  const double chi = pr.target == Measure::InvChi ? 1 / q
                     : pr.target == Measure::ChiT ? q / pr.T[i]
                                                  : q;
  pr.xo[i] = chi;
  pr.r[i] = 1 / chi;
}

std::vector<std::vector<double>> correlationOf(
  const std::vector<std::vector<double>>& samples,
  std::size_t p)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> mean(p, 0.0);
  for (const auto& s : samples)
    for (std::size_t a = 0; a < p; ++a)
      mean[a] += s[a] / static_cast<double>(samples.size());
  std::vector<std::vector<double>> cov(p, std::vector<double>(p, 0.0));
  for (const auto& s : samples)
    for (std::size_t a = 0; a < p; ++a)
      for (std::size_t b = 0; b < p; ++b)
        cov[a][b] += (s[a] - mean[a]) * (s[b] - mean[b]);
  // Entries start as NaN and stay so for any parameter whose replicate values have no spread. The
  // mean divides by the sample count but cov does not; rho is unaffected because those factors
  // cancel.
  std::vector<std::vector<double>> rho(p, std::vector<double>(p, nan));
  for (std::size_t a = 0; a < p; ++a)
    for (std::size_t b = 0; b < p; ++b)
      if (cov[a][a] > 0 && cov[b][b] > 0)
        rho[a][b] = cov[a][b] / std::sqrt(cov[a][a] * cov[b][b]);
  return rho;
}

} // namespace

double quantileSorted(const std::vector<double>& sorted, double q)
{
  if (sorted.empty())
    return std::numeric_limits<double>::quiet_NaN();
  // Example: five values and q = 0.975 give h = 3.9, lo = 3 and hi = 4, so the result is sorted[3]
  // + 0.9 (sorted[4] - sorted[3]). q = 1 lands on the last value because hi is clamped.
  const double h = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(h));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

void bootstrapIntervals(const LsqProblem& problem,
                        const LsqOptions& options,
                        int replicates,
                        std::uint64_t seed,
                        LsqResult& fit,
                        const LsqProgress& progress,
                        const LsqInterrupt& interrupt)
{
  if (replicates < MinBootstrap)
    throw Failure("bootstrap needs at least " + std::to_string(MinBootstrap) +
                  " replicates");
  if (fit.params.empty())
    throw Failure("bootstrap: no parameter to vary");
  // It draws chi residuals onto the chi curve; M(H) rows would need a pool
  // of their own.
  if (!problem.mhH.empty())
    throw Failure("bootstrap resamples chi data only: run it without mh=");
  const std::size_t n = problem.T.size();
  const std::size_t p = fit.params.size();
  if (n <= p)
    throw Failure(
      "bootstrap: as many parameters as points, no degrees of freedom");
  if (!problem.model)
    throw Failure("no fitting function loaded");

  ParamValues best = problem.values;
  for (const LsqParam& lp : fit.params)
    best[at(lp.which)] = lp.value;
  std::vector<double> chi(n);
  problem.model->evaluate(
    best, problem.T.data(), n, chi.data(), nullptr, nullptr, options.budget);
  // The residuals in the target's own quantity (relative ones as fractions
  // of the observed value), centred and widened for the p fitted
  // parameters. Weighted ones are resampled standardised (times the root
  // of their weight) and put back on each point's own scale, so that a
  // point's error stays its own.
  std::vector<double> model(n), resid(n), scale(n, 1.0);
  if (problem.weights.size() == n)
    for (std::size_t i = 0; i < n; ++i)
      scale[i] = std::sqrt(problem.weights[i]);
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    model[i] = ofChi(problem.target, problem.T[i], chi[i]);
    const double obs = observed(problem, i);
    resid[i] =
      scale[i] * (options.relative ? (obs - model[i]) / obs : obs - model[i]);
    mean += resid[i] / static_cast<double>(n);
  }
  // Example: n = 20 and p = 4 widen by sqrt(20/16), about 1.118. n > p was checked above, so the
  // quotient is finite.
  const double widen =
    std::sqrt(static_cast<double>(n) / static_cast<double>(n - p));
  for (double& e : resid)
    e = (e - mean) * widen;

  std::atomic<bool> stop{ false };
  std::atomic<long> evaluations{ 0 };
  std::atomic<int> done{ 0 };
  const auto total = static_cast<std::size_t>(replicates);
  std::vector<std::vector<double>> values(total);
  std::vector<char> ok(total, 0);
  if (interrupt && interrupt())
    stop = true;
  parallelForPolled(
    total,
    options.budget,
    [&](std::size_t b, std::size_t e, const ThreadBudget& share) {
      for (std::size_t k = b; k < e && !stop; ++k) {
        std::mt19937_64 rng(mix(seed ^ mix(k)));
        LsqProblem pr = problem;
        pr.values = best;
        for (std::size_t i = 0; i < n; ++i) {
          // A standardised residual drawn from a random point is divided by this point's scale, so
          // with weights it takes the size of an error at this point's weight. In relative mode,
          // model/(1 - ej) makes (obs - model)/obs equal ej exactly.
          const double ej = resid[rng() % n] / scale[i];
          setPoint(
            pr, i, options.relative ? model[i] / (1 - ej) : model[i] + ej);
        }
        // Fresh options with a single start. Each replicate starts at the best point through
        // pr.values, and each refit runs on this chunk's share of the budget.
        LsqOptions o;
        o.starts = 1;
        o.relative = options.relative;
        o.budget = share;
        try {
          const LsqResult r =
            leastSquares(pr, o, {}, [&stop] { return stop.load(); });
          evaluations += r.evaluations;
          if (!r.interrupted) {
            for (const LsqParam& lp : r.params)
              values[k].push_back(lp.value);
            ok[k] = 1;
          }
        } catch (const Interrupted&) {
          stop = true;
        } catch (const Failure&) {
          // A replicate the model cannot fit is left out, and counted.
        }
        ++done;
      }
    },
    [&] {
      if (!stop && interrupt && interrupt())
        stop = true;
      if (progress)
        progress(done, replicates, evaluations);
    },
    30);
  if (stop)
    throw Interrupted();

  std::vector<std::vector<double>> samples;
  for (std::size_t k = 0; k < total; ++k)
    if (ok[k])
      samples.push_back(values[k]);
  const int failed = replicates - static_cast<int>(samples.size());
  // Example: with 200 replicates, 100 successes pass (200 < 200 is false) while 99 fail the check.
  if (2 * samples.size() < total)
    throw Failure("bootstrap: " + std::to_string(failed) + " of " +
                  std::to_string(replicates) + " refits failed");
  for (std::size_t j = 0; j < p; ++j) {
    std::vector<double> v;
    v.reserve(samples.size());
    for (const auto& s : samples)
      v.push_back(s[j]);
    std::sort(v.begin(), v.end());
    fit.params[j].boot68 =
      LsqInterval{ quantileSorted(v, 0.158655), quantileSorted(v, 0.841345) };
    fit.params[j].boot95 =
      LsqInterval{ quantileSorted(v, 0.025), quantileSorted(v, 0.975) };
  }
  fit.bootstrap = replicates;
  fit.bootFailed = failed;
  fit.bootCorrelation = correlationOf(samples, p);
  // Samples stay in replicate order, so with the same seed they do not depend on the thread count.
  // confidenceBand later evaluates them as curves.
  fit.bootSamples = std::move(samples);
  fit.evaluations += evaluations;
}

} // namespace kovira
