#include "leastsquares.h"

#include "distributions.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "levmar.h"
#include "spin/levels.h"
#include "starts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace kovira {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Typical size of each parameter: step tests, the width of a start range
// and the tolerance that makes two minima one.
constexpr double Scale[ParamCount] = { 1, 1, 1, 1, 0.01, 0.1, 0.001, 1e-5 };
// A named parameter is a g, a D or E in K, or an angle: one step size
// between those of g and of J.
double scaleOf(Param q)
{
  return at(q) < ParamCount ? Scale[at(q)] : 0.1;
}

// The residual vector of one target over the window, for the varied
// parameters; safe to call from several threads at once.
class Problem
{
public:
  Problem(const Evaluator& model,
          const LsqProblem& pts,
          Measure target,
          bool relative,
          const ParamValues& base,
          const std::vector<Param>& vary,
          const ThreadBudget& budget)
    : m_model(model)
    , m_pts(pts)
    , m_target(target)
    , m_relative(relative)
    , m_base(base)
    , m_vary(vary)
    , m_budget(budget)
  {
    for (Param q : vary)
      m_want[at(q)] = true;
  }

  ParamValues values(const VectorXd& x) const
  {
    ParamValues p = m_base;
    for (std::size_t j = 0; j < m_vary.size(); ++j)
      p[at(m_vary[j])] = x(static_cast<Eigen::Index>(j));
    return p;
  }

  // Throws Failure where the model cannot be evaluated.
  void eval(const VectorXd& x, VectorXd& res, MatrixXd* J) const
  {
    const std::size_t n = m_pts.T.size();
    std::vector<double> chi(n);
    std::array<std::vector<double>, ParamCount> d;
    std::array<std::vector<double>, MaxNamed> dn;
    Derivatives derivs{ m_want, &d, &dn };
    if (J)
      for (Param q : m_vary)
        derivs.row(at(q)).assign(n, 0.0);
    m_model.evaluate(values(x),
                     m_pts.T.data(),
                     n,
                     chi.data(),
                     nullptr,
                     J ? &derivs : nullptr,
                     m_budget);
    m_evaluations.fetch_add(1, std::memory_order_relaxed);
    // W = 0: the M(H) rows are reported, not fitted.
    const std::size_t nm = m_pts.mhWeight > 0 ? m_pts.mhH.size() : 0;
    const auto ni = static_cast<Eigen::Index>(n + nm);
    res.resize(ni);
    if (J)
      J->resize(ni, static_cast<Eigen::Index>(m_vary.size()));
    for (std::size_t i = 0; i < n; ++i) {
      const double T = m_pts.T[i], xo = m_pts.xo[i], xc = chi[i];
      double ri = 0, factor = 0; // residual, d residual / d chi
      switch (m_target) {
        case Measure::Chi:
          ri = xo - xc;
          factor = -1;
          break;
        case Measure::InvChi:
          if (xc == 0)
            throw Failure("model susceptibility is 0 at T = " + numtext(T) +
                          " K");
          ri = m_pts.r[i] - 1 / xc;
          factor = 1 / (xc * xc);
          break;
        case Measure::ChiT:
          ri = T * (xo - xc);
          factor = -T;
          break;
        case Measure::None:
          break;
      }
      if (m_relative) {
        const double obs = m_target == Measure::InvChi ? m_pts.r[i]
                           : m_target == Measure::ChiT ? T * xo
                                                       : xo;
        ri /= obs;
        factor /= obs;
      }
      if (!m_pts.weights.empty()) {
        // w r^2 = (sqrt(w) r)^2: the weight goes into the residual and its
        // derivative alike.
        const double root = std::sqrt(m_pts.weights[i]);
        ri *= root;
        factor *= root;
      }
      if (!std::isfinite(ri))
        throw Failure("the deviation from the model is not a finite number "
                      "at T = " +
                      numtext(T) + " K");
      const auto ii = static_cast<Eigen::Index>(i);
      res(ii) = ri;
      if (J)
        for (std::size_t j = 0; j < m_vary.size(); ++j)
          (*J)(ii, static_cast<Eigen::Index>(j)) =
            factor * derivs.row(at(m_vary[j]))[i];
    }
    if (nm > 0)
      magnetisationRows(x, res, J);
    if (J && !J->allFinite())
      throw Failure("the derivatives of the model are not finite");
  }

  // The model's M at the M(H) rows.
  std::vector<double> magnetisation(const ParamValues& p) const
  {
    std::vector<double> M(m_pts.mhH.size());
    m_model.magnetisation(
      p, m_pts.mhH.data(), m_pts.mhT.data(), M.size(), M.data(), m_budget);
    return M;
  }

  long evaluations() const { return m_evaluations.load(); }

private:
  // Rows n.. of the residuals: sqrt(W) (M_obs - M_calc); the Jacobian by
  // central differences, as the model's own chi derivatives are taken (the
  // powder average has no analytic derivative).
  void magnetisationRows(const VectorXd& x, VectorXd& res, MatrixXd* J) const
  {
    const std::size_t n = m_pts.T.size(), nm = m_pts.mhH.size();
    const double root = std::sqrt(m_pts.mhWeight);
    const ParamValues p = values(x);
    const std::vector<double> M = magnetisation(p);
    for (std::size_t i = 0; i < nm; ++i) {
      const double ri = root * (m_pts.mhM[i] - M[i]);
      if (!std::isfinite(ri))
        throw Failure("the deviation from the model is not a finite number "
                      "at H = " +
                      numtext(m_pts.mhH[i]) +
                      " Oe, T = " + numtext(m_pts.mhT[i]) + " K");
      res(static_cast<Eigen::Index>(n + i)) = ri;
    }
    if (!J)
      return;
    for (std::size_t j = 0; j < m_vary.size(); ++j) {
      const std::size_t k = at(m_vary[j]);
      const double h = 1e-6 * std::max(1.0, std::fabs(p[k]));
      ParamValues up = p, down = p;
      up[k] += h;
      down[k] -= h;
      const std::vector<double> mu = magnetisation(up),
                                md = magnetisation(down);
      for (std::size_t i = 0; i < nm; ++i)
        (*J)(static_cast<Eigen::Index>(n + i), static_cast<Eigen::Index>(j)) =
          -root * (mu[i] - md[i]) / (up[k] - down[k]);
    }
  }

  const Evaluator& m_model;
  const LsqProblem& m_pts;
  Measure m_target;
  bool m_relative;
  ParamValues m_base;
  std::vector<Param> m_vary;
  std::array<bool, ParamSlots> m_want{};
  ThreadBudget m_budget; // each start's share
  mutable std::atomic<long> m_evaluations{ 0 };
};

struct StartOutcome
{
  bool ran = false; // an interrupt leaves the later starts unrun
  bool ok = false;
  std::string error;
  LmResult lm;
};

std::pair<double, double> defaultBounds(Param q, double tlow)
{
  switch (q) {
    case Param::G:
      return { 1.5, 3.0 };
    case Param::Alpha:
      return { 0.0, 1.0 };
    case Param::Theta:
      // Strictly below the lowest temperature, so T - theta stays positive.
      return { -Inf, tlow - std::max(0.01 * std::fabs(tlow), 1e-3) };
    default:
      return { -Inf, Inf };
  }
}

// Where quasi-random starts are drawn: the bounds, or around the start
// where a side is open (+-3|start|, at least +-100 K for J and theta).
std::pair<double, double> startRange(Param q,
                                     double x0,
                                     double lo,
                                     double hi,
                                     bool wide)
{
  if (std::isfinite(lo) && std::isfinite(hi))
    return { lo, hi };
  double w = 3 * std::fabs(x0);
  switch (q) {
    case Param::Tip:
      w = std::max(w, 1e-3);
      break;
    case Param::G:
    case Param::Alpha:
      w = std::max(w, 1.0);
      break;
    default:
      // The default starts look far for an open J: exchange constants of
      // hundreds of K are common, and a near start misses them.
      w = std::max(w, wide && at(q) < MaxJ ? 1000.0 : 100.0);
  }
  return { std::max(lo, x0 - w), std::min(hi, x0 + w) };
}

} // namespace

double sigDigits(double v, int digits)
{
  if (!(v != 0) || !std::isfinite(v))
    return v;
  const int dec =
    digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v))));
  const double f = std::pow(10.0, dec);
  const double r = std::round(v * f) / f;
  return std::isfinite(r) ? r : v;
}

std::string sigmaText(double sigma)
{
  if (!(sigma > 0) || !std::isfinite(sigma))
    return numtext(sigma);
  const int dec = 1 - static_cast<int>(std::floor(std::log10(sigma)));
  const double f = std::pow(10.0, dec);
  const double rounded = std::round(sigma * f) / f;
  std::string text = numtext(rounded);
  if (text.find('E') == std::string::npos)
    return text;
  // Below 1e-4 the number form turns to E-notation; an esd reads better as
  // plain decimals ("0.000041").
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(dec, 0, 40), rounded);
  std::string plain(buf);
  while (plain.size() > 1 && plain.back() == '0')
    plain.pop_back();
  if (!plain.empty() && plain.back() == '.')
    plain.pop_back();
  return plain;
}

namespace {

// Covariance (J'J)^-1 SSR/(n - p) over the parameters not at a bound, from
// the SVD of the column-scaled Jacobian.
void covariance(const MatrixXd& J,
                const std::vector<bool>& fixedAtBound,
                double ssr,
                int dof,
                LsqResult& out)
{
  const auto p = static_cast<Eigen::Index>(fixedAtBound.size());
  out.correlation.assign(static_cast<std::size_t>(p),
                         std::vector<double>(static_cast<std::size_t>(p), NaN));
  std::vector<Eigen::Index> free;
  for (Eigen::Index j = 0; j < p; ++j)
    if (!fixedAtBound[static_cast<std::size_t>(j)])
      free.push_back(j);
  if (dof <= 0) {
    out.covarianceWhy = "as many parameters as points: no degrees of freedom";
    return;
  }
  if (free.empty()) {
    out.covarianceWhy = "every parameter is at a bound";
    return;
  }
  const auto nf = static_cast<Eigen::Index>(free.size());
  MatrixXd Js(J.rows(), nf);
  VectorXd c(nf);
  for (Eigen::Index a = 0; a < nf; ++a) {
    const double norm = J.col(free[static_cast<std::size_t>(a)]).norm();
    if (norm == 0) {
      out.covarianceWhy = nameOf(out.params[static_cast<std::size_t>(
                            free[static_cast<std::size_t>(a)])]) +
                          " has no effect on the residuals";
      return;
    }
    c(a) = 1 / norm;
    Js.col(a) = J.col(free[static_cast<std::size_t>(a)]) * c(a);
  }
  Eigen::JacobiSVD<MatrixXd> svd(Js, Eigen::ComputeThinV);
  const VectorXd& s = svd.singularValues();
  if (s(nf - 1) <= 1e-10 * s(0)) {
    // The parameters that make up the direction the data do not fix.
    const VectorXd v = svd.matrixV().col(nf - 1);
    std::string names;
    for (Eigen::Index a = 0; a < nf; ++a)
      if (std::fabs(v(a)) > 0.2)
        names += (names.empty() ? "" : ", ") +
                 nameOf(out.params[static_cast<std::size_t>(
                   free[static_cast<std::size_t>(a)])]);
    out.covarianceWhy =
      "the data do not fix " + names + " apart (singular normal matrix)";
    return;
  }
  const MatrixXd& V = svd.matrixV();
  const VectorXd inv = s.cwiseInverse().cwiseAbs2();
  const MatrixXd covScaled = V * inv.asDiagonal() * V.transpose();
  const double var = ssr / dof;
  MatrixXd cov = c.asDiagonal() * covScaled * c.asDiagonal() * var;
  // Weighted by 1/sigma^2, (J'WJ)^-1 alone is the covariance the errors
  // claim; the scaled one also takes in how well the model fits.
  const bool bySigma = out.weights == "sigma" || out.weights == "sigma+lanczos";
  const MatrixXd cov0 =
    bySigma ? MatrixXd(c.asDiagonal() * covScaled * c.asDiagonal())
            : MatrixXd();
  for (Eigen::Index a = 0; a < nf; ++a) {
    const auto ia = static_cast<std::size_t>(free[static_cast<std::size_t>(a)]);
    out.params[ia].sigma = std::sqrt(cov(a, a));
    if (bySigma)
      out.params[ia].sigmaUnscaled = std::sqrt(cov0(a, a));
    for (Eigen::Index b = 0; b < nf; ++b) {
      const auto ib =
        static_cast<std::size_t>(free[static_cast<std::size_t>(b)]);
      out.correlation[ia][ib] = cov(a, b) / std::sqrt(cov(a, a) * cov(b, b));
    }
  }
  out.covarianceOk = true;
}

bool sameMinimum(const LsqMinimum& m,
                 double ssr,
                 const VectorXd& x,
                 const std::vector<Param>& vary)
{
  const double tol = 1e-6 * std::max(m.ssr, ssr) + 1e-300;
  if (std::fabs(m.ssr - ssr) > tol)
    return false;
  for (std::size_t j = 0; j < vary.size(); ++j) {
    const double a = m.values[j], b = x(static_cast<Eigen::Index>(j));
    if (std::fabs(a - b) > 1e-3 * (std::fabs(a) + scaleOf(vary[j])))
      return false;
  }
  return true;
}

// The J values of b are those of a in another order (every other
// parameter alike): a symmetry of the model (J1 <-> J2 of a symmetric
// ring) maps one minimum onto the other.
bool permutedJs(const LsqMinimum& a,
                const LsqMinimum& b,
                const std::vector<Param>& vary)
{
  const double tol = 1e-6 * std::max(a.ssr, b.ssr) + 1e-300;
  if (std::fabs(a.ssr - b.ssr) > tol)
    return false;
  auto close = [&](double x, double y, Param q) {
    return std::fabs(x - y) <= 1e-3 * (std::fabs(x) + Scale[at(q)]);
  };
  std::vector<std::size_t> js;
  for (std::size_t j = 0; j < vary.size(); ++j) {
    if (at(vary[j]) < MaxJ)
      js.push_back(j);
    else if (!close(a.values[j], b.values[j], vary[j]))
      return false;
  }
  if (js.size() < 2)
    return false;
  std::vector<std::size_t> perm = js;
  while (std::next_permutation(perm.begin(), perm.end())) {
    bool all = true;
    for (std::size_t k = 0; k < js.size() && all; ++k)
      all = close(a.values[js[k]], b.values[perm[k]], vary[js[k]]);
    if (all)
      return true;
  }
  return false;
}

} // namespace

double studentT(double q, int dof)
{
  return dof < 1 ? NaN : studentTQuantile(q, dof);
}

std::vector<double> sigmaWeights(const LsqProblem& pr,
                                 const std::vector<double>& sigmaChi)
{
  if (sigmaChi.size() != pr.T.size())
    throw Failure("the errors do not match the data points");
  std::vector<double> w(sigmaChi.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double s = sigmaChi[i], T = pr.T[i], xo = pr.xo[i];
    if (!(s > 0) || !std::isfinite(s))
      throw Failure("the error of chi is not positive at T = " + numtext(T) +
                    " K");
    double st = s;
    if (pr.target == Measure::ChiT)
      st = T * s;
    else if (pr.target == Measure::InvChi) {
      if (xo == 0)
        throw Failure("measured susceptibility is 0 at T = " + numtext(T) +
                      " K");
      st = s / (xo * xo);
    }
    w[i] = 1 / (st * st);
    if (!std::isfinite(w[i]) || !(w[i] > 0))
      throw Failure("the weight 1/sigma^2 is not a finite positive number at "
                    "T = " +
                    numtext(T) + " K");
  }
  return w;
}

std::vector<double> intervalWeights(const std::vector<double>& T)
{
  const std::size_t n = T.size();
  std::vector<double> w(n, 1.0);
  if (n < 2)
    return w;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = i;
  std::stable_sort(
    order.begin(), order.end(), [&T](auto a, auto b) { return T[a] < T[b]; });
  const double span = T[order.back()] - T[order.front()];
  if (!(span > 0))
    return w;
  // Groups of equal temperature; each reaches halfway to its neighbours.
  std::size_t k = 0;
  while (k < n) {
    std::size_t e = k;
    while (e + 1 < n && T[order[e + 1]] == T[order[k]])
      ++e;
    const double t = T[order[k]];
    const double left = k > 0 ? 0.5 * (t - T[order[k - 1]]) : 0;
    const double right = e + 1 < n ? 0.5 * (T[order[e + 1]] - t) : 0;
    const double share = (left + right) / span / static_cast<double>(e - k + 1);
    for (std::size_t i = k; i <= e; ++i)
      w[order[i]] = share * static_cast<double>(n);
    k = e + 1;
  }
  return w;
}

int autoStartCount(const Evaluator& model,
                   std::size_t points,
                   int varied,
                   std::size_t mhFields)
{
  // One evaluation's cost in milliseconds of one core, from measured
  // figures: a fixed part, about 8.5 ns per cluster exponential (groups at
  // every point), and a spin cluster's diagonalisation, once per
  // evaluation, growing as its working matrix's elements to the power 1.5.
  // A model so measured: a dimer 0.5 ms, the Kambe octamer 10 ms, a ring of
  // eight S = 1 8 ms, of ten 470 ms.
  const double n = static_cast<double>(std::max<std::size_t>(points, 1));
  double ms = 0.5 + 8.5e-6 * static_cast<double>(model.clusterGroups()) * n +
              3.6e-7 * std::pow(model.workBytes() / 8, 1.5);
  // M(H) rows of a joint fit: a diagonalisation per field and direction
  // of the default hemisphere grid (8 x 16), some 0.8 us for one ion, 2 ms
  // for 81 states; the central differences take 2 more per parameter, about
  // two of them an evaluation.
  ms += 2.0 * (varied + 1) * static_cast<double>(mhFields) * 128 *
        (7e-4 + 1e-7 * std::pow(model.workBytes() / 8, 1.5));
  // About ten evaluations a start per parameter and one more; the default
  // run keeps to some 8 s of one core's work.
  const double perStart = ms * 10 * (varied + 1);
  return static_cast<int>(std::clamp(8000 / perStart, 1.0, 64.0));
}

double paramScale(Param q)
{
  return scaleOf(q);
}

std::string nameOf(const LsqParam& p)
{
  return p.name.empty() ? std::string(paramName(p.which)) : p.name;
}

bool paramByName(const std::string& name, Param& out)
{
  for (std::size_t i = 0; i < ParamCount; ++i)
    if (name == paramName(static_cast<Param>(i))) {
      out = static_cast<Param>(i);
      return true;
    }
  return false;
}

namespace {

// The sentences a referee needs, and "undetermined" where the data do not
// separate two parameters; intervals from Student's t.
void explain(LsqResult& out, const std::array<BoundSpec, ParamSlots>& bounds)
{
  const std::size_t p = out.params.size();
  if (out.covarianceOk) {
    std::vector<bool> lost(p, false);
    for (std::size_t a = 0; a < p; ++a)
      for (std::size_t b = a + 1; b < p; ++b) {
        const double rho = out.correlation[a][b];
        if (!(std::fabs(rho) > UndeterminedCorrelation))
          continue;
        lost[a] = lost[b] = true;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%+.5f", rho);
        out.warnings.push_back(std::string("the data do not separate ") +
                               nameOf(out.params[a]) + " and " +
                               nameOf(out.params[b]) + " (rho " + buf +
                               "): their sigmas are undetermined");
      }
    const double t68 = studentT(0.5 + 0.6826894921370859 / 2, out.dof);
    const double t95 = studentT(0.975, out.dof);
    for (std::size_t a = 0; a < p; ++a) {
      LsqParam& lp = out.params[a];
      if (lost[a])
        lp.sigmaText = "undetermined";
      else if (std::isfinite(lp.sigma)) {
        lp.ci68lo = lp.value - t68 * lp.sigma;
        lp.ci68hi = lp.value + t68 * lp.sigma;
        lp.ci95lo = lp.value - t95 * lp.sigma;
        lp.ci95hi = lp.value + t95 * lp.sigma;
      }
    }
  }
  std::string held, freeOnes;
  for (const LsqParam& lp : out.params) {
    std::string& list = lp.atBound ? held : freeOnes;
    list += (list.empty() ? "" : ", ") + nameOf(lp);
  }
  if (!held.empty() && !freeOnes.empty() && out.covarianceOk)
    out.warnings.push_back(
      "the sigmas of " + freeOnes + " are conditional on " + held +
      " held at " +
      (held.find(',') == std::string::npos ? "its bound" : "their bounds"));
  for (const LsqParam& lp : out.params) {
    if (!lp.atBound || bounds[at(lp.which)].mode != BoundSpec::Mode::Default)
      continue;
    const double edge = lp.value <= lp.lo ? lp.lo : lp.hi;
    out.warnings.push_back(nameOf(lp) + " stopped on its default bound " +
                           numtext(edge) +
                           ": the best point may lie beyond it");
  }
}

} // namespace

LsqResult leastSquares(const LsqProblem& problemIn,
                       const LsqOptions& options,
                       const LsqProgress& progress,
                       const LsqInterrupt& interrupt)
{
  const auto clockStart = std::chrono::steady_clock::now();
  const LsqProblem& pts = problemIn;
  const Measure target = pts.target;
  if (!pts.model)
    throw Failure("no fitting function loaded");
  const std::size_t nMh = pts.mhH.size();
  if (target == Measure::None && !pts.T.empty())
    throw Failure(
      "no refinement target selected; load a fitting function first");
  if (options.starts < 1)
    throw Failure("the number of starts must be at least 1");
  if (pts.vary.empty())
    throw Failure("no parameter to vary: tick one (TIP with its own box)");
  if (!pts.model->unusable().empty())
    throw Failure("the model cannot be evaluated: " + pts.model->unusable());
  if (pts.mhT.size() != nMh || pts.mhM.size() != nMh)
    throw Failure("the M(H) rows do not hold H, M and T each");
  if (nMh > 0 && !pts.model->anisotropic())
    throw Failure("the model gives no M(H): only an anisotropic spin model "
                  "(g, D, E or euler on a centre) does");
  if (nMh > 0 && !(pts.mhWeight >= 0 && std::isfinite(pts.mhWeight)))
    throw Failure("the M(H) weight must be a finite number >= 0, not " +
                  numtext(pts.mhWeight));
  if (pts.T.empty() && nMh == 0)
    throw Failure("no point to fit");
  const std::vector<Param>& vary = pts.vary;
  const ParamValues& base = pts.values;
  // The M(H) rows are points of the fit like the chi ones (W = 0 leaves
  // them out of it).
  const int n = static_cast<int>(pts.T.size()) +
                (pts.mhWeight > 0 ? static_cast<int>(nMh) : 0);
  const int p = static_cast<int>(vary.size());
  if (n < p)
    throw Failure("fewer points in the window (" +
                  numtext(static_cast<std::int16_t>(n)) +
                  ") than parameters to vary (" +
                  numtext(static_cast<std::int16_t>(p)) + ")");
  for (std::size_t i = 0; i < pts.T.size(); ++i)
    if ((target == Measure::InvChi || options.relative) &&
        (pts.xo[i] == 0 || !std::isfinite(pts.r[i])))
      throw Failure("measured susceptibility is 0 at T = " + numtext(pts.T[i]) +
                    " K");
  if (!pts.weights.empty() && pts.weights.size() != pts.T.size())
    throw Failure("the weights do not match the points in the window");
  for (std::size_t i = 0; i < pts.weights.size(); ++i)
    if (!(pts.weights[i] > 0) || !std::isfinite(pts.weights[i]))
      throw Failure("the weight at T = " + numtext(pts.T[i]) +
                    " K is not a finite positive number");
  const std::vector<double>& temps = pts.T.empty() ? pts.mhT : pts.T;
  const double tlow = *std::min_element(temps.begin(), temps.end());

  LsqResult out;
  out.target = target;
  out.relative = options.relative;
  out.weights = pts.weights.empty() ? "none" : pts.weighting;
  out.tmin = pts.tmin;
  out.tmax = pts.tmax;
  out.n = n;
  out.starts = options.starts;
  out.seed = options.seed;
  const auto pe = static_cast<Eigen::Index>(p);
  VectorXd lo(pe), hi(pe), scale(pe), x0(pe);
  for (std::size_t j = 0; j < vary.size(); ++j) {
    const Param q = vary[j];
    const BoundSpec& b = pts.bounds[at(q)];
    std::pair<double, double> range = defaultBounds(q, tlow);
    if (b.mode == BoundSpec::Mode::None)
      range = { -Inf, Inf };
    else if (b.mode == BoundSpec::Mode::Range)
      range = { b.lo, b.hi };
    if (!(range.first <= range.second))
      throw Failure("the lower bound of " + pts.model->paramLabel(q) +
                    " is above its upper bound");
    const auto je = static_cast<Eigen::Index>(j);
    lo(je) = range.first;
    hi(je) = range.second;
    scale(je) = scaleOf(q);
    x0(je) = std::clamp(base[at(q)], range.first, range.second);
    LsqParam lp;
    lp.which = q;
    if (at(q) >= ParamCount)
      lp.name = pts.model->paramLabel(q);
    lp.start = base[at(q)];
    lp.lo = range.first;
    lp.hi = range.second;
    out.params.push_back(lp);
  }

  const Evaluator& model = *pts.model;
  std::vector<VectorXd> starts{ x0 };
  if (options.starts > 1) {
    std::vector<std::pair<double, double>> ranges;
    for (std::size_t j = 0; j < vary.size(); ++j) {
      const auto je = static_cast<Eigen::Index>(j);
      ranges.push_back(
        startRange(vary[j], x0(je), lo(je), hi(je), options.wideStarts));
    }
    for (const auto& pt :
         latinHypercube(options.starts - 1, ranges, options.seed))
      starts.push_back(Eigen::Map<const VectorXd>(pt.data(), pe));
  }

  const std::size_t total = starts.size();
  // The machine, taken once for the run: the starts share its cores and the
  // diagonaliser's memory allowance, and each start spreads its own work
  // (a large cluster's temperatures or spin blocks) over its share only.
  const ThreadBudget& budget = options.budget;
  std::size_t workers = std::min<std::size_t>(total, budget.threads());
  while (workers > 1 &&
         model.workBytes() * static_cast<double>(workers) > budget.bytes())
    --workers;
  // Set by Interrupt: each iteration polls it, and so does the model between
  // its diagonalisations, so that one slow evaluation does not hold it up.
  std::atomic<bool> stop{ false };
  const Problem problem(model,
                        pts,
                        target,
                        options.relative,
                        base,
                        vary,
                        budget.share(workers).withStop(&stop));
  const Residuals f = [&problem](const VectorXd& x, VectorXd& r, MatrixXd* J) {
    try {
      problem.eval(x, r, J);
      return true;
    } catch (const Failure&) {
      return false;
    }
  };

  LmOptions lmOptions;
  lmOptions.dof = n - p;
  std::vector<StartOutcome> outcomes(total);
  std::atomic<std::size_t> next{ 0 };
  std::mutex mutex;
  std::size_t done = 0;
  auto work = [&] {
    for (;;) {
      const std::size_t k = next.fetch_add(1);
      if (k >= total)
        return;
      StartOutcome& o = outcomes[k];
      if (stop && k > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        continue;
      }
      o.ran = true;
      try {
        const VectorXd xs = starts[k].cwiseMax(lo).cwiseMin(hi);
        o.lm = levmar(f, xs, lo, hi, scale, lmOptions, &stop);
        o.ok = o.lm.stop != LmStop::Failed;
        if (!o.ok && stop) {
          o.ran = false; // interrupted before its first point
          o.error = "interrupted before its first point was evaluated";
        } else if (!o.ok) {
          // Once more for the message of the failure.
          VectorXd r;
          problem.eval(xs, r, nullptr);
          o.error = o.lm.why;
        }
      } catch (const Failure& e) {
        o.error = e.what();
      } catch (const std::exception& e) {
        o.error = e.what();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
      }
    }
  };

  // One poll before any work, so that a press made as the run began counts.
  if (interrupt && interrupt())
    stop = true;
  // The workers take starts in turn; this thread serves the window:
  // Interrupt and progress.
  parallelForPolled(
    workers,
    ThreadBudget(workers),
    [&](std::size_t, std::size_t, const ThreadBudget&) { work(); },
    [&] {
      std::size_t seen = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        seen = done;
      }
      if (!stop && interrupt && interrupt())
        stop = true;
      if (progress)
        progress(static_cast<int>(seen),
                 static_cast<int>(total),
                 problem.evaluations());
    },
    30);
  for (const auto& o : outcomes)
    out.interrupted = out.interrupted || o.lm.stop == LmStop::Interrupted;

  // The best start, and the distinct minima, best first.
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < total; ++k) {
    if (outcomes[k].ok)
      order.push_back(k);
    else if (outcomes[k].ran)
      ++out.failedStarts;
    out.startsRun += outcomes[k].ran ? 1 : 0;
  }
  if (order.empty() && stop)
    throw Failure("interrupted before the first point was evaluated");
  if (order.empty())
    throw Failure("the model cannot be evaluated inside the bounds: " +
                  outcomes[0].error);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
    return outcomes[a].lm.ssr < outcomes[b].lm.ssr;
  });
  for (std::size_t k : order) {
    const LmResult& lm = outcomes[k].lm;
    const LsqMinimum here{ lm.ssr,
                           std::vector<double>(lm.x.data(), lm.x.data() + pe),
                           1 };
    bool merged = false;
    for (auto& m : out.minima)
      if (sameMinimum(m, lm.ssr, lm.x, vary) || permutedJs(m, here, vary)) {
        ++m.count;
        merged = true;
        break;
      }
    if (!merged)
      out.minima.push_back(here);
  }
  const LmResult& best = outcomes[order.front()].lm;
  out.ssr = best.ssr;
  out.stop = best.why;
  out.iterations = best.iterations;

  const MatrixXd& J = best.J;
  std::vector<bool> atBound(vary.size());
  for (std::size_t j = 0; j < vary.size(); ++j) {
    const auto je = static_cast<Eigen::Index>(j);
    out.params[j].value = best.x(je);
    atBound[j] = best.x(je) <= lo(je) || best.x(je) >= hi(je);
    out.params[j].atBound = atBound[j];
  }
  // A parameter held at a bound is no longer estimated: the degrees of
  // freedom count only the free ones.
  const int held =
    static_cast<int>(std::count(atBound.begin(), atBound.end(), true));
  out.dof = n - (p - held);
  covariance(J, atBound, out.ssr, out.dof, out);
  for (auto& lp : out.params)
    lp.sigmaText = lp.atBound         ? "at bound"
                   : out.covarianceOk ? sigmaText(lp.sigma)
                                      : "n/a";
  explain(out, pts.bounds);

  const double dn = n, dp = p;
  out.reducedChi2 = out.dof > 0 ? out.ssr / out.dof : NaN;
  const double lnL = out.ssr > 0 ? dn * std::log(out.ssr / dn) : NaN;
  out.aic = lnL + 2 * dp;
  out.aicc = n - p - 1 > 0 ? out.aic + 2 * dp * (dp + 1) / (dn - dp - 1) : NaN;
  out.bic = lnL + dp * std::log(dn);
  out.evaluations = problem.evaluations();
  if (nMh > 0) {
    // The two parts of the SSR: chi's from the residuals, M's from the
    // model at the best point (unweighted, also when W is 0).
    out.nMh = static_cast<int>(nMh);
    out.mhWeight = pts.mhWeight;
    out.mhOnly = pts.mhOnly;
    out.ssrChi =
      best.r.head(static_cast<Eigen::Index>(pts.T.size())).squaredNorm();
    const std::vector<double> M = problem.magnetisation(problem.values(best.x));
    out.ssrMh = 0;
    for (std::size_t i = 0; i < nMh; ++i)
      out.ssrMh += (pts.mhM[i] - M[i]) * (pts.mhM[i] - M[i]);
  }

  out.seconds =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart)
      .count();
  return out;
}

} // namespace kovira
