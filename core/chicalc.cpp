#include "chicalc.h"

#include "conversions.h"
#include "failure.h"

#include <cmath>
#include <limits>
#include <string>

namespace kovira {

namespace {

// Gas constant in J/(K mol) as the spin-equilibrium kind uses it.
constexpr double GasConstant = 8.314;

[[noreturn]] void cannot(const std::string& why, double T)
{
  throw Failure("cannot evaluate the model at T = " + numtext(T) +
                " K: " + why);
}

double field(Controls& ui, Ctl c, double T)
{
  auto v = parseDouble(ui.text(c));
  if (!v)
    cannot(std::string("the text of ") + name(c) + " is not a number", T);
  return *v;
}

// Rows or states i = 1, 2, ... while i <= nterms.
int countTo(float nterms)
{
  if (!(nterms >= 1.0f))
    return 0;
  if (nterms >= 1e9f)
    return 1000000000;
  return static_cast<int>(std::floor(nterms));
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

// Energy of state i in K: sum over k of stE(k, i) Jk.
double stateEnergy(const RunState& rs, std::size_t i, int nJ)
{
  double e = 0;
  for (int k = 1; k <= nJ; ++k)
    e +=
      static_cast<double>(rs.stE[i][static_cast<std::size_t>(k)]) * jval(rs, k);
  return e;
}

// Boltzmann average of S(S+1) over the cluster states. Every exponent is
// taken relative to the most populated end of the spectrum (E_min for
// T > 0), so each weight ratio is exact and no exponential can overflow,
// whatever zero of energy the file uses.
double clusterV(const RunState& rs, double T)
{
  const int n = countTo(rs.nterms);
  if (n > MaxStates)
    cannot("more than 150000 states", T);
  if (rs.nJ > MaxJ)
    cannot("more than 4 exchange constants", T);
  if (n == 0)
    cannot("the cluster has no states", T);
  const int nJ = rs.nJ;
  double eRef = stateEnergy(rs, 1, nJ);
  for (int s = 2; s <= n; ++s) {
    const double e = stateEnergy(rs, static_cast<std::size_t>(s), nJ);
    eRef = T > 0 ? std::fmin(eRef, e) : std::fmax(eRef, e);
  }
  double num = 0, den = 0;
  for (int s = 1; s <= n; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const double x = -(stateEnergy(rs, i, nJ) - eRef) / T;
    const double S = static_cast<double>(rs.stS[i]);
    const double w =
      (2 * S + 1) * static_cast<double>(rs.stdeg[i]) * std::exp(x);
    num += S * (S + 1) * w;
    den += w;
  }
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

} // namespace

double chicalc(RunState& rs, Controls& ui, double T)
{
  if (T == 0 && rs.fitkind != 0)
    throw Failure("the model cannot be evaluated at T = 0 K");
  if (!std::isfinite(T))
    cannot("the temperature is not finite", T);
  const double g = field(ui, Ctl::g_value, T);
  const double theta = field(ui, Ctl::theta, T);
  const double alpha = field(ui, Ctl::alpha, T);
  const double tip = field(ui, Ctl::TIP, T);

  double v = 0;
  switch (rs.fitkind) {
    case 0:
      v = 0;
      break;
    case 1:
      v = clusterV(rs, T);
      break;
    case 2:
      v = powerV(rs, T);
      break;
    case 3:
      v = power2V(rs, T);
      break;
    case 4:
      v = power3V(rs, T);
      break;
    case 5:
      v = hslsV(rs, g, T);
      break;
    case 6:
      v = power4V(rs, T);
      break;
    case 7:
      v = fisherV(rs, ui, T);
      break;
    default:
      cannot("unknown model kind " + numtext(rs.fitkind), T);
  }

  // The common tail. At T = theta the Curie-Weiss division and the impurity
  // term are skipped.
  const double S = static_cast<double>(rs.spin);
  const double d = T - theta;
  if (d != 0)
    v = v / (8 * d);
  v = v * g * g;
  v = v * (1 - alpha);
  double imp = 0;
  if (d != 0) {
    imp = g * g * S * (S + 1) * static_cast<double>(rs.nmono) / (8 * d);
    imp = imp * alpha;
  }
  const double chi = v + imp + tip;
  if (!std::isfinite(chi))
    cannot("the susceptibility is not finite", T);
  return chi;
}

} // namespace kovira
