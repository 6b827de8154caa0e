#pragma once
#include "model/evaluator.h"
#include "model/measure.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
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
  std::array<BoundSpec, ParamSlots> bounds{};
  int starts = 1;         // the fields' values, then Latin-hypercube starts
  std::uint64_t seed = 1; // of the quasi-random starts
  bool relative = false;  // residuals relative to the observed value
};

struct LsqParam
{
  Param which = Param::G;
  std::string name; // the model's name of a named slot; "" for the form's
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
// on the caller's thread between polls of the interrupt.
using LsqProgress = std::function<void(int done, int total, long evals)>;
// Polled on the caller's thread while a run goes: true stops it, and the
// best point so far is taken.
using LsqInterrupt = std::function<bool()>;

// A least-squares problem as numbers, read from the window by the command.
struct LsqProblem
{
  std::shared_ptr<const Evaluator> model;
  Measure target = Measure::None;
  // The points inside the temperature window: T in K, the observed chi in
  // emu/mol, and r = 1/chi as a single, widened (the 1/chi residual).
  std::vector<double> T, xo, r;
  double tmin = 0, tmax = 0; // the window, K
  ParamValues values{};      // every parameter's value at the start
  std::vector<Param> vary;   // in Param order, no repeats
  std::array<BoundSpec, ParamSlots> bounds{};
};

// How a run goes.
struct LsqOptions
{
  int starts = 1;         // the start values, then Latin-hypercube starts
  std::uint64_t seed = 1; // of the quasi-random starts
  bool relative = false;  // residuals relative to the observed value
  // The threads and memory the run may use, all starts together: the
  // starts share it, and each spreads its own work over its share only.
  ThreadBudget budget;
};

// Minimises the sum of squared residuals of the target over the problem's
// points (chi: xo - xc; 1/chi: r - 1/xc; chi*T: T (xo - xc); relative: each
// divided by its observed value), untruncated, by bounded Levenberg-
// Marquardt from options.starts starts spread over the budget's threads. Reads
// no global state and writes nothing but the result; sigma from (J'J)^-1 SSR/(n
// - p). Throws Failure for: no target, nothing to vary, starts below 1, bounds
// with lo > hi, fewer points than parameters, a measured 0 where it
// divides, and a model that cannot be evaluated at any start.
LsqResult leastSquares(const LsqProblem& problem,
                       const LsqOptions& options,
                       const LsqProgress& progress = {},
                       const LsqInterrupt& interrupt = {});

// The parameter named "J1".."J4", "g", "theta", "alpha", "TIP".
bool paramByName(const std::string& name, Param& out);

// The parameter's name: the form's, or the model's for a named slot.
std::string nameOf(const LsqParam& p);

// sigma to two significant digits, as the esd fields show it.
std::string sigmaText(double sigma);

// v rounded to `digits` significant digits.
double sigDigits(double v, int digits);

} // namespace kovira
