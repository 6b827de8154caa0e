/*
 * Builds an anisotropic spin cluster's Hamiltonian and derives susceptibility and magnetisation
 * from it. The cluster has per-site g and D tensors and isotropic exchange bonds. prepare sets up
 * the zero-field matrix H0 and the three Zeeman operators once in the product basis.
 * solveZeroField diagonalises H0, by blocks of total M when the cluster is axial about z. It
 * stores each level's first-order and second-order terms, which vanVleck weighs with Boltzmann
 * factors at any T. magnetisationPrepared adds a field along a direction and averages the moment
 * along it; powderMagnetisation averages that over a hemisphere grid from hemisphereGrid, solving
 * one rotational sector found by zRotationOrder.
 */
#include "aniso.h"

#include "base/failure.h"
#include "symeigen.h"

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numeric>
#include <string>

namespace kovira {

namespace {

using cd = std::complex<double>;
using CMat = Eigen::MatrixXcd;
using SpMat = Eigen::SparseMatrix<cd>;
// Converts Euler angles from degrees and spaces the grid's nodes and azimuths.
constexpr double Pi = 3.14159265358979323846;

// The three components of one spin's operators in its |S, M> basis, index
// k = S - M (M from S down to -S).
struct LocalSpin
{
  // Sx, Sy and Sz in that order, each (2S+1) x (2S+1).
  std::array<CMat, 3> S;
};

LocalSpin localSpin(int twoS)
{
  // Example: twoS = 1 gives d = 2 and s = 0.5; index 0 is M = +1/2 and index 1 is M = -1/2.
  const int d = twoS + 1;
  const double s = 0.5 * twoS;
  CMat plus = CMat::Zero(d, d), minus = CMat::Zero(d, d), z = CMat::Zero(d, d);
  for (int k = 0; k < d; ++k) {
    const double m = s - k;
    z(k, k) = m;
    // S+ moves index k to k - 1 with element sqrt(s(s+1) - m(m+1)), where m is the source's M. For
    // s = 1/2, k = 1, m = -1/2: sqrt(3/4 + 1/4) = 1.
    if (k > 0)
      plus(k - 1, k) = std::sqrt(s * (s + 1) - m * (m + 1));
    if (k + 1 < d)
      minus(k + 1, k) = std::sqrt(s * (s + 1) - m * (m - 1));
  }
  LocalSpin l;
  // Sx = (S+ + S-)/2 and Sy = (S+ - S-)/(2i); dividing by 2i is written as multiplying by -i/2.
  l.S[0] = (plus + minus) * 0.5;
  l.S[1] = (plus - minus) * cd(0, -0.5);
  l.S[2] = z;
  return l;
}

// The cluster's matrices in its product basis, built once per system: the
// zero-field H, and Z_a = sum_i sum_b g_i,ab S_i,b (mu_a = -Z_a).
struct Prepared
{
  int N = 0;
  CMat H0;
  std::array<SpMat, 3> Z;
  // Used to group states into equal-M blocks and to compute sz2.
  std::vector<int> twoM; // twice the total M of each basis state
};

void checkFinite(const AnisoSystem& s)
{
  for (const AnisoSite& site : s.sites)
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b)
        if (!std::isfinite(site.g[a][b]) || !std::isfinite(site.D[a][b]))
          throw Failure("a g or D value of the cluster is not finite");
  for (double c : s.coupling)
    if (!std::isfinite(c))
      throw Failure("an exchange constant is not finite");
}

Prepared prepare(const AnisoSystem& s)
{
  checkFinite(s);
  const std::size_t ns = s.sites.size();
  std::vector<int> dims(ns), strides(ns);
  double N = 1;
  // Strides are built from the last site, so the last site's index varies fastest. Example: sites
  // with dims 2 and 3 get strides 3 and 1 and N = 6; state 4 has site 0 at index 1 and site 1 at
  // index 1.
  for (std::size_t i = ns; i-- > 0;) {
    dims[i] = s.sites[i].twoS + 1;
    strides[i] = static_cast<int>(N);
    N *= dims[i];
  }
  Prepared p;
  p.N = static_cast<int>(N);
  const Eigen::Index n = p.N;
  p.H0 = CMat::Zero(n, n);
  p.twoM.assign(static_cast<std::size_t>(n), 0);
  std::vector<LocalSpin> spins(ns);
  for (std::size_t i = 0; i < ns; ++i)
    spins[i] = localSpin(s.sites[i].twoS);
  auto localIndex = [&](int state, std::size_t i) {
    return (state / strides[i]) % dims[i];
  };
  // twoS - 2k is twice that site's M; the sum over sites gives twice the total M.
  for (int st = 0; st < p.N; ++st)
    for (std::size_t i = 0; i < ns; ++i)
      p.twoM[static_cast<std::size_t>(st)] +=
        s.sites[i].twoS - 2 * localIndex(st, i);

  // Single-centre terms: S.D.S, and the rows of the Zeeman operators.
  std::array<std::vector<Eigen::Triplet<cd>>, 3> zt;
  for (std::size_t i = 0; i < ns; ++i) {
    const LocalSpin& L = spins[i];
    const int d = dims[i];
    CMat h = CMat::Zero(d, d);
    std::array<CMat, 3> z;
    for (int a = 0; a < 3; ++a) {
      z[static_cast<std::size_t>(a)] = CMat::Zero(d, d);
      for (int b = 0; b < 3; ++b) {
        const auto ua = static_cast<std::size_t>(a);
        const auto ub = static_cast<std::size_t>(b);
        // h = sum_ab D_ab S_a S_b and z_a = sum_b g_ab S_b, both in the site's own basis.
        h += s.sites[i].D[ua][ub] * (L.S[ua] * L.S[ub]);
        z[ua] += s.sites[i].g[ua][ub] * L.S[ub];
      }
    }
    // base is the state with site i at index 0, so base + k2 * stride runs over the states that
    // differ only at site i.
    for (int st = 0; st < p.N; ++st) {
      const int k = localIndex(st, i);
      const int base = st - k * strides[i];
      for (int k2 = 0; k2 < d; ++k2) {
        const int to = base + k2 * strides[i];
        p.H0(to, st) += h(k2, k);
        for (std::size_t a = 0; a < 3; ++a)
          if (z[a](k2, k) != cd(0))
            zt[a].emplace_back(to, st, z[a](k2, k));
      }
    }
  }
  for (std::size_t a = 0; a < 3; ++a) {
    p.Z[a].resize(n, n);
    p.Z[a].setFromTriplets(zt[a].begin(), zt[a].end());
  }

  // Exchange: c (Sz_a Sz_b + (S+_a S-_b + S-_a S+_b)/2).
  for (const SpinBond& bd : s.bonds) {
    // bd.j indexes the coupling list; a zero constant adds nothing and is skipped.
    const double c = s.coupling[static_cast<std::size_t>(bd.j)];
    if (c == 0)
      continue;
    const auto a = static_cast<std::size_t>(bd.a);
    const auto b = static_cast<std::size_t>(bd.b);
    const double sa = 0.5 * s.sites[a].twoS, sb = 0.5 * s.sites[b].twoS;
    for (int st = 0; st < p.N; ++st) {
      const int ka = localIndex(st, a), kb = localIndex(st, b);
      const double ma = sa - ka, mb = sb - kb;
      // The Sz_a Sz_b part is diagonal in the product basis.
      p.H0(st, st) += c * ma * mb;
      // S+_a S-_b: M_a up (k_a - 1), M_b down (k_b + 1).
      if (ka > 0 && kb + 1 < dims[b]) {
        // Raising M at site a lowers its index by 1 (minus its stride); lowering M at site b
        // raises its index (plus its stride).
        const int to = st - strides[a] + strides[b];
        p.H0(to, st) += 0.5 * c * std::sqrt(sa * (sa + 1) - ma * (ma + 1)) *
                        std::sqrt(sb * (sb + 1) - mb * (mb - 1));
      }
      if (kb > 0 && ka + 1 < dims[a]) {
        const int to = st + strides[a] - strides[b];
        p.H0(to, st) += 0.5 * c * std::sqrt(sa * (sa + 1) - ma * (ma - 1)) *
                        std::sqrt(sb * (sb + 1) - mb * (mb + 1));
      }
    }
  }
  return p;
}

// True where every g and D is diagonal with equal x and y entries: H(0)
// then keeps the total M.
bool axialAboutZ(const AnisoSystem& s)
{
  auto axial = [](const Tensor3& t) {
    double big = 0;
    for (const auto& row : t)
      for (double v : row)
        big = std::max(big, std::fabs(v));
    // The tolerance scales with the tensor's largest entry, so the test is relative.
    const double tol = 1e-12 * (1 + big);
    return std::fabs(t[0][1]) <= tol && std::fabs(t[0][2]) <= tol &&
           std::fabs(t[1][2]) <= tol && std::fabs(t[1][0]) <= tol &&
           std::fabs(t[2][0]) <= tol && std::fabs(t[2][1]) <= tol &&
           std::fabs(t[0][0] - t[1][1]) <= tol;
  };
  // With no sites this is true.
  return std::all_of(s.sites.begin(), s.sites.end(), [&](const AnisoSite& x) {
    return axial(x.g) && axial(x.D);
  });
}

// Eigen's solver on the Hermitian a, vectors included, or Failure.
using HermitianSolver = Eigen::SelfAdjointEigenSolver<CMat>;
void solveHermitian(const CMat& a, HermitianSolver& es)
{
  es.compute(a, Eigen::ComputeEigenvectors);
  if (es.info() != Eigen::Success)
    throw Failure("the eigenvalue routine did not converge on a " +
                  std::to_string(a.rows()) + " x " + std::to_string(a.rows()) +
                  " anisotropic spin matrix");
}

// Eigenvalues ascending and eigenvectors (columns) of the Hermitian m.
// Eigen's solver, not LAPACK's zheevd: the OpenBLAS build we link reads
// outside its arrays in zheevd's reduction for some sizes (found by
// valgrind on a 4 x S = 1 cluster), and these matrices are small.
// A large block's call under a stop flag runs as a stoppable task owning
// the matrix, so that Interrupt is answered inside it.
void eigen(CMat& m, Eigen::VectorXd& w, const ThreadBudget& budget)
{
  // m is moved into the lambda, so its size must be read first.
  const Eigen::Index rows = m.rows(); // before the lambda takes m
  auto r = solveBlock(budget, rows, [a = std::move(m)] {
    HermitianSolver es;
    solveHermitian(a, es);
    return std::make_pair(Eigen::VectorXd(es.eigenvalues()),
                          CMat(es.eigenvectors()));
  });
  // Eigenvalues come out ascending, with eigenvectors as the columns written back into m.
  w = std::move(r.first);
  m = std::move(r.second);
}

} // namespace

// Gives R diag(a, b, c) R^T with R = Rz(e0) Ry(e1) Rz(e2) in degrees; zero angles give diag(a, b,
// c).
Tensor3 rotatedTensor(double a,
                      double b,
                      double c,
                      const std::array<double, 3>& eulerDegrees)
{
  const double deg = Pi / 180;
  auto rz = [](double t) {
    Eigen::Matrix3d r;
    r << std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1;
    return r;
  };
  auto ry = [](double t) {
    Eigen::Matrix3d r;
    r << std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t);
    return r;
  };
  const Eigen::Matrix3d R = rz(eulerDegrees[0] * deg) *
                            ry(eulerDegrees[1] * deg) *
                            rz(eulerDegrees[2] * deg);
  const Eigen::Matrix3d t =
    R * Eigen::Vector3d(a, b, c).asDiagonal() * R.transpose();
  Tensor3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = t(i, j);
  return out;
}

double curieConstant(const AnisoSystem& s)
{
  double sum = 0;
  for (const AnisoSite& site : s.sites) {
    const double S = 0.5 * site.twoS;
    double tr = 0; // tr(g^T g)
    for (const auto& row : site.g)
      for (double v : row)
        tr += v * v;
    sum += S * (S + 1) * tr / 3;
  }
  return NAMuB2OverKB / 3 * sum;
}

ZeroField solveZeroField(const AnisoSystem& s, const ThreadBudget& budget)
{
  const Prepared p = prepare(s);
  const Eigen::Index n = p.N;
  ZeroField z;
  z.blocked = axialAboutZ(s);
  // The blocks: states of equal total M, or all states.
  std::map<int, std::vector<int>> byM;
  // When the cluster is not axial, every state shares key 0, giving one block of size N.
  for (int st = 0; st < p.N; ++st)
    byM[z.blocked ? p.twoM[static_cast<std::size_t>(st)] : 0].push_back(st);

  CMat V = CMat::Zero(n, n);
  Eigen::VectorXd E(n);
  // Each entry pairs a block's first column in V and E with the basis states of that block.
  std::vector<std::pair<Eigen::Index, std::vector<int>>> blocks; // first col
  Eigen::Index col = 0;
  // The map runs over blocks in ascending twoM, so E is not sorted by energy until the stable_sort
  // below.
  for (auto& [m, idx] : byM) {
    (void)m;
    const auto nb = static_cast<Eigen::Index>(idx.size());
    CMat h(nb, nb);
    for (Eigen::Index j = 0; j < nb; ++j)
      for (Eigen::Index i = 0; i < nb; ++i)
        h(i, j) = p.H0(idx[static_cast<std::size_t>(i)],
                       idx[static_cast<std::size_t>(j)]);
    Eigen::VectorXd w;
    eigen(h, w, budget);
    // A block's eigenvectors are nonzero only on that block's basis rows, so they are scattered
    // into those rows of V.
    for (Eigen::Index j = 0; j < nb; ++j) {
      E(col + j) = w(j);
      for (Eigen::Index i = 0; i < nb; ++i)
        V(idx[static_cast<std::size_t>(i)], col + j) = h(i, j);
    }
    blocks.emplace_back(col, idx);
    col += nb;
  }

  // |<n|mu_a|m>|^2 summed over a, from two products instead of three: with
  // mu+ = mu_x + i mu_y, |<n|mu_x|m>|^2 + |<n|mu_y|m>|^2 =
  // (|<n|mu+|m>|^2 + |<m|mu+|n>|^2) / 2, as mu- is the adjoint of mu+.
  // Rows n of a block need only its rows of Z V.
  const SpMat Zplus = p.Z[0] + cd(0, 1) * p.Z[1];
  Eigen::MatrixXd W = Eigen::MatrixXd::Zero(n, n), Wplus(n, n);
  // The first pass fills Wplus from mu+ and the second fills W from mu_z. The sign of mu = -Z
  // drops out under |.|^2.
  for (const SpMat* Za : { &Zplus, &p.Z[2] }) {
    const CMat Y = *Za * V;
    Eigen::MatrixXd& into = Za == &Zplus ? Wplus : W;
    for (const auto& [first, idx] : blocks) {
      const auto nb = static_cast<Eigen::Index>(idx.size());
      // P holds <n|Z|m> for the block's levels n and every level m, built only from the block's
      // rows of V and Z V.
      CMat Vb(nb, nb), Yb(nb, n);
      for (Eigen::Index i = 0; i < nb; ++i) {
        Vb.row(i) = V.row(idx[static_cast<std::size_t>(i)]).segment(first, nb);
        Yb.row(i) = Y.row(idx[static_cast<std::size_t>(i)]);
      }
      CMat P(nb, n);
      adjointProduct(static_cast<int>(nb),
                     static_cast<int>(n),
                     static_cast<int>(nb),
                     Vb.data(),
                     Yb.data(),
                     P.data());
      into.middleRows(first, nb) = P.cwiseAbs2();
    }
  }
  W += 0.5 * (Wplus + Wplus.transpose());

  // Energies closer than tol count as degenerate; tol grows with the spectrum's spread.
  const double spread = n > 0 ? E.maxCoeff() - E.minCoeff() : 0;
  const double tol = 1e-9 * std::max(1.0, spread);
  std::vector<double> a(static_cast<std::size_t>(n), 0.0),
    b(static_cast<std::size_t>(n), 0.0), sz2(static_cast<std::size_t>(n), 0.0);
  for (Eigen::Index i = 0; i < n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    for (Eigen::Index j = 0; j < n; ++j) {
      const double d = E(i) - E(j);
      // Degenerate pairs, including i = j, add to the Curie-like term a. Other pairs add to the
      // van Vleck term b = -2 sum_j W/(Ei - Ej).
      if (std::fabs(d) <= tol)
        a[ui] += W(i, j);
      else
        b[ui] -= 2 * W(i, j) / d;
    }
    // sz2 is <i|(total Sz)^2|i>, taken from each basis state's M and the level's weights on it.
    for (Eigen::Index st = 0; st < n; ++st) {
      const double m = 0.5 * p.twoM[static_cast<std::size_t>(st)];
      sz2[ui] += std::norm(V(st, i)) * m * m;
    }
  }
  std::vector<std::size_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // stable_sort keeps levels of equal energy in block order.
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) {
    return E(static_cast<Eigen::Index>(x)) < E(static_cast<Eigen::Index>(y));
  });
  for (std::size_t k : order) {
    z.E.push_back(E(static_cast<Eigen::Index>(k)));
    z.a.push_back(a[k]);
    z.b.push_back(b[k]);
    z.sz2.push_back(sz2[k]);
  }
  return z;
}

// chi = NAMuB2OverKB * sum_n w_n (a_n/T + b_n) / (3Z). For one S = 1/2 site with g = 2 I, both
// levels have a = 4 * 0.75 = 3 and b = 0. That gives NAMuB2OverKB * 6/T / 6, matching
// curieConstant / T.
double vanVleck(const ZeroField& z, double T)
{
  // With no levels the susceptibility is 0.
  if (z.E.empty())
    return 0;
  const double e0 = z.E.front();
  double Z = 0, sum = 0;
  for (std::size_t n = 0; n < z.E.size(); ++n) {
    // Energies are measured from the lowest level, so the largest weight is 1 and Z >= 1.
    const double w = std::exp(-(z.E[n] - e0) / T);
    Z += w;
    sum += w * (z.a[n] / T + z.b[n]);
  }
  return NAMuB2OverKB * sum / (3 * Z);
}

namespace {

void magnetisationPrepared(const Prepared& p,
                           double B,
                           const std::array<double, 3>& n,
                           const double* T,
                           std::size_t nt,
                           double* M,
                           const ThreadBudget& budget = ThreadBudget())
{
  const SpMat Zn = n[0] * p.Z[0] + n[1] * p.Z[1] + n[2] * p.Z[2];
  // Kept per thread, as the eigenvalue routine's work arrays are.
  thread_local CMat H, Y;
  thread_local Eigen::VectorXd w, mu;
  H = p.H0;
  // mu.n = -Zn, so -mu.B adds +B Zn; the factor MuBOverKB puts the field term in the same units as
  // T.
  H += (MuBOverKB * B) * Zn;
  eigen(H, w, budget);
  Y.noalias() = Zn * H;
  const Eigen::Index N = p.N;
  mu.resize(N); // <k|mu.n|k>
  for (Eigen::Index k = 0; k < N; ++k)
    mu(k) = -H.col(k).dot(Y.col(k)).real();
  for (std::size_t t = 0; t < nt; ++t) {
    double Z = 0, sum = 0;
    for (Eigen::Index k = 0; k < N; ++k) {
      // w(0) is the lowest eigenvalue because eigen returns them ascending.
      const double x = std::exp(-(w(k) - w(0)) / T[t]);
      Z += x;
      sum += x * mu(k);
    }
    // Each temperature gets the Boltzmann average of the moment along n.
    M[t] = sum / Z;
  }
}

} // namespace

void magnetisationAlong(const AnisoSystem& s,
                        double B,
                        const std::array<double, 3>& n,
                        const double* T,
                        std::size_t nt,
                        double* M)
{
  // Prepares the system again on every call; powderMagnetisation prepares once for all its
  // directions.
  magnetisationPrepared(prepare(s), B, n, T, nt, M);
}

std::vector<std::vector<double>> zeemanLevels(const AnisoSystem& s,
                                              const std::array<double, 3>& n,
                                              const std::vector<double>& B,
                                              const ThreadBudget& budget)
{
  for (double b : B)
    if (!std::isfinite(b))
      throw Failure("a field of the Zeeman diagram is not finite");
  const Prepared p = prepare(s);
  const SpMat Zn = n[0] * p.Z[0] + n[1] * p.Z[1] + n[2] * p.Z[2];
  std::vector<std::vector<double>> out(B.size());
  // Fields are independent, so ranges of B are split across threads; out[k] receives ascending
  // levels for B[k].
  parallelFor(
    B.size(), budget, [&](std::size_t b, std::size_t e, const ThreadBudget&) {
      CMat H;
      for (std::size_t k = b; k < e; ++k) {
        H = p.H0;
        H += (MuBOverKB * B[k]) * Zn;
        Eigen::SelfAdjointEigenSolver<CMat> es(H, Eigen::EigenvaluesOnly);
        if (es.info() != Eigen::Success)
          throw Failure("the eigenvalue routine did not converge on a " +
                        std::to_string(p.N) + " x " + std::to_string(p.N) +
                        " anisotropic spin matrix");
        const Eigen::VectorXd& w = es.eigenvalues();
        out[k].assign(w.data(), w.data() + w.size());
      }
    });
  return out;
}

SphereGrid hemisphereGrid(int order)
{
  // Gauss-Legendre nodes on [-1, 1] by Newton's method on P_n, mapped to
  // cos(theta) in [0, 1].
  SphereGrid g;
  // Example: order 3 gives 3 cos-theta nodes and 6 azimuths, so 18 directions. An order below 1 is
  // treated as 1.
  const int nTheta = std::max(1, order), nphi = 2 * std::max(1, order);
  g.nphi = nphi;
  for (int i = 1; i <= nTheta; ++i) {
    // A standard initial guess near the i-th root of P_n, which Newton's method then refines.
    double x = std::cos(Pi * (i - 0.25) / (nTheta + 0.5));
    double dp = 1;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = x;
      // The three-term recurrence leaves P_n in p1 and P_{n-1} in p0.
      for (int k = 2; k <= nTheta; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      // The derivative of P_n, written in terms of P_n and P_{n-1}.
      dp = nTheta * (x * p1 - p0) / (x * x - 1);
      const double dx = p1 / dp;
      x -= dx;
      if (std::fabs(dx) < 1e-16)
        break;
    }
    // Weights on [-1, 1] sum to 2. Dividing by 2 and by nphi makes the grid's weights sum to 1.
    const double wi = 2 / ((1 - x * x) * dp * dp); // on [-1, 1], sum 2
    const double c = 0.5 * (x + 1);                // cos(theta) in [0, 1]
    const double sn = std::sqrt(std::max(0.0, 1 - c * c));
    for (int j = 0; j < nphi; ++j) {
      // Azimuths are equally spaced and offset by half a step.
      const double phi = 2 * Pi * (j + 0.5) / nphi;
      g.n.push_back({ sn * std::cos(phi), sn * std::sin(phi), c });
      g.w.push_back(wi / 2 / nphi);
    }
  }
  return g;
}

// Returns the largest k in {6, 4, 3, 2} for which a turn of 360/k about z carries each site,
// one-to-one, onto a site of equal spin with the turned g and D. Each bond must also land on a
// bond with the same j. Otherwise it returns 1; a cluster with no sites returns 6.
int zRotationOrder(const AnisoSystem& s)
{
  auto close = [](const Tensor3& a, const Tensor3& b) {
    double big = 0, diff = 0;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        big = std::max(big, std::fabs(a[i][j]));
        diff = std::max(diff, std::fabs(a[i][j] - b[i][j]));
      }
    return diff <= 1e-12 * (1 + big);
  };
  auto turned = [](const Tensor3& t, double c, double sn) {
    // R t R^T with R the turn about z.
    const double R[3][3] = { { c, -sn, 0 }, { sn, c, 0 }, { 0, 0, 1 } };
    Tensor3 out{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t k = 0; k < 3; ++k)
          for (std::size_t l = 0; l < 3; ++l)
            out[i][j] += R[i][k] * t[k][l] * R[j][l];
    return out;
  };
  const std::size_t ns = s.sites.size();
  // Larger orders are tried first, so a six-fold cluster returns 6 rather than 3 or 2.
  for (int k : { 6, 4, 3, 2 }) {
    const double c = std::cos(2 * Pi / k), sn = std::sin(2 * Pi / k);
    std::vector<int> to(ns, -1);
    // Marks sites already used as images, which keeps the mapping one-to-one.
    std::vector<char> taken(ns, 0);
    bool ok = true;
    for (std::size_t i = 0; i < ns && ok; ++i) {
      const Tensor3 g = turned(s.sites[i].g, c, sn);
      const Tensor3 D = turned(s.sites[i].D, c, sn);
      ok = false;
      for (std::size_t j = 0; j < ns; ++j)
        if (!taken[j] && s.sites[j].twoS == s.sites[i].twoS &&
            close(g, s.sites[j].g) && close(D, s.sites[j].D)) {
          to[i] = static_cast<int>(j);
          taken[j] = 1;
          ok = true;
          break;
        }
    }
    for (std::size_t b = 0; b < s.bonds.size() && ok; ++b) {
      const SpinBond& x = s.bonds[b];
      const int a2 = to[static_cast<std::size_t>(x.a)];
      const int b2 = to[static_cast<std::size_t>(x.b)];
      // A bond matches in either orientation but must have the same exchange index.
      ok = std::any_of(s.bonds.begin(), s.bonds.end(), [&](const SpinBond& y) {
        return y.j == x.j &&
               ((y.a == a2 && y.b == b2) || (y.a == b2 && y.b == a2));
      });
    }
    if (ok)
      return k;
  }
  return 1;
}

void powderMagnetisation(const AnisoSystem& s,
                         double B,
                         const double* T,
                         std::size_t nt,
                         double* M,
                         const SphereGrid& grid,
                         const ThreadBudget& budget)
{
  const Prepared p = prepare(s);
  // The directions solved: with a turn of 360/k about z, the first nphi/k
  // azimuths of each node, weighed k times (the azimuths are equally
  // spaced, so each sector holds the same ones turned).
  std::vector<std::size_t> dirs;
  double weight = 1;
  const int k = grid.nphi > 0 ? zRotationOrder(s) : 1;
  // Needs nphi divisible by k. Example: nphi = 6 with k = 3 solves azimuths 0 and 1 of each node
  // with weight 3; with k = 4 every direction is solved.
  if (k > 1 && grid.nphi % k == 0) {
    const auto nphi = static_cast<std::size_t>(grid.nphi);
    for (std::size_t d = 0; d < grid.n.size(); ++d)
      if (d % nphi < nphi / static_cast<std::size_t>(k))
        dirs.push_back(d);
    weight = k;
  } else {
    for (std::size_t d = 0; d < grid.n.size(); ++d)
      dirs.push_back(d);
  }
  const std::size_t nd = dirs.size();
  // Holds nt magnetisations per solved direction, in direction order.
  std::vector<double> each(nd * nt, 0.0);
  parallelFor(
    nd, budget, [&](std::size_t b, std::size_t e, const ThreadBudget& part) {
      for (std::size_t q = b; q < e; ++q)
        magnetisationPrepared(
          p, B, grid.n[dirs[q]], T, nt, each.data() + q * nt, part);
    });
  for (std::size_t t = 0; t < nt; ++t) {
    double sum = 0;
    for (std::size_t q = 0; q < nd; ++q)
      sum += weight * grid.w[dirs[q]] * each[q * nt + t];
    M[t] = sum;
  }
}

} // namespace kovira
