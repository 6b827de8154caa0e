#include "evaluator.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "expsum.h"
#include "spin/aniso.h"
#include "spinmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovira {

namespace {

// Gas constant in J/(K mol), as the spin-equilibrium kind has always used
// it (four digits; CODATA 2018 gives 8.314462618).
constexpr double GasConstant = 8.314;

// Work below this many exponentials stays on the calling thread: waking
// the pool costs more than it saves.
constexpr std::size_t ParallelWork = 500000;

[[noreturn]] void cannot(const std::string& why, double T)
{
  throw EvalError({ EvalFailure::Kind::Model, T, why });
}

// The high-spin fraction of the spin equilibrium: K = e^((T dS - dH)/RT),
// gamma = K / (1 + K) (van 't Hoff); where K overflows a double gamma is
// its limit 1.
double highSpinFraction(double dH, double dS, double T)
{
  const double K = std::exp((T * dS - dH) / (GasConstant * T));
  return std::isinf(K) ? 1.0 : K / (1 + K);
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

const char* paramName(Param p)
{
  static const char* const names[ParamCount] = {
    "J1", "J2", "J3", "J4", "g", "theta", "alpha", "TIP"
  };
  return at(p) < ParamCount ? names[at(p)] : "";
}

bool Evaluator::anisotropic() const
{
  return m_kind == ModelKind::Spin && m_spec.spinModel &&
         m_spec.spinModel->file().anisotropic;
}

const std::vector<std::string>& Evaluator::namedParams() const
{
  static const std::vector<std::string> none;
  return anisotropic() ? m_spec.spinModel->file().params : none;
}

std::string Evaluator::paramLabel(Param p) const
{
  if (at(p) < ParamCount)
    return paramName(p);
  const auto& names = namedParams();
  const std::size_t k = at(p) - ParamCount;
  return k < names.size() ? names[k] : "P" + std::to_string(at(p) + 1);
}

void Evaluator::magnetisation(
  const ParamValues& p,
  const double* H,
  const double* T,
  std::size_t n,
  double* M,
  const ThreadBudget& budget,
  int gridOrder,
  const std::optional<std::array<double, 2>>& axis) const
{
  if (!anisotropic())
    throw Failure("the magnetisation needs an anisotropic spin model (a "
                  "\".spin\" file with g, D, E or euler on a centre)");
  for (std::size_t i = 0; i < n; ++i) {
    if (!(T[i] > 0) || !std::isfinite(T[i]))
      throw Failure("the magnetisation needs T > 0, not " + numtext(T[i]) +
                    " K");
    if (!(H[i] >= 0) || !std::isfinite(H[i]))
      throw Failure("the magnetisation needs a field H >= 0, not " +
                    numtext(H[i]) + " Oe");
  }
  const AnisoSystem sys = m_spec.spinModel->anisoSystem(p);
  SphereGrid grid;
  if (axis) {
    const double deg = 3.14159265358979323846 / 180;
    const double th = (*axis)[0] * deg, ph = (*axis)[1] * deg;
    grid.n.push_back({ std::sin(th) * std::cos(ph),
                       std::sin(th) * std::sin(ph),
                       std::cos(th) });
    grid.w.push_back(1);
  } else {
    grid = hemisphereGrid(gridOrder > 0 ? gridOrder : DefaultGridOrder);
  }
  // The points of each field together: one diagonalisation per direction.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = i;
  std::stable_sort(
    order.begin(), order.end(), [&](auto a, auto b) { return H[a] < H[b]; });
  for (std::size_t b = 0; b < n;) {
    std::size_t e = b;
    std::vector<double> Ts, Ms;
    while (e < n && H[order[e]] == H[order[b]])
      Ts.push_back(T[order[e++]]);
    Ms.resize(Ts.size());
    powderMagnetisation(
      sys, H[order[b]] / 1e4, Ts.data(), Ts.size(), Ms.data(), grid, budget);
    for (std::size_t k = b; k < e; ++k)
      M[order[k]] = Ms[k - b];
    b = e;
  }
}

ZeemanDiagram Evaluator::zeeman(const ParamValues& p,
                                double theta,
                                double phi,
                                double Bmax,
                                int n,
                                const ThreadBudget& budget) const
{
  if (!anisotropic())
    throw Failure("a Zeeman diagram needs an anisotropic spin model (a "
                  "\".spin\" file with g, D, E or euler on a centre)");
  if (!std::isfinite(theta) || !std::isfinite(phi))
    throw Failure("the direction of a Zeeman diagram is not finite");
  if (!(Bmax > 0) || !std::isfinite(Bmax))
    throw Failure("a Zeeman diagram needs a largest field above 0 T, not " +
                  numtext(Bmax));
  if (n < 2 || n > MaxZeemanFields)
    throw Failure("a Zeeman diagram takes 2 to " +
                  std::to_string(MaxZeemanFields) + " fields, not " +
                  std::to_string(n));
  ZeemanDiagram z;
  z.theta = theta;
  z.phi = phi;
  for (int k = 0; k < n; ++k)
    z.B.push_back(Bmax * k / (n - 1));
  const double deg = 3.14159265358979323846 / 180;
  const std::array<double, 3> dir{ std::sin(theta * deg) * std::cos(phi * deg),
                                   std::sin(theta * deg) * std::sin(phi * deg),
                                   std::cos(theta * deg) };
  z.E = zeemanLevels(m_spec.spinModel->anisoSystem(p), dir, z.B, budget);
  // B = 0 comes first: its lowest level is the zero of the diagram.
  const double e0 = z.E.front().front();
  for (std::vector<double>& levels : z.E)
    for (double& e : levels)
      e -= e0;
  return z;
}

// chi of an anisotropic ".spin" model at the temperatures T (the good ones
// of evaluate, at positions `where`), its tail included; derivatives by
// central differences (the zero-field solutions are cached, so theta,
// alpha and TIP cost no diagonalisation).
void Evaluator::anisoEvaluate(
  const ParamValues& p,
  const std::vector<double>& Tin,
  const std::vector<std::size_t>& whereIn,
  double* chi,
  const std::function<void(std::size_t, EvalFailure)>& fail,
  const Derivatives* d,
  const ThreadBudget& budget) const
{
  std::vector<double> T;
  std::vector<std::size_t> where;
  for (std::size_t j = 0; j < Tin.size(); ++j) {
    if (Tin[j] < 0)
      fail(whereIn[j],
           { EvalFailure::Kind::Model,
             Tin[j],
             "the anisotropic model needs T > 0" });
    else {
      T.push_back(Tin[j]);
      where.push_back(whereIn[j]);
    }
  }
  if (T.empty())
    return;
  const SpinModel& sm = *m_spec.spinModel;
  const double field = m_spec.field;
  auto values = [&](const ParamValues& q) {
    const AnisoSystem sys = sm.anisoSystem(q);
    const double C0 = curieConstant(sys);
    std::vector<double> v(T.size());
    if (field == 0) {
      const auto z = sm.zeroField(q, budget);
      for (std::size_t j = 0; j < T.size(); ++j)
        v[j] = vanVleck(*z, T[j]);
    } else {
      powderMagnetisation(sys,
                          field / 1e4,
                          T.data(),
                          T.size(),
                          v.data(),
                          hemisphereGrid(DefaultGridOrder),
                          budget);
      for (double& x : v)
        x *= NAMuB / field;
    }
    const double theta = q[at(Param::Theta)], alpha = q[at(Param::Alpha)];
    const double tip = q[at(Param::Tip)];
    for (std::size_t j = 0; j < T.size(); ++j) {
      const double inner = v[j] / (1 - theta * v[j] / C0);
      const double dT = T[j] - theta;
      const double imp = dT != 0 ? C0 / dT : 0.0;
      v[j] = (1 - alpha) * inner + alpha * imp + tip;
    }
    return v;
  };
  std::vector<double> v;
  try {
    v = values(p);
  } catch (const Failure& e) {
    for (std::size_t j = 0; j < T.size(); ++j)
      fail(where[j], { EvalFailure::Kind::Other, T[j], e.what() });
    return;
  }
  std::vector<char> ok(T.size(), 1);
  for (std::size_t j = 0; j < T.size(); ++j) {
    chi[where[j]] = v[j];
    if (!std::isfinite(v[j])) {
      ok[j] = 0;
      fail(where[j],
           { EvalFailure::Kind::Model,
             T[j],
             "the susceptibility is not "
             "finite" });
    }
  }
  if (!d || !d->out)
    return;
  for (std::size_t k = 0; k < ParamSlots; ++k) {
    if (!d->want[k] || (k >= ParamCount && !d->named))
      continue;
    std::vector<double>& row = d->row(k);
    if (k == at(Param::Tip)) {
      for (std::size_t j = 0; j < T.size(); ++j)
        row[where[j]] = 1.0;
      continue;
    }
    const double h = 1e-6 * std::max(1.0, std::fabs(p[k]));
    ParamValues up = p, down = p;
    up[k] += h;
    down[k] -= h;
    const std::vector<double> vu = values(up), vd = values(down);
    for (std::size_t j = 0; j < T.size(); ++j)
      if (ok[j])
        row[where[j]] = (vu[j] - vd[j]) / (up[k] - down[k]);
  }
}

Evaluator::Evaluator(ModelSpec spec)
  : m_spec(std::move(spec))
  , m_kind(kindOf(m_spec.fitkind))
  , m_nJ(std::max(0, m_spec.nJ))
{
  // The checks in the order a temperature meets them.
  switch (m_kind) {
    case ModelKind::Cluster:
      if (m_spec.rows > MaxStates)
        m_unusable = "more than 150000 states";
      else if (m_spec.nJ > MaxJ)
        m_unusable = "more than 4 exchange constants";
      else if (m_spec.rows == 0)
        m_unusable = "the cluster has no states";
      else if (!m_spec.table)
        m_unusable = "the cluster's states are not prepared";
      break;
    case ModelKind::Power:
    case ModelKind::Power2:
    case ModelKind::Power3:
      if (m_spec.rows > MaxSeries)
        m_unusable = "more than 10 series rows";
      break;
    case ModelKind::Spin:
      if (!m_spec.spinModel)
        m_unusable = "no spin cluster is loaded";
      break;
    case ModelKind::None:
    case ModelKind::HSLS:
    case ModelKind::Power4:
    case ModelKind::Fisher:
      break;
    default:
      m_unusable = "unknown model kind " + numtext(m_spec.fitkind);
  }
  if (m_kind != ModelKind::Cluster)
    m_nJ = std::min(m_nJ, MaxJ);
}

double Evaluator::workBytes() const
{
  return m_kind == ModelKind::Spin && m_spec.spinModel
           ? m_spec.spinModel->workBytes()
           : 0;
}

std::size_t Evaluator::clusterGroups() const
{
  return m_kind == ModelKind::Cluster && m_spec.table ? m_spec.table->groups
                                                      : 0;
}

// The reduced value v of the kinds other than the cluster and ".spin" at
// one temperature, J from p.
double Evaluator::reduced(const ParamValues& p,
                          double T,
                          EvalNotes* notes) const
{
  const double J1 = p[at(Param::J1)], J2 = p[at(Param::J2)];
  const auto& pc = m_spec.pcoef;
  const int rows = m_spec.rows;
  auto ipow = [](double x, int k) {
    return std::pow(x, static_cast<double>(k));
  };
  switch (m_kind) {
    case ModelKind::None:
      return 0;
    case ModelKind::Power: {
      // Ratio of two power series in |J|/T.
      const double x = std::fabs(J1 / T);
      double num = 0, den = 0;
      for (int i = 1; i <= rows; ++i) {
        const double q = ipow(x, i - 1);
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
      for (int i = 1; i <= rows; ++i)
        sum += pc[static_cast<std::size_t>(i)][1] * ipow(y, i);
      return 0.75 * (1 + sum);
    }
    case ModelKind::Power3: {
      const double S = m_spec.spin;
      const double y = J1 / T;
      const double X = S * (S + 1);
      double sum = 0;
      for (int i = 1; i <= rows; ++i) {
        // Every coefficient of row i goes with X^i, not X^k.
        double inner = 0;
        for (int k = 1; k <= i; ++k)
          inner +=
            pc[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] *
            ipow(X, i);
        sum += inner * ipow(y, i);
      }
      return S * (S + 1) * (1 + sum);
    }
    case ModelKind::HSLS: {
      // Thermal equilibrium of two spin states a and b; J1 is dH in J/mol,
      // J2 is dS in J/(K mol).
      const double g = p[at(Param::G)];
      const double a = pc[1][1], b = pc[1][2];
      const double gamma = highSpinFraction(J1, J2, T);
      if (g * g == 0)
        cannot("g is zero", T);
      return (4 * gamma * a * (a + 1) + (1 - gamma) * g * g * b * (b + 1)) /
             (g * g);
    }
    case ModelKind::Power4: {
      // Pade approximant in J1/T whose coefficients are polynomials in J2.
      const double y = J1 / T;
      double c[7] = {};
      for (std::size_t i = 1; i <= 6; ++i)
        for (std::size_t k = 1; k <= 5; ++k)
          c[i] += pc[i][k] * ipow(J2, static_cast<int>(k) - 1);
      const double N = c[1] + c[2] * y + c[3] * y * y;
      const double D = 1 + c[4] * y + c[5] * y * y + c[6] * y * y * y;
      if (D == 0)
        cannot("the denominator of the power4 series is zero", T);
      return 3 * N / D;
    }
    case ModelKind::Fisher: {
      // Fisher's classical spin chain (M. E. Fisher, Am. J. Phys. 32, 343
      // (1964)).
      const double S = m_spec.spin;
      const double K = 2 * J1 * S * (S + 1) / T;
      if (K == 0) {
        if (notes)
          notes->zeroJ = true;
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
    default:
      cannot(m_unusable, T);
  }
}

// The Boltzmann sums of the merged cluster states, num = sum A w and den =
// sum B w with w_g = e^(-(E_g - ref)/T), and with nk, dk the same sums
// weighted by the coefficient of J_k. Exponents are taken from the most
// populated end of the spectrum, so the largest is 0 and none overflows;
// each temperature is summed by one thread in one fixed order.
void Evaluator::clusterSums(const ParamValues& p,
                            const double* T,
                            std::size_t nt,
                            double* num,
                            double* den,
                            std::array<std::vector<double>, MaxJ + 1>* nk,
                            std::array<std::vector<double>, MaxJ + 1>* dk,
                            const ThreadBudget& budget) const
{
  const ClusterTable& t = *m_spec.table;
  const std::size_t n = t.padded;
  // Energies in K, summed k = 1..nJ in order.
  std::vector<double> E(n, 0.0);
  for (int k = 1; k <= t.nJ; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    const double J = p[ku - 1];
    for (std::size_t g = 0; g < n; ++g)
      E[g] += t.coef[ku][g] * J;
  }
  double eMin = 0, eMax = 0;
  if (t.groups > 0) {
    auto [lo, hi] = std::minmax_element(
      E.begin(), E.begin() + static_cast<std::ptrdiff_t>(t.groups));
    eMin = *lo;
    eMax = *hi;
  }
  std::vector<double> ref(nt), invT(nt);
  for (std::size_t i = 0; i < nt; ++i) {
    ref[i] = T[i] > 0 ? eMin : eMax;
    invT[i] = 1 / T[i];
    num[i] = den[i] = 0;
  }
  const int kmax = nk ? t.nJ : 0;
  for (int k = 1; k <= kmax; ++k) {
    (*nk)[static_cast<std::size_t>(k)].assign(nt, 0.0);
    (*dk)[static_cast<std::size_t>(k)].assign(nt, 0.0);
  }
  auto part = [&](std::size_t b, std::size_t e, const ThreadBudget&) {
    expSums(E.data(),
            t.A.data(),
            t.B.data(),
            n,
            ref.data() + b,
            invT.data() + b,
            e - b,
            num + b,
            den + b);
    for (int k = 1; k <= kmax; ++k) {
      const auto ku = static_cast<std::size_t>(k);
      expSums(E.data(),
              t.AC[ku].data(),
              t.BC[ku].data(),
              n,
              ref.data() + b,
              invT.data() + b,
              e - b,
              (*nk)[ku].data() + b,
              (*dk)[ku].data() + b);
    }
  };
  if (n * nt * static_cast<std::size_t>(1 + kmax) < ParallelWork)
    part(0, nt, budget);
  else
    parallelFor(nt, budget, part);
}

// <S(S+1)> over the ".spin" cluster's multiplets at each temperature: one
// diagonalisation per J vector serves every temperature.
std::vector<double> Evaluator::spinAverages(const ParamValues& p,
                                            const double* T,
                                            std::size_t n,
                                            const ThreadBudget& budget) const
{
  std::array<double, MaxJ + 1> J{};
  for (int k = 1; k <= MaxJ; ++k)
    J[static_cast<std::size_t>(k)] = p[at(static_cast<Param>(k - 1))];
  // Each diagonalisation may take seconds: a stop is answered before it.
  budget.checkStop();
  std::vector<double> v(n);
  if (m_spec.spinModel->usesLanczos()) {
    const auto run = m_spec.spinModel->lanczosAt(J, budget);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = lanczosSpinAverage(*run, T[i]).value;
    return v;
  }
  const auto lv = m_spec.spinModel->levelsAt(J, budget);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = spinAverage(*lv, T[i]);
  return v;
}

void Evaluator::evaluate(const ParamValues& p,
                         const double* T,
                         std::size_t n,
                         double* chi,
                         std::optional<EvalFailure>* errors,
                         const Derivatives* d,
                         const ThreadBudget& budget,
                         EvalNotes* notes) const
{
  const auto NaN = std::numeric_limits<double>::quiet_NaN();
  std::vector<char> ok(n, 0);
  auto fail = [&](std::size_t i, EvalFailure f) {
    if (!errors)
      throw EvalError(std::move(f));
    chi[i] = NaN;
    errors[i] = std::move(f);
    ok[i] = 0;
  };
  // What fails at one temperature fails there alone.
  auto guarded = [&](std::size_t i, auto&& body) {
    try {
      body();
    } catch (const EvalError& e) {
      fail(i, e.failure());
    } catch (const Failure& e) {
      if (!errors)
        throw;
      fail(i, { EvalFailure::Kind::Other, T[i], e.what() });
    }
  };
  auto wants = [&](Param q) { return d && d->out && d->want[at(q)]; };

  // The checks every temperature meets first.
  std::vector<double> good;
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < n; ++i) {
    if (errors)
      errors[i].reset();
    if (T[i] == 0 && m_kind != ModelKind::None)
      fail(i, { EvalFailure::Kind::ZeroT, T[i], "" });
    else if (!std::isfinite(T[i]))
      fail(i, { EvalFailure::Kind::NotFiniteT, T[i], "" });
    else if (!m_unusable.empty())
      fail(i, { EvalFailure::Kind::Model, T[i], m_unusable });
    else {
      ok[i] = 1;
      good.push_back(T[i]);
      where.push_back(i);
    }
  }

  if (anisotropic()) {
    if (!good.empty())
      anisoEvaluate(
        p,
        good,
        where,
        chi,
        [&](std::size_t i, EvalFailure f) { fail(i, std::move(f)); },
        d,
        budget);
    return;
  }

  // The reduced value v of the kind, and dv/dJ_k.
  std::vector<double> v(n, 0.0);
  std::array<std::vector<double>, MaxJ + 1> dv;
  for (int k = 1; k <= MaxJ; ++k)
    if (wants(static_cast<Param>(k - 1)))
      dv[static_cast<std::size_t>(k)].assign(n, 0.0);
  auto centralDifference = [&](int k, auto&& values) {
    const auto q = static_cast<Param>(k - 1);
    const double h = 1e-6 * std::max(1.0, std::fabs(p[at(q)]));
    ParamValues up = p, down = p;
    up[at(q)] += h;
    down[at(q)] -= h;
    const double span = up[at(q)] - down[at(q)];
    const std::vector<double> vu = values(up), vd = values(down);
    for (std::size_t j = 0; j < where.size(); ++j)
      dv[static_cast<std::size_t>(k)][where[j]] = (vu[j] - vd[j]) / span;
  };
  if (m_kind == ModelKind::Cluster && !good.empty()) {
    bool derivs = false;
    for (int k = 1; k <= m_nJ; ++k)
      derivs = derivs || wants(static_cast<Param>(k - 1));
    const std::size_t m = good.size();
    std::vector<double> num(m), den(m);
    std::array<std::vector<double>, MaxJ + 1> nk, dk;
    clusterSums(p,
                good.data(),
                m,
                num.data(),
                den.data(),
                derivs ? &nk : nullptr,
                derivs ? &dk : nullptr,
                budget);
    // dv/dJk = -(1/T) (sum A c_k w / sum B w - v sum B c_k w / sum B w)
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t i = where[j];
      if (den[j] == 0) {
        fail(i,
             { EvalFailure::Kind::Model,
               T[i],
               "the sum of the state "
               "weights is zero" });
        continue;
      }
      v[i] = num[j] / den[j];
      for (int k = 1; derivs && k <= m_nJ; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        if (!dv[ku].empty())
          dv[ku][i] = -(nk[ku][j] - v[i] * dk[ku][j]) / (T[i] * den[j]);
      }
    }
  } else if (m_kind == ModelKind::Spin && !good.empty()) {
    try {
      const std::vector<double> vs =
        spinAverages(p, good.data(), good.size(), budget);
      for (std::size_t j = 0; j < where.size(); ++j)
        v[where[j]] = vs[j];
      for (int k = 1; k <= MaxJ; ++k)
        if (wants(static_cast<Param>(k - 1)))
          centralDifference(k, [&](const ParamValues& q) {
            return spinAverages(q, good.data(), good.size(), budget);
          });
    } catch (const Interrupted&) {
      throw; // no temperature's fault
    } catch (const Failure& e) {
      if (!errors)
        throw;
      for (std::size_t i : where)
        fail(i, { EvalFailure::Kind::Other, T[i], e.what() });
    }
  } else if (!good.empty()) {
    for (std::size_t i : where)
      guarded(i, [&] { v[i] = reduced(p, T[i], notes); });
    for (int k = 1; k <= MaxJ; ++k)
      if (wants(static_cast<Param>(k - 1)))
        centralDifference(k, [&](const ParamValues& q) {
          std::vector<double> out(where.size());
          for (std::size_t j = 0; j < where.size(); ++j)
            out[j] = ok[where[j]] ? reduced(q, T[where[j]], nullptr) : 0.0;
          return out;
        });
  }

  // The common tail: Curie-Weiss denominator, g^2, impurity, TIP; at
  // T = theta the division and the impurity term are skipped.
  const double g = p[at(Param::G)], theta = p[at(Param::Theta)];
  const double alpha = p[at(Param::Alpha)], tip = p[at(Param::Tip)];
  const double S = m_spec.spin;
  const double impS = S * (S + 1) * static_cast<double>(m_spec.nmono);
  for (std::size_t i = 0; i < n; ++i) {
    if (!ok[i])
      continue;
    const double dT = T[i] - theta;
    double mag = v[i];
    if (dT != 0)
      mag = mag / (8 * dT);
    mag = mag * g * g;
    mag = mag * (1 - alpha);
    double imp = 0;
    if (dT != 0) {
      imp = g * g * impS / (8 * dT);
      imp = imp * alpha;
    }
    chi[i] = mag + imp + tip;
    if (!std::isfinite(chi[i])) {
      fail(i,
           { EvalFailure::Kind::Model,
             T[i],
             "the susceptibility is not "
             "finite" });
      continue;
    }
    if (!d || !d->out)
      continue;
    auto& out = *d->out;
    const double div = dT != 0 ? 8 * dT : 1.0;
    for (int k = 1; k <= MaxJ; ++k) {
      const auto q = static_cast<Param>(k - 1);
      if (wants(q))
        out[at(q)][i] =
          k <= m_nJ || m_kind != ModelKind::Cluster
            ? (1 - alpha) * g * g * dv[static_cast<std::size_t>(k)][i] / div
            : 0.0;
    }
    if (wants(Param::G)) {
      // HSLS: g^2 v = 4 gamma a(a+1) + (1 - gamma) g^2 b(b+1), so only the
      // second term carries g.
      double dgv = 2 * g * v[i];
      if (m_kind == ModelKind::HSLS) {
        const double gamma =
          highSpinFraction(p[at(Param::J1)], p[at(Param::J2)], T[i]);
        const double b = m_spec.pcoef[1][2];
        dgv = 2 * g * (1 - gamma) * b * (b + 1);
      }
      out[at(Param::G)][i] =
        ((1 - alpha) * dgv + (dT != 0 ? alpha * 2 * g * impS : 0.0)) / div;
    }
    if (wants(Param::Theta))
      out[at(Param::Theta)][i] = dT != 0 ? (mag + imp) / dT : 0.0;
    if (wants(Param::Alpha))
      out[at(Param::Alpha)][i] =
        (-g * g * v[i] + (dT != 0 ? g * g * impS : 0.0)) / div;
    if (wants(Param::Tip))
      out[at(Param::Tip)][i] = 1.0;
  }
}

} // namespace kovira
