#include "distributions.h"

#include <cmath>
#include <limits>

namespace kovira {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The continued fraction of I_x(a, b) by the modified Lentz method
// (W. H. Press et al., Numerical Recipes, 3rd ed., 2007, section 6.4);
// converges fast for x < (a + 1)/(a + b + 2).
double betaFraction(double x, double a, double b)
{
  constexpr double Tiny = 1e-300;
  constexpr double Eps = 1e-16;
  const double qab = a + b, qap = a + 1, qam = a - 1;
  double c = 1, d = 1 - qab * x / qap;
  if (std::fabs(d) < Tiny)
    d = Tiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m <= 10000; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < Tiny)
      d = Tiny;
    c = 1 + aa / c;
    if (std::fabs(c) < Tiny)
      c = Tiny;
    d = 1 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < Tiny)
      d = Tiny;
    c = 1 + aa / c;
    if (std::fabs(c) < Tiny)
      c = Tiny;
    d = 1 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < Eps)
      break;
  }
  return h;
}

} // namespace

double incompleteBeta(double x, double a, double b)
{
  if (!(x >= 0 && x <= 1) || !(a > 0) || !(b > 0))
    return NaN;
  if (x == 0 || x == 1)
    return x;
  const double lnFront = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                         a * std::log(x) + b * std::log1p(-x);
  const double front = std::exp(lnFront);
  // The fraction converges on the side of the mean; the symmetry
  // I_x(a, b) = 1 - I_{1-x}(b, a) serves the other.
  if (x < (a + 1) / (a + b + 2))
    return front * betaFraction(x, a, b) / a;
  return 1 - front * betaFraction(1 - x, b, a) / b;
}

double studentTCdf(double t, double nu)
{
  if (!(nu > 0) || std::isnan(t))
    return NaN;
  if (std::isinf(t))
    return t > 0 ? 1 : 0;
  // P(|T| > |t|) = I_{nu/(nu + t^2)}(nu/2, 1/2).
  const double tail = 0.5 * incompleteBeta(nu / (nu + t * t), nu / 2, 0.5);
  return t >= 0 ? 1 - tail : tail;
}

double studentTQuantile(double prob, double nu)
{
  if (!(prob > 0 && prob < 1) || !(nu > 0))
    return NaN;
  if (prob == 0.5)
    return 0;
  if (prob < 0.5)
    return -studentTQuantile(1 - prob, nu);
  // Bracket, then bisect to the last bit: the CDF is monotone and cheap,
  // and bisection cannot stray where Newton's steps on the flat tail would.
  double lo = 0, hi = 1;
  while (studentTCdf(hi, nu) < prob && hi < 1e300)
    hi *= 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi)
      break;
    (studentTCdf(mid, nu) < prob ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double fQuantile1(double prob, double nu)
{
  const double t = studentTQuantile((1 + prob) / 2, nu);
  return t * t;
}

double fSurvival(double f, double d1, double d2)
{
  if (!(d1 > 0) || !(d2 > 0) || std::isnan(f))
    return NaN;
  if (f <= 0)
    return 1;
  if (std::isinf(f))
    return 0;
  // P(F > f) = I_{d2/(d2 + d1 f)}(d2/2, d1/2).
  return incompleteBeta(d2 / (d2 + d1 * f), d2 / 2, d1 / 2);
}

} // namespace kovira
