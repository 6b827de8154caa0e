#pragma once

namespace kovira {

// The distributions the interval and comparison statistics need, in double.
// Each takes degrees of freedom > 0 (not necessarily whole) and returns NaN
// for arguments outside its domain.

// I_x(a, b), the regularised incomplete beta function, x in [0, 1].
double incompleteBeta(double x, double a, double b);

// P(T <= t) for Student's t with nu degrees of freedom.
double studentTCdf(double t, double nu);

// The t with P(T <= t) = prob, prob in (0, 1).
double studentTQuantile(double prob, double nu);

// The quantile of F(1, nu) at prob: t((1 + prob)/2; nu)^2, since an F(1, nu)
// variable is the square of a t(nu) one.
double fQuantile1(double prob, double nu);

// P(F > f) for F(d1, d2): the p-value of an F statistic.
double fSurvival(double f, double d1, double d2);

} // namespace kovira
