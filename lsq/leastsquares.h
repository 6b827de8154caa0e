#pragma once
#include "model/evaluator.h"
#include "model/measure.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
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
  std::uint64_t seed = 1; // of the quasi-random starts and the bootstrap
  bool relative = false;  // residuals relative to the observed value
  // How each point's squared residual is weighted: "none", "sigma" (1/sigma^2
  // of the target, from the data's errors) or "interval" (its share of the
  // temperature span). Exclusive with relative.
  std::string weights = "none";
  // A model solved by Lanczos adds its variance to each point's: weights
  // 1/(sigma_data^2 + sigma_model^2) of the target, the model's standard
  // errors taken at the start values. Unweighted, sigma_data is one figure
  // for every point, the root mean square residual at the start. Goes with
  // weights none or sigma.
  bool lanczos = false;
  // Starts when the script or window did not give a number: chosen by the
  // model's cost (autoStarts). An explicit count, 1 included, is kept.
  bool autoStarts = false;
  bool profile = false; // profile-likelihood intervals after the fit
  int bootstrap = 0;    // bootstrap replicates after the fit (0: none)
  // A joint fit with the session's M(H) data (mh=W): each squared deviation
  // of M times this weight beside the chi target's. None: chi alone.
  // mhOnly (mh=only): the M(H) rows alone, weight 1.
  std::optional<double> mhWeight;
  bool mhOnly = false;
};

// A confidence interval [lo, hi]; an open side is infinite.
struct LsqInterval
{
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
};

struct LsqParam
{
  Param which = Param::G;
  std::string name; // the model's name of a named slot; "" for the form's
  double start = 0; // the field's value when the run began
  double value = 0; // the best value
  double lo = 0, hi = 0;
  bool atBound = false;
  // sigma from (J'WJ)^-1 scaled by the reduced chi2 (what the literature
  // quotes); NaN: none. Unscaled: from the errors alone, NaN when the run
  // was not weighted by sigma.
  double sigma = std::numeric_limits<double>::quiet_NaN();
  double sigmaUnscaled = std::numeric_limits<double>::quiet_NaN();
  // "0.0041", "at bound", "n/a" or "undetermined" (|rho| > 0.999 with
  // another parameter: a linear sigma means nothing there).
  std::string sigmaText;
  // value -+ t(dof) sigma: Student's t, so small n widen it; NaN when no
  // sigma.
  double ci68lo = std::numeric_limits<double>::quiet_NaN();
  double ci68hi = std::numeric_limits<double>::quiet_NaN();
  double ci95lo = std::numeric_limits<double>::quiet_NaN();
  double ci95hi = std::numeric_limits<double>::quiet_NaN();
  // Profile-likelihood and bootstrap percentile intervals, when run.
  std::optional<LsqInterval> profile68, profile95, boot68, boot95;
  // The profile: (v, SSR with this parameter at v, the others refitted),
  // ascending in v; what the window draws.
  std::vector<std::array<double, 2>> profileCurve;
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
  // "none", "sigma" or "interval"; "lanczos" or "sigma+lanczos" with the
  // model's Lanczos variance added.
  std::string weights = "none";
  double tmin = 0, tmax = 0; // the temperature window
  int n = 0;                 // points in the window
  int dof = 0;               // n less the parameters not at a bound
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
  // What a referee should be told: parameters the data do not separate,
  // sigmas conditional on a parameter at a bound, a parameter stopped on
  // a default bound. Plain sentences.
  std::vector<std::string> warnings;
  // The SSR limits of the 68.27 % and 95 % profile intervals (NaN: none).
  double profileLimit68 = std::numeric_limits<double>::quiet_NaN();
  double profileLimit95 = std::numeric_limits<double>::quiet_NaN();
  // The bootstrap: replicates asked for (0: none run), refits that failed,
  // and the correlation matrix of the replicates' parameters.
  int bootstrap = 0;
  int bootFailed = 0;
  std::vector<std::vector<double>> bootCorrelation;
  // Each successful replicate's parameters (in the order of params): the
  // band of the curve. Kept in memory only.
  std::vector<std::vector<double>> bootSamples;
  // A joint fit with M(H) rows (nMh of them, counted in n and dof): their
  // weight W, and the parts ssr = ssrChi + W ssrMh (ssrMh unweighted).
  // mhOnly: the M(H) rows alone (no chi point). nMh 0: chi alone, the
  // other fields unused.
  int nMh = 0;
  double mhWeight = std::numeric_limits<double>::quiet_NaN();
  bool mhOnly = false;
  double ssrChi = std::numeric_limits<double>::quiet_NaN();
  double ssrMh = std::numeric_limits<double>::quiet_NaN();
};

// Correlations above this in size make the sigmas of both meaningless.
constexpr double UndeterminedCorrelation = 0.999;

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
  // One weight per point, multiplying its squared residual (SSR, Jacobian
  // and covariance alike); empty: every weight 1. weighting names them
  // ("none", "sigma": 1/sigma^2 of the target, "interval").
  std::vector<double> weights;
  std::string weighting = "none";
  // M(H) rows fitted beside chi: H in Oe, T in K, the observed M in mu_B
  // per formula unit, each squared deviation from the model's powder M
  // (Evaluator::magnetisation, default grid) times mhWeight. Empty: chi
  // alone. mhOnly: no chi point is used (T, xo and r empty).
  std::vector<double> mhH, mhT, mhM;
  double mhWeight = 1;
  bool mhOnly = false;
};

// How a run goes.
struct LsqOptions
{
  int starts = 1;         // the start values, then Latin-hypercube starts
  std::uint64_t seed = 1; // of the quasi-random starts
  bool relative = false;  // residuals relative to the observed value
  // Quasi-random starts span at least +-1000 K for an open J (the default
  // starts); else +-100 K, as an explicit count always had.
  bool wideStarts = false;
  // The threads and memory the run may use, all starts together: the
  // starts share it, and each spreads its own work over its share only.
  ThreadBudget budget;
};

// Minimises the weighted sum of squared residuals of the target over the
// problem's points (chi: xo - xc; 1/chi: r - 1/xc; chi*T: T (xo - xc);
// relative: each divided by its observed value; each squared residual times
// its weight), untruncated, plus mhWeight times the squared deviations of
// the M(H) rows (their derivatives by central differences), by bounded
// Levenberg-Marquardt from options.starts starts spread over the budget's
// threads. Reads no global state and writes nothing but the result; sigma from
// (J'WJ)^-1 SSR/dof over the parameters not at a bound, dof = n less those.
// Throws Failure for: no target, nothing to vary, starts below 1, bounds with
// lo > hi, fewer points than parameters, a measured 0 where it divides, weights
// not one per point or not positive, M(H) rows with a model that gives no M or
// a weight that is not a finite number >= 0, a model that cannot be evaluated
// at any start, and an interrupt before any point was evaluated. The interrupt
// is polled by each iteration and, through the budget's stop flag, by the model
// between its diagonalisations and blocks.
LsqResult leastSquares(const LsqProblem& problem,
                       const LsqOptions& options,
                       const LsqProgress& progress = {},
                       const LsqInterrupt& interrupt = {});

// Weights 1/sigma^2 of the problem's target from the errors of chi at its
// points (sigma of chi*T = T sigma, of 1/chi = sigma/chi^2). Throws Failure
// for a count that does not match, or a sigma that is not positive.
std::vector<double> sigmaWeights(const LsqProblem& problem,
                                 const std::vector<double>& sigmaChi);

// Each point's share of the temperature span, times the count of points
// (so that they add up to n): dense low-T data do not outweigh the rest.
// Points at one temperature share its interval.
std::vector<double> intervalWeights(const std::vector<double>& T);

// The starts a run takes when none are given: as many as a fixed budget
// of work allows by the model's cost per evaluation (many for a cheap
// model, 1 for a large cluster), from 1 to 64. Depends on the model and
// the counts only, so a script runs the same starts on every machine.
// mhFields: the distinct fields of a joint fit's M(H) rows (each a powder
// average).
int autoStartCount(const Evaluator& model,
                   std::size_t points,
                   int varied,
                   std::size_t mhFields = 0);

// The q quantile of Student's t with dof degrees of freedom (dof >= 1).
double studentT(double q, int dof);
// Typical size of a parameter: step tests, start ranges, and the first
// step of a profile where no sigma is known.
double paramScale(Param q);

// The parameter named "J1".."J4", "g", "theta", "alpha", "TIP".
bool paramByName(const std::string& name, Param& out);

// The parameter's name: the form's, or the model's for a named slot.
std::string nameOf(const LsqParam& p);

// sigma to two significant digits, as the esd fields show it.
std::string sigmaText(double sigma);

// v rounded to `digits` significant digits.
double sigDigits(double v, int digits);

} // namespace kovira
