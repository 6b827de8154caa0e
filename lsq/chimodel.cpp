/*
 * Evaluates the susceptibility model chosen by the run state, and its derivatives in the fitted
 * parameters, over an array of temperatures. The constructor copies the series coefficients and
 * spin. For the cluster kind it also obtains the grouped state table and precomputes
 * coefficient-weighted A and B columns for the J derivatives. evaluate first forms a reduced value
 * v per point: by Boltzmann sums over the table, by spin-model levels, or by the closed forms in
 * reduced. It then applies the shared Curie-Weiss, g^2, impurity and TIP tail. J derivatives are
 * analytic for the cluster and central differences elsewhere.
 */
#include "chimodel.h"

#include "core/clustertable.h"
#include "core/conversions.h"
#include "core/expsum.h"
#include "core/failure.h"
#include "core/spinmodel.h"

#include <algorithm>
#include <cmath>

namespace kovira {

namespace {

// Gas constant in J/(K mol), as the spin-equilibrium kind of chicalc uses it.
constexpr double GasConstant = 8.314;

// Work below this many exponentials stays on the calling thread.
constexpr std::size_t ParallelWork = 500000;

[[noreturn]] void cannot(const std::string& why, double T)
{
  throw Failure("cannot evaluate the model at T = " + numtext(T) +
                " K: " + why);
}

} // namespace

const char* paramName(Param p)
{
  // Indexed by at(p), so the order of these names must follow the Param enumeration.
  static const char* const names[ParamCount] = {
    "J1", "J2", "J3", "J4", "g", "theta", "alpha", "TIP"
  };
  return names[at(p)];
}

ChiModel::ChiModel(RunState& rs)
  : m_kind(kindOf(rs.fitkind))
  , m_nJ(std::max(0, static_cast<int>(rs.nJ)))
  , m_nmono(rs.nmono)
  , m_spin(kindOf(rs.fitkind) == ModelKind::HSLS ? 2.5
                                                 : static_cast<double>(rs.spin))
{
  for (std::size_t i = 0; i <= MaxSeries; ++i)
    for (std::size_t k = 0; k <= MaxSeries; ++k)
      m_pcoef[i][k] = static_cast<double>(rs.pcoef[i][k]);
  const int n = countTo(rs.nterms);
  if (m_kind == ModelKind::Cluster) {
    if (n > MaxStates)
      throw Failure("the model has more than 150000 states");
    if (rs.nJ > MaxJ)
      throw Failure("the model has more than 4 exchange constants");
    if (n == 0)
      throw Failure("the cluster has no states");
    // After clusterTable has run, the table is held through rs.clusterCache. m_table points at it
    // for clusterReduced and clusterGroups.
    const ClusterTable& t = clusterTable(rs, n, m_nJ);
    m_table = rs.clusterCache;
    for (int k = 1; k <= m_nJ; ++k) {
      const auto ku = static_cast<std::size_t>(k);
      m_AC[ku].resize(t.padded);
      m_BC[ku].resize(t.padded);
      // Storing A c_k and B c_k over the padded length lets one expSums pass per constant give the
      // derivative sums sum A c_k w and sum B c_k w.
      for (std::size_t g = 0; g < t.padded; ++g) {
        m_AC[ku][g] = t.A[g] * t.coef[ku][g];
        m_BC[ku][g] = t.B[g] * t.coef[ku][g];
      }
    }
  } else if (m_kind == ModelKind::Power || m_kind == ModelKind::Power2 ||
             m_kind == ModelKind::Power3) {
    if (n > MaxSeries)
      throw Failure("the model has more than 10 series rows");
    m_rows = n;
  } else if (m_kind == ModelKind::Spin) {
    if (!rs.spinModel)
      throw Failure("no spin cluster is loaded");
    m_spinModel = rs.spinModel;
  } else if (m_kind != ModelKind::None && m_kind != ModelKind::HSLS &&
             m_kind != ModelKind::Power4 && m_kind != ModelKind::Fisher) {
    throw Failure("unknown model kind " + numtext(rs.fitkind));
  }
  if (m_kind != ModelKind::Cluster && m_nJ > MaxJ)
    m_nJ = MaxJ;
}

std::size_t ChiModel::clusterGroups() const
{
  return m_table ? m_table->groups : 0;
}

double ChiModel::workBytes() const
{
  return m_spinModel ? m_spinModel->workBytes() : 0;
}

// The kinds of chicalc other than the cluster, term for term in the same
// order (so that with the same numbers they agree to rounding).
double ChiModel::reduced(const ParamValues& p, double T) const
{
  const double J1 = p[at(Param::J1)], J2 = p[at(Param::J2)];
  const auto& pc = m_pcoef;
  switch (m_kind) {
    case ModelKind::None:
      return 0;
    case ModelKind::Power: {
      // Power is a ratio of two polynomials in |J1/T|. Their coefficients are columns 1 and 2 of
      // rows 1..m_rows, with row i carrying x^(i-1).
      const double x = std::fabs(J1 / T);
      double num = 0, den = 0;
      for (int i = 1; i <= m_rows; ++i) {
        const double q = std::pow(x, static_cast<double>(i - 1));
        num += pc[static_cast<std::size_t>(i)][1] * q;
        den += pc[static_cast<std::size_t>(i)][2] * q;
      }
      if (den == 0)
        cannot("the denominator of the power series is zero", T);
      return num / den;
    }
    case ModelKind::Power2: {
      const double y = J1 / T;
      double sum = 0;
      for (int i = 1; i <= m_rows; ++i)
        sum += pc[static_cast<std::size_t>(i)][1] *
               std::pow(y, static_cast<double>(i));
      return 0.75 * (1 + sum);
    }
    case ModelKind::Power3: {
      const double y = J1 / T;
      const double X = m_spin * (m_spin + 1);
      double sum = 0;
      for (int i = 1; i <= m_rows; ++i) {
        // Row i adds its coefficients pc[i][1..i], each times X^i, and the row sum is then
        // weighted by y^i.
        double inner = 0;
        for (int k = 1; k <= i; ++k)
          inner +=
            pc[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] *
            std::pow(X, static_cast<double>(i));
        sum += inner * std::pow(y, static_cast<double>(i));
      }
      return m_spin * (m_spin + 1) * (1 + sum);
    }
    case ModelKind::HSLS: {
      // Two-state spin equilibrium (van 't Hoff): J1 = dH in J/mol, J2 = dS
      // in J/(K mol).
      const double g = p[at(Param::G)];
      const double a = pc[1][1], b = pc[1][2];
      // K = exp(-(dH - T dS)/(R T)). When K overflows, gamma is set to 1 rather than computing
      // inf/inf.
      const double K = std::exp((T * J2 - J1) / (GasConstant * T));
      const double gamma = std::isinf(K) ? 1.0 : K / (1 + K);
      if (g * g == 0)
        cannot("g is zero", T);
      return (4 * gamma * a * (a + 1) + (1 - gamma) * g * g * b * (b + 1)) /
             (g * g);
    }
    case ModelKind::Power4: {
      const double y = J1 / T;
      double c[7] = {};
      // Each of the six coefficients is a quartic in J2 built from pc[i][1..5]. N over D is then a
      // ratio of a quadratic and a cubic in y = J1/T.
      for (std::size_t i = 1; i <= 6; ++i)
        for (std::size_t k = 1; k <= 5; ++k)
          c[i] += pc[i][k] * std::pow(J2, static_cast<double>(k - 1));
      const double N = c[1] + c[2] * y + c[3] * y * y;
      const double D = 1 + c[4] * y + c[5] * y * y + c[6] * y * y * y;
      if (D == 0)
        cannot("the denominator of the power4 series is zero", T);
      return 3 * N / D;
    }
    case ModelKind::Fisher: {
      // Fisher's classical chain (M. E. Fisher, Am. J. Phys. 32, 343
      // (1964)).
      const double S = m_spin;
      const double K = 2 * J1 * S * (S + 1) / T;
      // K = 0 returns here, before 1/K is taken below.
      if (K == 0)
        return 0;
      const double ep = std::exp(K), em = std::exp(-K);
      // When exp overflows, coth is taken as its limit, the sign of K.
      const double coth = (std::isinf(ep) || std::isinf(em))
                            ? (K > 0 ? 1.0 : -1.0)
                            : (ep + em) / (ep - em);
      // u is the Langevin function of K.
      const double u = coth - 1 / K;
      if (1 - u == 0)
        cannot("1 - u of the Fisher chain is zero", T);
      return S * (S + 1) * (1 + u) / (1 - u);
    }
    default:
      cannot("unknown model kind", T);
  }
}

// Boltzmann average of S(S+1) over the merged cluster states and its J
// derivatives: with w_g = e^(-E_g/T), v = sum A w / sum B w and
// dv/dJk = -(1/T) (sum A c_k w / sum B w - v sum B c_k w / sum B w).
void ChiModel::clusterReduced(const ParamValues& p,
                              const double* T,
                              std::size_t nt,
                              double* v,
                              std::array<std::vector<double>, MaxJ + 1>* dv,
                              const ThreadBudget& budget) const
{
  const ClusterTable& t = *m_table;
  const std::size_t n = t.padded;
  // Group energies are linear in J: E_g is the sum over k of coef[k][g] J_k. J_k is read from p[k
  // - 1], since the J parameters lead Param.
  std::vector<double> E(n, 0.0);
  for (int k = 1; k <= t.nJ; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    const double J = p[ku - 1];
    for (std::size_t g = 0; g < n; ++g)
      E[g] += t.coef[ku][g] * J;
  }
  double eMin = 0, eMax = 0;
  // Only the first t.groups entries are real groups. The padding up to t.padded is left out of the
  // extremes.
  if (t.groups > 0) {
    auto [lo, hi] = std::minmax_element(
      E.begin(), E.begin() + static_cast<std::ptrdiff_t>(t.groups));
    eMin = *lo;
    eMax = *hi;
  }
  std::vector<double> ref(nt), invT(nt), num(nt), den(nt);
  for (std::size_t i = 0; i < nt; ++i) {
    // The reference is the energy of the group with the largest weight at that temperature: the
    // lowest for T > 0 and the highest for T < 0. expSums receives it per point.
    ref[i] = T[i] > 0 ? eMin : eMax;
    invT[i] = 1 / T[i];
  }
  // The derivative sums are computed only when dv is requested. kmax = 0 skips both their buffers
  // and their passes.
  const int kmax = dv ? t.nJ : 0;
  std::array<std::vector<double>, MaxJ + 1> nk, dk;
  for (int k = 1; k <= kmax; ++k) {
    nk[static_cast<std::size_t>(k)].assign(nt, 0.0);
    dk[static_cast<std::size_t>(k)].assign(nt, 0.0);
  }
  // Each chunk [b, e) writes only its own slice of num, den, nk and dk, so chunks can run in
  // parallel.
  auto part = [&](std::size_t b, std::size_t e, const ThreadBudget&) {
    expSums(E.data(),
            t.A.data(),
            t.B.data(),
            n,
            ref.data() + b,
            invT.data() + b,
            e - b,
            num.data() + b,
            den.data() + b);
    for (int k = 1; k <= kmax; ++k) {
      const auto ku = static_cast<std::size_t>(k);
      expSums(E.data(),
              m_AC[ku].data(),
              m_BC[ku].data(),
              n,
              ref.data() + b,
              invT.data() + b,
              e - b,
              nk[ku].data() + b,
              dk[ku].data() + b);
    }
  };
  for (std::size_t i = 0; i < nt; ++i)
    num[i] = den[i] = 0;
  // Example: 1000 padded groups, 200 temperatures and two J derivatives give 1000 * 200 * 3 =
  // 600000 exponentials. That is above ParallelWork, so the work is split.
  if (n * nt * static_cast<std::size_t>(1 + kmax) < ParallelWork)
    part(0, nt, budget);
  else
    parallelFor(nt, budget, part);
  for (std::size_t i = 0; i < nt; ++i) {
    if (den[i] == 0)
      cannot("the sum of the state weights is zero", T[i]);
    v[i] = num[i] / den[i];
    for (int k = 1; k <= kmax; ++k) {
      const auto ku = static_cast<std::size_t>(k);
      (*dv)[ku][i] = -invT[i] * (nk[ku][i] - v[i] * dk[ku][i]) / den[i];
    }
  }
}

void ChiModel::evaluate(const ParamValues& p,
                        const double* T,
                        std::size_t n,
                        double* chi,
                        const std::array<bool, ParamCount>* want,
                        std::array<std::vector<double>, ParamCount>* dchi,
                        const ThreadBudget& budget) const
{
  for (std::size_t i = 0; i < n; ++i) {
    // T = 0 is refused for every kind except None. A non-finite T is refused for every kind.
    if (T[i] == 0 && m_kind != ModelKind::None)
      throw Failure("the model cannot be evaluated at T = 0 K");
    if (!std::isfinite(T[i]))
      throw Failure("the model cannot be evaluated at a temperature that is "
                    "not finite");
  }
  // A derivative is produced only when dchi and want are both given and want marks that parameter.
  // Rows of dchi for wanted parameters must already hold n elements, because they are written by
  // index.
  auto wants = [&](Param q) { return dchi && want && (*want)[at(q)]; };
  std::vector<double> v(n);
  std::array<std::vector<double>, MaxJ + 1> dv;
  bool clusterDerivs = false;
  if (m_kind == ModelKind::Cluster) {
    // Cluster J derivatives are analytic and cover only constants up to m_nJ. If none of those is
    // wanted, clusterReduced skips the extra sums.
    for (int k = 1; k <= m_nJ; ++k)
      clusterDerivs = clusterDerivs || wants(static_cast<Param>(k - 1));
    if (clusterDerivs)
      for (int k = 1; k <= m_nJ; ++k)
        dv[static_cast<std::size_t>(k)].assign(n, 0.0);
    clusterReduced(p, T, n, v.data(), clusterDerivs ? &dv : nullptr, budget);
  } else if (m_kind == ModelKind::Spin) {
    // One diagonalisation per J vector serves every temperature; the J
    // derivatives by central differences on the levels, in double.
    auto average = [&](const ParamValues& q, std::vector<double>& out) {
      std::array<double, MaxJ + 1> J{};
      for (int k = 1; k <= MaxJ; ++k)
        J[static_cast<std::size_t>(k)] = q[at(static_cast<Param>(k - 1))];
      // Each call diagonalises once per J vector, so every wanted derivative costs two more
      // diagonalisations.
      const std::vector<Multiplet> lv = m_spinModel->levelsAt(J, budget);
      out.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = spinAverage(lv, T[i]);
    };
    average(p, v);
    for (int k = 1; k <= MaxJ; ++k) {
      const auto q = static_cast<Param>(k - 1);
      if (!wants(q))
        continue;
      // The step scales with the constant: J = -50 gives h = 5e-5, and J = 0.2 gives 1e-6. span is
      // taken from the rounded up and down values, so the quotient uses the step actually applied.
      const double h = 1e-6 * std::max(1.0, std::fabs(p[at(q)]));
      ParamValues up = p, down = p;
      up[at(q)] += h;
      down[at(q)] -= h;
      const double span = up[at(q)] - down[at(q)];
      std::vector<double> vu, vd;
      average(up, vu);
      average(down, vd);
      auto& d = dv[static_cast<std::size_t>(k)];
      d.assign(n, 0.0);
      for (std::size_t i = 0; i < n; ++i)
        d[i] = (vu[i] - vd[i]) / span;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      v[i] = reduced(p, T[i]);
    // J derivatives of the cheap kinds by central differences, with a
    // step scaled to the constant.
    for (int k = 1; k <= MaxJ; ++k) {
      const auto q = static_cast<Param>(k - 1);
      if (!wants(q))
        continue;
      auto& d = dv[static_cast<std::size_t>(k)];
      d.assign(n, 0.0);
      const double h = 1e-6 * std::max(1.0, std::fabs(p[at(q)]));
      ParamValues up = p, down = p;
      up[at(q)] += h;
      down[at(q)] -= h;
      const double span = up[at(q)] - down[at(q)];
      for (std::size_t i = 0; i < n; ++i)
        d[i] = (reduced(up, T[i]) - reduced(down, T[i])) / span;
    }
  }

  // The common tail of chicalc: Curie-Weiss denominator, g^2, impurity,
  // TIP; at T = theta the division and the impurity term are skipped.
  const double g = p[at(Param::G)], theta = p[at(Param::Theta)];
  const double alpha = p[at(Param::Alpha)], tip = p[at(Param::Tip)];
  const double S = m_spin;
  const double impS = S * (S + 1) * static_cast<double>(m_nmono);
  for (std::size_t i = 0; i < n; ++i) {
    const double d = T[i] - theta;
    // div is the denominator 8(T - theta), or 1 at T = theta. The derivatives below reuse it so
    // they follow the same skip.
    const double div = d != 0 ? 8 * d : 1.0;
    double mag = v[i];
    if (d != 0)
      mag = mag / (8 * d);
    mag = mag * g * g;
    mag = mag * (1 - alpha);
    double imp = 0;
    if (d != 0) {
      imp = g * g * impS / (8 * d);
      imp = imp * alpha;
    }
    chi[i] = mag + imp + tip;
    if (!std::isfinite(chi[i]))
      cannot("the susceptibility is not finite", T[i]);
    if (!dchi)
      continue;
    for (int k = 1; k <= MaxJ; ++k) {
      const auto q = static_cast<Param>(k - 1);
      if (wants(q))
        (*dchi)[at(q)][i] =
          k <= m_nJ || m_kind != ModelKind::Cluster
            ? (1 - alpha) * g * g * dv[static_cast<std::size_t>(k)][i] / div
            : 0.0;
    }
    if (wants(Param::G)) {
      // HSLS: g^2 v = 4 gamma a(a+1) + (1 - gamma) g^2 b(b+1), so only the
      // second term carries g.
      double dgv = 2 * g * v[i];
      if (m_kind == ModelKind::HSLS) {
        const double K = std::exp((T[i] * p[at(Param::J2)] - p[at(Param::J1)]) /
                                  (GasConstant * T[i]));
        const double gamma = std::isinf(K) ? 1.0 : K / (1 + K);
        const double b = m_pcoef[1][2];
        dgv = 2 * g * (1 - gamma) * b * (b + 1);
      }
      (*dchi)[at(Param::G)][i] =
        ((1 - alpha) * dgv + (d != 0 ? alpha * 2 * g * impS : 0.0)) / div;
    }
    if (wants(Param::Theta))
      (*dchi)[at(Param::Theta)][i] = d != 0 ? (mag + imp) / d : 0.0;
    if (wants(Param::Alpha))
      (*dchi)[at(Param::Alpha)][i] =
        (-g * g * v[i] + (d != 0 ? g * g * impS : 0.0)) / div;
    if (wants(Param::Tip))
      (*dchi)[at(Param::Tip)][i] = 1.0;
  }
}

} // namespace kovira
