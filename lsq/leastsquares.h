#pragma once
#include "chimodel.h"
#include "core/controls.h"
#include "core/merit.h"
#include "core/runstate.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kovira {

// A parameter's bounds: the default (g in [1.5, 3], alpha in [0, 1], theta
// below the lowest temperature of the window, J and TIP free), none, or a
// range of the user's.
struct BoundSpec
{
  enum class Mode
  {
    Default,
    None,
    Range
  };
  Mode mode = Mode::Default;
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
};

// The most starts a run takes: each is a whole minimisation, and the
// minima of more would not be told apart any better.
constexpr int MaxStarts = 10000;

// What a least-squares run varies and how.
struct LsqSetup
{
  std::vector<Param> params; // empty: the ticked ones (TIP by Check3)
  std::array<BoundSpec, ParamCount> bounds{};
  int starts = 1;         // the fields' values, then Latin-hypercube starts
  std::uint64_t seed = 1; // of the quasi-random starts
  bool relative = false;  // residuals relative to the observed value
};

struct LsqParam
{
  Param which = Param::G;
  double start = 0; // the field's value when the run began
  double value = 0; // the best value
  double lo = 0, hi = 0;
  bool atBound = false;
  double sigma = std::numeric_limits<double>::quiet_NaN(); // NaN: none
  std::string sigmaText; // "0.0041", "at bound" or "n/a"
};

// One distinct minimum reached by the starts.
struct LsqMinimum
{
  double ssr = 0;
  std::vector<double> values; // in the order of LsqResult::params
  int count = 0;              // starts that reached it
};

// Everything a run found; reports are written from it.
struct LsqResult
{
  std::string data, model; // the files (or what is known of them)
  Measure target = Measure::None;
  bool relative = false;
  double tmin = 0, tmax = 0; // the temperature window
  int n = 0;                 // points in the window
  std::vector<LsqParam> params;
  bool covarianceOk = false;
  std::string covarianceWhy;                    // why not, when not
  std::vector<std::vector<double>> correlation; // NaN where unknown
  double ssr = 0;
  double reducedChi2 = 0, aic = 0, aicc = 0, bic = 0; // NaN: undefined
  long evaluations = 0; // model evaluations over the window, all starts
  int iterations = 0;   // of the best start
  double seconds = 0;
  std::string stop; // stop reason of the best start
  bool interrupted = false;
  int starts = 1;
  std::uint64_t seed = 1;
  int startsRun = 0; // fewer than starts after an interrupt
  int failedStarts = 0;
  std::vector<LsqMinimum> minima; // best first
};

// Correlations above this in size are flagged.
constexpr double StrongCorrelation = 0.95;

// Progress of a run: starts finished of all, evaluations so far. Called
// on the caller's thread between polls of Interrupt.
using LsqProgress = std::function<void(int done, int total, long evals)>;

// The Least squares command: minimises the sum of squared residuals of
// the selected target over the points inside Tmin..Tmax (chi: xo - xc;
// 1/chi: r - 1/xc with r = 1/xo as a single; chi*T: T (xo - xc); with
// setup.relative each divided by its observed value), untruncated, by
// bounded Levenberg-Marquardt from setup.starts starts spread over the
// cores. Parameter values come from the fields (J from J1value..J4value).
// Interrupt is polled while it runs; then the best point so far is taken.
// Writes the best values into the parameter fields, sigma from
// (J'J)^-1 SSR/(n - p) into sigmag/sigmaJ1..4 of varied parameters ("at
// bound", "n/a") and a summary into remark.
// Throws Failure, with nothing changed, for: no data, no model, no target,
// nothing to vary, a parameter the model does not have, bounds with
// lo > hi, fewer points in the window than parameters, a measured 0 where
// it divides, and a model that cannot be evaluated at any start.
LsqResult leastSquares(RunState& rs,
                       Controls& ui,
                       const LsqSetup& setup,
                       const LsqProgress& progress = {});

// The field that holds a parameter's value, and its tick box (TIP: Check3).
Ctl valueField(Param q);
Ctl tickBox(Param q);

// The parameter named "J1".."J4", "g", "theta", "alpha", "TIP".
bool paramByName(const std::string& name, Param& out);

} // namespace kovira
