#include "chicalc.h"

#include "clustertable.h"
#include "conversions.h"
#include "failure.h"
#include "modelkind.h"
#include "spinmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kovira {

namespace {

// Gas constant in J/(K mol) as the spin-equilibrium kind uses it.
constexpr double GasConstant = 8.314;

[[noreturn]] void cannot(const std::string& why, double T)
{
  throw EvalError({ EvalFailure::Kind::Model, T, why });
}

double field(Controls& ui, Ctl c, double T)
{
  const std::string text = ui.text(c);
  auto v = parseDouble(text);
  if (!v)
    cannot(shownName(c) + " (\"" + text + "\") is not a number", T);
  return *v;
}

int seriesRows(const RunState& rs, double T)
{
  int n = countTo(rs.nterms);
  if (n > MaxSeries)
    cannot("more than 10 series rows", T);
  return n;
}

double ipow(double x, int n)
{
  return std::pow(x, static_cast<double>(n));
}

double jval(const RunState& rs, int k)
{
  return static_cast<double>(rs.Jval[static_cast<std::size_t>(k)]);
}

double pc(const RunState& rs, int i, int k)
{
  return static_cast<double>(
    rs.pcoef[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
}

// The cluster table for the present model, after the checks every
// temperature shares.
const ClusterTable& clusterFor(RunState& rs, double T)
{
  const int n = countTo(rs.nterms);
  if (n > MaxStates)
    cannot("more than 150000 states", T);
  if (rs.nJ > MaxJ)
    cannot("more than 4 exchange constants", T);
  if (n == 0)
    cannot("the cluster has no states", T);
  return clusterTable(rs, n, std::max(0, static_cast<int>(rs.nJ)));
}

// Boltzmann average of S(S+1) over the cluster states, from the merged
// table (exact rearrangement of the state sums, see clustertable.h).
double clusterV(RunState& rs, double T)
{
  const ClusterTable& table = clusterFor(rs, T);
  double num = 0, den = 0;
  clusterSums(table, rs, &T, 1, &num, &den);
  if (den == 0)
    cannot("the sum of the state weights is zero", T);
  return num / den;
}

double powerV(const RunState& rs, double T)
{
  const int n = seriesRows(rs, T);
  const double x = std::fabs(jval(rs, 1) / T);
  double num = 0, den = 0;
  for (int i = 1; i <= n; ++i) {
    const double p = ipow(x, i - 1);
    num += pc(rs, i, 1) * p;
    den += pc(rs, i, 2) * p;
  }
  if (den == 0)
    cannot("the denominator of the power series is zero", T);
  return num / den;
}

double power2V(const RunState& rs, double T)
{
  const int n = seriesRows(rs, T);
  const double y = jval(rs, 1) / T;
  double sum = 0;
  for (int i = 1; i <= n; ++i)
    sum += pc(rs, i, 1) * ipow(y, i);
  return 0.75 * (1 + sum);
}

double power3V(const RunState& rs, double T)
{
  const int n = seriesRows(rs, T);
  const double y = jval(rs, 1) / T;
  const double S = static_cast<double>(rs.spin);
  const double X = S * (S + 1);
  double sum = 0;
  for (int i = 1; i <= n; ++i) {
    // Every coefficient of row i goes with X^i, not X^k.
    double inner = 0;
    for (int k = 1; k <= i; ++k)
      inner += pc(rs, i, k) * ipow(X, i);
    sum += inner * ipow(y, i);
  }
  return S * (S + 1) * (1 + sum);
}

// Thermal equilibrium of two spin states a and b; J1 is dH in J/mol, J2 is
// dS in J/(K mol). Sets spin to 2.5 for the impurity term of the tail.
double hslsV(RunState& rs, double g, double T)
{
  rs.spin = 2.5f;
  const double a = pc(rs, 1, 1), b = pc(rs, 1, 2);
  const double dH = jval(rs, 1), dS = jval(rs, 2);
  const double K = std::exp((T * dS - dH) / (GasConstant * T));
  // Where K overflows a double the fraction is its limit 1.
  const double gamma = std::isinf(K) ? 1.0 : K / (1 + K);
  if (g * g == 0)
    cannot("g is zero", T);
  return (4 * gamma * a * (a + 1) + (1 - gamma) * g * g * b * (b + 1)) /
         (g * g);
}

double power4V(const RunState& rs, double T)
{
  const double y = jval(rs, 1) / T;
  const double J2 = jval(rs, 2);
  double c[7] = {};
  for (int i = 1; i <= 6; ++i)
    for (int k = 1; k <= 5; ++k)
      c[i] += pc(rs, i, k) * ipow(J2, k - 1);
  const double N = c[1] + c[2] * y + c[3] * y * y;
  const double D = 1 + c[4] * y + c[5] * y * y + c[6] * y * y * y;
  if (D == 0)
    cannot("the denominator of the power4 series is zero", T);
  return 3 * N / D;
}

// Fisher's classical spin chain.
double fisherV(const RunState& rs, Controls& ui, double T)
{
  const double S = static_cast<double>(rs.spin);
  const double K = 2 * jval(rs, 1) * S * (S + 1) / T;
  if (K == 0) {
    ui.setText(Ctl::remark, "Warning: J must be non-zero");
    return 0;
  }
  const double ep = std::exp(K), em = std::exp(-K);
  // Where e^K or e^-K is beyond a double, coth K is its limit +-1.
  const double coth = (std::isinf(ep) || std::isinf(em))
                        ? (K > 0 ? 1.0 : -1.0)
                        : (ep + em) / (ep - em);
  const double u = coth - 1 / K;
  if (1 - u == 0)
    cannot("1 - u of the Fisher chain is zero", T);
  return S * (S + 1) * (1 + u) / (1 - u);
}

struct Params
{
  double g, theta, alpha, tip;
};

void checkT(const RunState& rs, double T)
{
  if (T == 0 && kindOf(rs.fitkind) != ModelKind::None)
    throw EvalError({ EvalFailure::Kind::ZeroT, T, "" });
  if (!std::isfinite(T))
    throw EvalError({ EvalFailure::Kind::NotFiniteT, T, "" });
}

Params params(Controls& ui, double T)
{
  Params p;
  p.g = field(ui, Ctl::g_value, T);
  p.theta = field(ui, Ctl::theta, T);
  p.alpha = field(ui, Ctl::alpha, T);
  p.tip = field(ui, Ctl::TIP, T);
  return p;
}

// The common tail. At T = theta the Curie-Weiss division and the impurity
// term are skipped.
double tail(const RunState& rs, const Params& p, double v, double T)
{
  const double S = static_cast<double>(rs.spin);
  const double d = T - p.theta;
  if (d != 0)
    v = v / (8 * d);
  v = v * p.g * p.g;
  v = v * (1 - p.alpha);
  double imp = 0;
  if (d != 0) {
    imp = p.g * p.g * S * (S + 1) * static_cast<double>(rs.nmono) / (8 * d);
    imp = imp * p.alpha;
  }
  const double chi = v + imp + p.tip;
  if (!std::isfinite(chi))
    cannot("the susceptibility is not finite", T);
  return chi;
}

} // namespace

std::string EvalFailure::message() const
{
  switch (kind) {
    case Kind::ZeroT:
      return "the model cannot be evaluated at T = 0 K";
    case Kind::NotFiniteT:
      return "the model cannot be evaluated at a temperature that is not "
             "finite";
    case Kind::Model:
      return "cannot evaluate the model at T = " + numtext(T) + " K: " + cause;
    case Kind::Other:
      break;
  }
  return cause;
}

double chicalc(RunState& rs, Controls& ui, double T)
{
  checkT(rs, T);
  const Params p = params(ui, T);
  double v = 0;
  switch (kindOf(rs.fitkind)) {
    case ModelKind::None:
      v = 0;
      break;
    case ModelKind::Cluster:
      v = clusterV(rs, T);
      break;
    case ModelKind::Power:
      v = powerV(rs, T);
      break;
    case ModelKind::Power2:
      v = power2V(rs, T);
      break;
    case ModelKind::Power3:
      v = power3V(rs, T);
      break;
    case ModelKind::HSLS:
      v = hslsV(rs, p.g, T);
      break;
    case ModelKind::Power4:
      v = power4V(rs, T);
      break;
    case ModelKind::Fisher:
      v = fisherV(rs, ui, T);
      break;
    case ModelKind::Spin:
      if (!rs.spinModel)
        cannot("no spin cluster is loaded", T);
      v = spinV(rs, T);
      break;
    default:
      cannot("unknown model kind " + numtext(rs.fitkind), T);
  }
  return tail(rs, p, v, T);
}

void chicalcBatch(RunState& rs,
                  Controls& ui,
                  const double* T,
                  std::size_t n,
                  double* chi,
                  std::optional<EvalFailure>* error,
                  const ThreadBudget& budget)
{
  auto fail = [&](std::size_t i, const Failure& f) {
    chi[i] = std::numeric_limits<double>::quiet_NaN();
    if (const auto* e = dynamic_cast<const EvalError*>(&f))
      error[i] = e->failure();
    else
      error[i] = EvalFailure{ EvalFailure::Kind::Other, T[i], f.what() };
  };
  if (kindOf(rs.fitkind) != ModelKind::Cluster) {
    // Only the cluster sum is worth batching; the other kinds are cheap and
    // some write the record or the status line as they go.
    for (std::size_t i = 0; i < n; ++i) {
      try {
        chi[i] = chicalc(rs, ui, T[i]);
        error[i].reset();
      } catch (const Failure& f) {
        fail(i, f);
      }
    }
    return;
  }
  // Each temperature meets the checks in the order chicalc(T) meets them,
  // and gets exactly the value or the message chicalc(T) gives.
  std::vector<double> good;
  std::vector<std::size_t> where;
  std::optional<Params> p;
  const ClusterTable* table = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    try {
      checkT(rs, T[i]);
      if (!p)
        p = params(ui, T[i]);
      if (!table)
        table = &clusterFor(rs, T[i]);
      good.push_back(T[i]);
      where.push_back(i);
      error[i].reset();
    } catch (const Failure& f) {
      fail(i, f);
    }
  }
  std::vector<double> num(good.size()), den(good.size());
  if (table)
    clusterSums(
      *table, rs, good.data(), good.size(), num.data(), den.data(), budget);
  for (std::size_t j = 0; j < good.size(); ++j) {
    const std::size_t i = where[j];
    try {
      if (den[j] == 0)
        cannot("the sum of the state weights is zero", T[i]);
      chi[i] = tail(rs, *p, num[j] / den[j], T[i]);
    } catch (const Failure& f) {
      fail(i, f);
    }
  }
}

} // namespace kovira
