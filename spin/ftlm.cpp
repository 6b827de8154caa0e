#include "ftlm.h"

#include "base/memlimit.h"
#include "blockmatrix.h"
#include "cyclic.h"
#include "symeigen.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace kovira {

namespace {

// Half-cluster tables beyond this many configurations are not built.
constexpr double MaxHalfStates = 1 << 24;

// One half of the centres: its configurations grouped by digit sum (a
// digit is s - m of a centre), so that a state of an M sector is a pair
// (left, right) and its index offset[sL] + iL nR + iR costs no search.
struct Half
{
  std::vector<int> sites;
  std::vector<int> twoS;
  std::vector<std::uint32_t> place; // place value of each site's digit
  std::vector<std::vector<std::uint32_t>> bySum;
  std::vector<std::uint32_t> index; // code -> position within its sum
  std::vector<int> sum;             // code -> digit sum
  std::vector<std::uint8_t> digits; // code * sites + i
  std::vector<double> diag;         // S^z S^z of the bonds inside
  // Ladder moves of the bonds inside, per code: target index, amplitude.
  std::vector<std::uint32_t> hopStart;
  std::vector<std::pair<std::uint32_t, double>> hops;
};

double ladder(double s, double m, int dir) // <m+dir| S^dir |m> / 1
{
  return std::sqrt(s * (s + 1) - m * (m + dir));
}

Half makeHalf(const SpinCluster& c,
              const Coupling& coupling,
              const std::vector<int>& sites)
{
  Half h;
  h.sites = sites;
  const std::size_t n = sites.size();
  std::uint32_t size = 1;
  h.place.resize(n);
  for (std::size_t i = n; i-- > 0;) {
    h.twoS.insert(h.twoS.begin(),
                  c.centres[static_cast<std::size_t>(sites[i])].twoS);
    h.place[i] = size;
    size *= static_cast<std::uint32_t>(h.twoS.front() + 1);
  }
  int maxSum = 0;
  for (int t : h.twoS)
    maxSum += t;
  h.bySum.resize(static_cast<std::size_t>(maxSum) + 1);
  h.index.resize(size);
  h.sum.resize(size);
  h.digits.resize(static_cast<std::size_t>(size) * n);
  h.diag.assign(size, 0.0);
  std::vector<int> local(c.centres.size(), -1);
  for (std::size_t i = 0; i < n; ++i)
    local[static_cast<std::size_t>(sites[i])] = static_cast<int>(i);
  for (std::uint32_t code = 0; code < size; ++code) {
    std::uint32_t x = code;
    int s = 0;
    for (std::size_t i = n; i-- > 0;) {
      const auto radix = static_cast<std::uint32_t>(h.twoS[i] + 1);
      const auto d = static_cast<std::uint8_t>(x % radix);
      x /= radix;
      h.digits[code * n + i] = d;
      s += d;
    }
    h.sum[code] = s;
    auto& list = h.bySum[static_cast<std::size_t>(s)];
    h.index[code] = static_cast<std::uint32_t>(list.size());
    list.push_back(code);
  }
  h.hopStart.assign(size + 1, 0);
  for (std::uint32_t code = 0; code < size; ++code) {
    h.hopStart[code] = static_cast<std::uint32_t>(h.hops.size());
    const std::uint8_t* d = &h.digits[code * n];
    for (const SpinBond& b : c.bonds) {
      const int la = local[static_cast<std::size_t>(b.a)];
      const int lb = local[static_cast<std::size_t>(b.b)];
      if (la < 0 || lb < 0)
        continue;
      const double J = coupling[static_cast<std::size_t>(b.j)];
      const auto ia = static_cast<std::size_t>(la);
      const auto ib = static_cast<std::size_t>(lb);
      const double sa = 0.5 * h.twoS[ia], sb = 0.5 * h.twoS[ib];
      h.diag[code] += J * (sa - d[ia]) * (sb - d[ib]);
      for (int dir = 0; dir < 2; ++dir) {
        const std::size_t up = dir == 0 ? ia : ib, down = dir == 0 ? ib : ia;
        if (d[up] == 0 || d[down] == h.twoS[down])
          continue;
        const double su = 0.5 * h.twoS[up], sd = 0.5 * h.twoS[down];
        const double amp =
          0.5 * J * ladder(su, su - d[up], 1) * ladder(sd, sd - d[down], -1);
        const std::uint32_t target = code - h.place[up] + h.place[down];
        h.hops.push_back({ h.index[target], amp });
      }
    }
  }
  h.hopStart[size] = static_cast<std::uint32_t>(h.hops.size());
  return h;
}

// A bond between the halves: its ends as positions within each half.
struct Cross
{
  std::size_t l, r;
  double J;
};

// The whole cluster as two halves, and H on any M sector.
class Sectors
{
public:
  Sectors(const SpinCluster& c, const Coupling& coupling)
  {
    const int n = static_cast<int>(c.centres.size());
    std::vector<int> left, right;
    // Split where the halves' configurations balance best.
    double total = clusterDimension(c), prod = 1;
    int cut = 0;
    while (cut < n && prod * prod < total) {
      prod *= c.centres[static_cast<std::size_t>(cut)].twoS + 1;
      ++cut;
    }
    cut = std::max(1, std::min(cut, n - 1));
    for (int i = 0; i < n; ++i)
      (i < cut ? left : right).push_back(i);
    double lsize = 1, rsize = 1;
    for (int i : left)
      lsize *= c.centres[static_cast<std::size_t>(i)].twoS + 1;
    for (int i : right)
      rsize *= c.centres[static_cast<std::size_t>(i)].twoS + 1;
    if (lsize > MaxHalfStates || rsize > MaxHalfStates)
      throw std::invalid_argument(
        "the cluster is too large for finite-temperature Lanczos");
    m_left = makeHalf(c, coupling, left);
    m_right = makeHalf(c, coupling, right);
    for (const SpinBond& b : c.bonds) {
      const bool al = b.a < cut, bl = b.b < cut;
      if (al == bl)
        continue;
      const int l = al ? b.a : b.b, r = al ? b.b : b.a;
      m_cross.push_back({ static_cast<std::size_t>(l),
                          static_cast<std::size_t>(r - cut),
                          coupling[static_cast<std::size_t>(b.j)] });
    }
  }

  // Dimension of sector K (digit sum K over the cluster).
  double dimension(int K) const
  {
    double d = 0;
    for (int sL = 0; sL < static_cast<int>(m_left.bySum.size()); ++sL) {
      const int sR = K - sL;
      if (sR < 0 || sR >= static_cast<int>(m_right.bySum.size()))
        continue;
      d +=
        static_cast<double>(m_left.bySum[static_cast<std::size_t>(sL)].size()) *
        static_cast<double>(m_right.bySum[static_cast<std::size_t>(sR)].size());
    }
    return d;
  }

  // Offsets of the (sL, K - sL) parts of sector K.
  std::vector<std::size_t> offsets(int K) const
  {
    std::vector<std::size_t> off(m_left.bySum.size() + 1, 0);
    for (std::size_t sL = 0; sL < m_left.bySum.size(); ++sL)
      off[sL + 1] = off[sL] + rightCount(K - static_cast<int>(sL)) *
                                m_left.bySum[sL].size();
    return off;
  }

  // y = H x on sector K (offsets from offsets(K)).
  void apply(int K,
             const std::vector<std::size_t>& off,
             const double* x,
             double* y) const
  {
    const std::size_t nl = m_left.sites.size(), nr = m_right.sites.size();
    for (std::size_t sL = 0; sL < m_left.bySum.size(); ++sL) {
      const int sR = K - static_cast<int>(sL);
      const std::size_t nR = rightCount(sR);
      const auto& lcodes = m_left.bySum[sL];
      if (nR == 0 || lcodes.empty())
        continue;
      const auto& rcodes = m_right.bySum[static_cast<std::size_t>(sR)];
      const std::size_t base = off[sL];
      for (std::size_t iL = 0; iL < lcodes.size(); ++iL) {
        const std::uint32_t cl = lcodes[iL];
        const std::uint8_t* dl = &m_left.digits[cl * nl];
        const double diagL = m_left.diag[cl];
        const std::size_t row0 = base + iL * nR;
        for (std::size_t iR = 0; iR < nR; ++iR) {
          const std::uint32_t cr = rcodes[iR];
          const std::uint8_t* dr = &m_right.digits[cr * nr];
          double diag = diagL + m_right.diag[cr];
          double acc = 0;
          for (std::uint32_t h = m_left.hopStart[cl];
               h < m_left.hopStart[cl + 1];
               ++h)
            acc +=
              m_left.hops[h].second * x[base + m_left.hops[h].first * nR + iR];
          for (std::uint32_t h = m_right.hopStart[cr];
               h < m_right.hopStart[cr + 1];
               ++h)
            acc += m_right.hops[h].second * x[row0 + m_right.hops[h].first];
          for (const Cross& b : m_cross) {
            const double sl = 0.5 * m_left.twoS[b.l];
            const double sr = 0.5 * m_right.twoS[b.r];
            const int kl = dl[b.l], kr = dr[b.r];
            diag += b.J * (sl - kl) * (sr - kr);
            // Left up (its digit down by one), right down; then the reverse.
            if (kl > 0 && kr < m_right.twoS[b.r]) {
              const double amp =
                0.5 * b.J * ladder(sl, sl - kl, 1) * ladder(sr, sr - kr, -1);
              acc +=
                amp *
                x[at(off, cl - m_left.place[b.l], cr + m_right.place[b.r], K)];
            }
            if (kr > 0 && kl < m_left.twoS[b.l]) {
              const double amp =
                0.5 * b.J * ladder(sr, sr - kr, 1) * ladder(sl, sl - kl, -1);
              acc +=
                amp *
                x[at(off, cl + m_left.place[b.l], cr - m_right.place[b.r], K)];
            }
          }
          y[row0 + iR] = diag * x[row0 + iR] + acc;
        }
      }
    }
  }

private:
  std::size_t rightCount(int sR) const
  {
    return sR < 0 || sR >= static_cast<int>(m_right.bySum.size())
             ? 0
             : m_right.bySum[static_cast<std::size_t>(sR)].size();
  }
  std::size_t at(const std::vector<std::size_t>& off,
                 std::uint32_t cl,
                 std::uint32_t cr,
                 int K) const
  {
    const auto sL = static_cast<std::size_t>(m_left.sum[cl]);
    (void)K;
    return off[sL] +
           static_cast<std::size_t>(m_left.index[cl]) *
             rightCount(m_right.sum[cr]) +
           m_right.index[cr];
  }

  Half m_left, m_right;
  std::vector<Cross> m_cross;
};

std::uint64_t splitmix(std::uint64_t& x)
{
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The vectors of one sector's work: three for the Lanczos recursion, the
// random start, and the lowest states taken out of the trace.
struct Work
{
  std::vector<double> a, b, w, r;
  std::vector<std::vector<double>> lowest;
};

double dot(const std::vector<double>& x, const std::vector<double>& y)
{
  double s = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    s += x[i] * y[i];
  return s;
}

// x minus its parts along the (orthonormal) lowest states.
void project(std::vector<double>& x,
             const std::vector<std::vector<double>>& lowest)
{
  for (const std::vector<double>& v : lowest) {
    const double c = dot(v, x);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] -= c * v[i];
  }
}

// A random vector with entries +-1 into r, from a stream fixed by (seed,
// 2M, index) alone.
void randomVector(std::vector<double>& r,
                  std::uint64_t seed,
                  int twoM,
                  int index)
{
  std::uint64_t state = seed;
  splitmix(state);
  state ^= static_cast<std::uint64_t>(twoM + 1) * 0x100000001b3ULL;
  splitmix(state);
  state ^= static_cast<std::uint64_t>(index + 1) * 0xc2b2ae3d27d4eb4fULL;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i % 64 == 0)
      bits = splitmix(state);
    r[i] = (bits >> (i % 64)) & 1 ? 1.0 : -1.0;
  }
}

// K Lanczos steps from the unit vector in work.a, kept orthogonal to the
// lowest states; visit(j, v_j) sees each Krylov vector. Deterministic: a
// second call from the same start meets the same vectors.
template<class Visit>
void krylov(const Sectors& sec,
            int K,
            const std::vector<std::size_t>& off,
            int steps,
            Work& work,
            std::vector<double>& alpha,
            std::vector<double>& beta,
            Visit&& visit)
{
  std::vector<double>&a = work.a, &b = work.b, &w = work.w;
  const std::size_t D = a.size();
  alpha.clear();
  beta.clear();
  visit(0, a);
  sec.apply(K, off, a.data(), w.data());
  alpha.push_back(dot(a, w));
  for (std::size_t i = 0; i < D; ++i)
    w[i] -= alpha.back() * a[i];
  project(w, work.lowest);
  const double scale = std::max(1.0, std::fabs(alpha.back()));
  for (int j = 1; j < steps && static_cast<std::size_t>(j) < D; ++j) {
    const double bj = std::sqrt(dot(w, w));
    if (bj <= 1e-12 * scale) // the Krylov space is invariant: exact
      break;
    beta.push_back(bj);
    for (std::size_t i = 0; i < D; ++i)
      b[i] = w[i] / bj;
    visit(j, b);
    sec.apply(K, off, b.data(), w.data());
    for (std::size_t i = 0; i < D; ++i)
      w[i] -= bj * a[i];
    alpha.push_back(dot(b, w));
    for (std::size_t i = 0; i < D; ++i)
      w[i] -= alpha.back() * b[i];
    project(w, work.lowest);
    a.swap(b);
  }
}

// Ritz values and vectors (columns) of the tridiagonal matrix.
Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ritz(
  const std::vector<double>& alpha,
  const std::vector<double>& beta)
{
  const auto m = static_cast<Eigen::Index>(alpha.size());
  Eigen::VectorXd d(m), e(std::max<Eigen::Index>(m - 1, 1));
  for (Eigen::Index i = 0; i < m; ++i)
    d[i] = alpha[static_cast<std::size_t>(i)];
  for (Eigen::Index i = 0; i + 1 < m; ++i)
    e[i] = beta[static_cast<std::size_t>(i)];
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es;
  if (m == 1) {
    es.compute(d.asDiagonal().toDenseMatrix(), Eigen::ComputeEigenvectors);
    return es;
  }
  es.computeFromTridiagonal(d, e.head(m - 1), Eigen::ComputeEigenvectors);
  return es;
}

// Puts r, less its parts along the lowest states, as a unit vector into
// work.a; returns its squared length before (the trace's factor).
double startFrom(Work& work)
{
  project(work.r, work.lowest);
  const double n2 = dot(work.r, work.r);
  const double inv = n2 > 0 ? 1 / std::sqrt(n2) : 0;
  for (std::size_t i = 0; i < work.r.size(); ++i)
    work.a[i] = work.r[i] * inv;
  return n2;
}

// One sector: its `lowest` lowest states found one after the other (each
// the lowest Ritz vector of a Lanczos run kept orthogonal to those before,
// so a degenerate level yields all its states) and taken exactly; then
// the trace over the rest from the random vectors [first, last), started
// orthogonal to them: the orthogonalised method of J. Schnack, J. Richter
// and R. Steinigeweg, Phys. Rev. Research 2, 013186 (2020), which is exact
// as T -> 0 where the plain estimate rests on one random overlap.
std::vector<LanczosSample> sectorSamples(const Sectors& sec,
                                         int K,
                                         int twoM,
                                         int first,
                                         int last,
                                         const LanczosOptions& o,
                                         const ThreadBudget& budget)
{
  const std::vector<std::size_t> off = sec.offsets(K);
  const std::size_t D = off.back();
  Work work;
  work.a.resize(D);
  work.b.resize(D);
  work.w.resize(D);
  work.r.resize(D);
  std::vector<double> alpha, beta;
  std::vector<LanczosSample> out;
  LanczosSample low;
  low.twoM = twoM;
  const int L = static_cast<int>(
    std::min<std::size_t>(static_cast<std::size_t>(std::max(o.L, 0)), D / 2));
  for (int l = 0; l < L; ++l) {
    randomVector(work.r, o.seed, twoM, -2 - l);
    if (!(startFrom(work) > 0))
      break;
    const std::vector<double> start = work.a;
    krylov(sec, K, off, o.K, work, alpha, beta, [&budget](int, const auto&) {
      budget.checkStop();
    });
    const auto es = ritz(alpha, beta);
    const Eigen::VectorXd y = es.eigenvectors().col(0);
    std::vector<double> x(D, 0.0);
    work.a = start;
    krylov(sec, K, off, o.K, work, alpha, beta, [&](int j, const auto& v) {
      budget.checkStop();
      const double c = y[j];
      for (std::size_t i = 0; i < D; ++i)
        x[i] += c * v[i];
    });
    project(x, work.lowest);
    const double n = std::sqrt(dot(x, x));
    if (!(n > 0))
      break;
    for (double& v : x)
      v /= n;
    sec.apply(K, off, x.data(), work.w.data());
    // Counted exactly only as an eigenvector, converged to 1e-4 of the
    // spectrum's scale, as a ring block's levels: a state K steps did not
    // converge would stand at its mean energy for all its spread, and the
    // random vectors, kept orthogonal to it, would miss the rest of it.
    const double e = dot(x, work.w);
    double scale = 1, r2 = 0;
    for (Eigen::Index j = 0; j < es.eigenvalues().size(); ++j)
      scale = std::max(scale, std::fabs(es.eigenvalues()[j]));
    for (std::size_t i = 0; i < D; ++i)
      r2 += (work.w[i] - e * x[i]) * (work.w[i] - e * x[i]);
    if (!(std::sqrt(r2) <= 1e-4 * scale))
      break;
    low.energy.push_back(e);
    low.weight.push_back(1.0);
    work.lowest.push_back(std::move(x));
  }
  if (!low.energy.empty())
    out.push_back(low);
  for (int v = first; v < last; ++v) {
    randomVector(work.r, o.seed, twoM, v);
    const double n2 = startFrom(work);
    krylov(sec, K, off, o.K, work, alpha, beta, [&budget](int, const auto&) {
      budget.checkStop();
    });
    const auto es = ritz(alpha, beta);
    LanczosSample s;
    s.twoM = twoM;
    s.vector = v;
    for (Eigen::Index j = 0; j < es.eigenvalues().size(); ++j) {
      const double y = es.eigenvectors()(0, j);
      s.energy.push_back(es.eigenvalues()[j]);
      s.weight.push_back(n2 * y * y);
    }
    out.push_back(std::move(s));
  }
  return out;
}

LanczosSample exactSample(const SpinCluster& c,
                          const Coupling& coupling,
                          int K,
                          int twoM)
{
  Eigen::MatrixXd H = blockHamiltonian(c, coupling, K, false);
  LanczosSample out;
  out.twoM = twoM;
  const auto n = static_cast<int>(H.rows());
  out.energy.resize(static_cast<std::size_t>(n));
  if (n > 0 && lapackEigen(n, H.data(), 'L', false, out.energy.data()) != 0) {
    H = blockHamiltonian(c, coupling, K, false);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(H,
                                                      Eigen::EigenvaluesOnly);
    for (int i = 0; i < n; ++i)
      out.energy[static_cast<std::size_t>(i)] = es.eigenvalues()[i];
  }
  out.weight.assign(out.energy.size(), 1.0);
  return out;
}

// The (M, k) blocks of a ring. Scalars are real for k = 0 and N/2 (the
// phases are +-1) and complex otherwise.
using Complex = std::complex<double>;

double conjTimes(double x, double y)
{
  return x * y;
}
Complex conjTimes(const Complex& x, const Complex& y)
{
  return std::conj(x) * y;
}

double conjOf(double x)
{
  return x;
}
Complex conjOf(const Complex& x)
{
  return std::conj(x);
}

// The product, written out: the library's operator adds a test for NaN
// operands to every product, which costs in the innermost loop; for finite
// numbers the two agree to the bit.
double times(double x, double y)
{
  return x * y;
}
Complex times(const Complex& x, const Complex& y)
{
  return { x.real() * y.real() - x.imag() * y.imag(),
           x.real() * y.imag() + x.imag() * y.real() };
}

template<class S>
struct RingBlock
{
  const RingSector& sec;
  std::vector<unsigned char> admitted;
  std::vector<S> phase; // e^(2 pi i k steps / N), by steps
  std::vector<S> back;  // its conjugate
  std::vector<S> coef;  // by kind of move: amplitude times back[steps]
  std::size_t size = 0;

  RingBlock(const RingSector& s, int k)
    : sec(s)
  {
    admitted.resize(sec.reps.size());
    for (std::size_t i = 0; i < sec.reps.size(); ++i) {
      admitted[i] = sec.admits(i, k) ? 1 : 0;
      size += admitted[i];
    }
    for (int j = 0; j < sec.N; ++j) {
      const double a = 2 * 3.14159265358979323846 * k * j / sec.N;
      if constexpr (std::is_same_v<S, double>)
        phase.push_back((k * j) % sec.N == 0 ? 1.0 : -1.0);
      else
        phase.push_back(Complex(std::cos(a), std::sin(a)));
    }
    for (const S& p : phase)
      back.push_back(conjOf(p));
    for (std::size_t c = 0; c < sec.kindAmp.size(); ++c)
      coef.push_back(sec.kindAmp[c] * back[sec.kindSteps[c]]);
  }

  // y = H x over the admitted orbits (the others stay 0), x being 0 off
  // them. Row by row: the table lists the moves out of each orbit, and as H
  // is Hermitian, H(r, t) = conj H(t, r) is the sum over the moves of r to
  // t of amp conj(phase). A gather of x, with y written in order, is 1.4
  // times faster than scattering into y column by column on Fe10.
  void apply(const S* x, S* y) const { applyLanes<1>(x, y); }

  // As apply, for G vectors at once, stored by orbit (value g of orbit i
  // at i * G + g): one pass over the moves serves all G, and the G values
  // read at a target share a cache line. Each vector's sums are formed in
  // the same order, whatever G.
  template<int G>
  void applyLanes(const S* x, S* y) const
  {
    constexpr std::size_t PrefetchMoves = 64;
    const std::size_t n = sec.reps.size(), moves = sec.target.size();
    for (std::size_t r = 0; r < n; ++r) {
      S* yr = y + r * G;
      if (!admitted[r]) {
        for (int g = 0; g < G; ++g)
          yr[g] = S(0);
        continue;
      }
      S sum[G];
      for (int g = 0; g < G; ++g)
        sum[g] = sec.diag[r] * x[r * G + static_cast<std::size_t>(g)];
      for (std::uint32_t e = sec.start[r]; e < sec.start[r + 1]; ++e) {
        // The reads of x are random and bound the loop: ask for the one
        // PrefetchMoves moves on while this one is summed.
        if (e + PrefetchMoves < moves)
          __builtin_prefetch(
            &x[static_cast<std::size_t>(sec.target[e + PrefetchMoves]) * G]);
        const S* xt = x + static_cast<std::size_t>(sec.target[e]) * G;
        const S c = coef[sec.kind[e]];
        for (int g = 0; g < G; ++g)
          sum[g] += times(c, xt[g]);
      }
      for (int g = 0; g < G; ++g)
        yr[g] = sum[g];
    }
  }
};

template<class S>
S dotOf(const std::vector<S>& x, const std::vector<S>& y)
{
  S s = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    s += conjTimes(x[i], y[i]);
  return s;
}

double realOf(double x)
{
  return x;
}
double realOf(const Complex& x)
{
  return x.real();
}

// Entries of modulus 1 on the admitted orbits: +-1, or (+-1 +- i)/sqrt 2,
// from a stream fixed by (seed, 2M, k, index) alone.
template<class S>
void ringRandom(std::vector<S>& r,
                const std::vector<unsigned char>& admitted,
                std::uint64_t seed,
                int twoM,
                int k,
                int index)
{
  std::uint64_t state = seed;
  splitmix(state);
  state ^= static_cast<std::uint64_t>(twoM + 1) * 0x100000001b3ULL;
  splitmix(state);
  state ^= static_cast<std::uint64_t>(k + 1) * 0x9e3779b97f4a7c15ULL;
  splitmix(state);
  state ^= static_cast<std::uint64_t>(index + 1) * 0xc2b2ae3d27d4eb4fULL;
  std::uint64_t bits = 0;
  int left = 0;
  const auto bit = [&]() {
    if (left == 0) {
      bits = splitmix(state);
      left = 64;
    }
    --left;
    return (bits >> left) & 1 ? 1.0 : -1.0;
  };
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (!admitted[i]) {
      r[i] = 0;
      continue;
    }
    if constexpr (std::is_same_v<S, double>)
      r[i] = bit();
    else {
      const double re = bit();
      r[i] = Complex(re, bit()) * std::sqrt(0.5);
    }
  }
}

// x minus its parts along the (orthonormal) vectors of `lowest`.
template<class S>
void ringProject(std::vector<S>& x, const std::vector<std::vector<S>>& lowest)
{
  for (const std::vector<S>& v : lowest) {
    const S c = dotOf(v, x);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] -= c * v[i];
  }
}

// `steps` Lanczos steps in a block from the unit vector a, kept orthogonal
// to `lowest`; visit(j, v_j) sees each Krylov vector. Returns the norm of
// the last residual (0 where the Krylov space closed), by which
// beta_K |y_Kj| is the residual of Ritz pair j.
template<class S, class Visit>
double ringKrylov(const RingBlock<S>& blk,
                  int steps,
                  const std::vector<std::vector<S>>& lowest,
                  std::vector<S>& a,
                  std::vector<S>& b,
                  std::vector<S>& w,
                  std::vector<double>& alpha,
                  std::vector<double>& beta,
                  Visit&& visit)
{
  const std::size_t n = a.size();
  alpha.clear();
  beta.clear();
  visit(0, a);
  blk.apply(a.data(), w.data());
  alpha.push_back(realOf(dotOf(a, w)));
  for (std::size_t i = 0; i < n; ++i)
    w[i] -= alpha.back() * a[i];
  ringProject(w, lowest);
  const double scale = std::max(1.0, std::fabs(alpha.back()));
  for (int j = 1;; ++j) {
    const double bj = std::sqrt(realOf(dotOf(w, w)));
    if (bj <= 1e-12 * scale)
      return 0;
    if (j >= steps || static_cast<std::size_t>(j) >= blk.size)
      return bj;
    beta.push_back(bj);
    for (std::size_t i = 0; i < n; ++i)
      b[i] = w[i] / bj;
    visit(j, b);
    blk.apply(b.data(), w.data());
    for (std::size_t i = 0; i < n; ++i)
      w[i] -= bj * a[i];
    alpha.push_back(realOf(dotOf(b, w)));
    for (std::size_t i = 0; i < n; ++i)
      w[i] -= alpha.back() * b[i];
    ringProject(w, lowest);
    a.swap(b);
  }
}

// Bytes a ring block may take beyond the vectors counted for it: the
// budget's bytes (what its thread was granted beyond those), and at most a
// quarter of what the process may still take, which leaves room for the
// other threads' blocks.
double spareBytes(const ThreadBudget& budget)
{
  return std::min(budget.bytes(), 0.25 * memoryHeadroom().bytes);
}

// The block's lowest levels, up to `count` of them, from one Lanczos run
// of max(K, 3 count) steps from a vector of its own (index -2, drawn by
// every part alike): the Ritz pairs of the lower half converged to 1e-4 of
// the spectrum's scale (in a dense spectrum 40 steps converge one or two,
// so a larger count buys a longer run), their vectors built
// from the run's Krylov vectors (kept where memory allows, else made again
// by a second pass from the same start: the same vectors to the bit, one
// run of products more), made orthonormal (a Lanczos ghost, a second copy of
// a converged level, adds nothing and is dropped) and their energies taken from
// H within their span. The levels of a block are not degenerate (the dihedral
// group's pairs are k and N - k), so one run finds each.
template<class S>
std::vector<double> ringLowest(const RingBlock<S>& blk,
                               int twoM,
                               int k,
                               const LanczosOptions& o,
                               std::vector<std::vector<S>>& lowest,
                               std::vector<S>& a,
                               std::vector<S>& b,
                               std::vector<S>& w,
                               const ThreadBudget& budget)
{
  const std::size_t n = a.size();
  const int count = std::max(o.L, 0);
  if (count == 0)
    return {};
  std::vector<double> alpha, beta;
  const auto start = [&] {
    ringRandom(a, blk.admitted, o.seed, twoM, k, -2);
    const double inv = 1 / std::sqrt(static_cast<double>(blk.size));
    for (S& v : a)
      v *= inv;
  };
  // Keeping the Krylov vectors costs `steps` times the vector: done where
  // that fits in the bytes this block may take beyond its vectors.
  std::vector<std::vector<S>> kept;
  const int steps = std::max(o.K, 3 * count);
  bool keep = static_cast<double>(steps) * static_cast<double>(n) * sizeof(S) <=
              spareBytes(budget);
  start();
  const double last = ringKrylov(
    blk, steps, lowest, a, b, w, alpha, beta, [&](int, const auto& v) {
      budget.checkStop();
      if (!keep)
        return;
      try {
        kept.push_back(v);
      } catch (const std::bad_alloc&) {
        keep = false;
        std::vector<std::vector<S>>().swap(kept);
      }
    });
  const auto es = ritz(alpha, beta);
  const Eigen::Index m = es.eigenvalues().size();
  double scale = 1;
  for (Eigen::Index j = 0; j < m; ++j)
    scale = std::max(scale, std::fabs(es.eigenvalues()[j]));
  // Converged pairs of the lower half only (the top of the spectrum
  // converges as fast and is worth nothing to a thermal sum), one for each
  // value: a ghost would take the place of a level.
  const double middle = 0.5 * (es.eigenvalues()[0] + es.eigenvalues()[m - 1]);
  std::vector<Eigen::Index> pick;
  for (Eigen::Index j = 0; j < m && static_cast<int>(pick.size()) < count &&
                           es.eigenvalues()[j] < middle;
       ++j)
    if (last * std::fabs(es.eigenvectors()(m - 1, j)) <= 1e-4 * scale &&
        (pick.empty() ||
         es.eigenvalues()[j] - es.eigenvalues()[pick.back()] > 1e-7 * scale))
      pick.push_back(j);
  if (pick.empty())
    return {};
  std::vector<std::vector<S>> x(pick.size(), std::vector<S>(n, S(0)));
  const auto add = [&](int j, const std::vector<S>& v) {
    budget.checkStop();
    for (std::size_t p = 0; p < pick.size(); ++p) {
      const double c = es.eigenvectors()(j, pick[p]);
      for (std::size_t i = 0; i < n; ++i)
        x[p][i] += c * v[i];
    }
  };
  if (keep) {
    // By blocks of orbits, each x_p[i] summed over j in the same order as
    // add: one pass over the kept vectors instead of one per level.
    constexpr std::size_t Rows = 512;
    for (std::size_t i0 = 0; i0 < n; i0 += Rows) {
      budget.checkStop();
      const std::size_t i1 = std::min(n, i0 + Rows);
      for (std::size_t j = 0; j < kept.size(); ++j)
        for (std::size_t p = 0; p < pick.size(); ++p) {
          const double c =
            es.eigenvectors()(static_cast<Eigen::Index>(j), pick[p]);
          for (std::size_t i = i0; i < i1; ++i)
            x[p][i] += c * kept[j][i];
        }
    }
    std::vector<std::vector<S>>().swap(kept);
  } else {
    start();
    ringKrylov(blk, steps, lowest, a, b, w, alpha, beta, add);
  }
  for (std::vector<S>& v : x) {
    ringProject(v, lowest);
    const double norm = std::sqrt(realOf(dotOf(v, v)));
    if (!(norm > 0.5)) // a ghost, or a vector already held
      continue;
    for (S& e : v)
      e /= norm;
    lowest.push_back(std::move(v));
  }
  // H within the span: its eigenvalues are the levels counted exactly.
  const auto d = static_cast<Eigen::Index>(lowest.size());
  Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic> h(d, d);
  for (Eigen::Index q = 0; q < d; ++q) {
    blk.apply(lowest[static_cast<std::size_t>(q)].data(), w.data());
    for (Eigen::Index p = 0; p < d; ++p)
      h(p, q) = dotOf(lowest[static_cast<std::size_t>(p)], w);
  }
  Eigen::SelfAdjointEigenSolver<
    Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>>
    hs(h, Eigen::EigenvaluesOnly);
  std::vector<double> out;
  for (Eigen::Index i = 0; i < d; ++i)
    out.push_back(hs.eigenvalues()[i]);
  return out;
}

// Vectors stored by orbit (see applyLanes), G of them: the steps of
// ringKrylov for every open one at once, in one pass over the G values of
// each orbit (a pass per vector would read all G). Each vector's sums are
// formed in ringKrylov's order.
template<class S, int G>
struct Lanes
{
  const bool* open;

  // s[g] = <x_g, y_g>
  void dot(const std::vector<S>& x, const std::vector<S>& y, S* s) const
  {
    for (int g = 0; g < G; ++g)
      s[g] = 0;
    for (std::size_t i = 0; i < x.size(); i += G)
      for (int g = 0; g < G; ++g)
        if (open[g])
          s[g] += conjTimes(x[i + static_cast<std::size_t>(g)],
                            y[i + static_cast<std::size_t>(g)]);
  }

  // y_g -= c[g] x_g
  void subtract(std::vector<S>& y,
                const double* c,
                const std::vector<S>& x) const
  {
    for (std::size_t i = 0; i < y.size(); i += G)
      for (int g = 0; g < G; ++g)
        if (open[g])
          y[i + static_cast<std::size_t>(g)] -=
            c[g] * x[i + static_cast<std::size_t>(g)];
  }

  // ringProject of each x_g, reading each of `lowest` twice for all G.
  void project(std::vector<S>& x,
               const std::vector<std::vector<S>>& lowest) const
  {
    for (const std::vector<S>& v : lowest) {
      S c[G];
      for (int g = 0; g < G; ++g)
        c[g] = 0;
      for (std::size_t i = 0; i < v.size(); ++i)
        for (int g = 0; g < G; ++g)
          if (open[g])
            c[g] += conjTimes(v[i], x[i * G + static_cast<std::size_t>(g)]);
      for (std::size_t i = 0; i < v.size(); ++i)
        for (int g = 0; g < G; ++g)
          if (open[g])
            x[i * G + static_cast<std::size_t>(g)] -= c[g] * v[i];
    }
  }
};

// Random vectors first .. first + G - 1 of a block, each run orthogonal to
// the lowest levels: its Ritz values and weights |Q r|^2 |y_0j|^2. Side by
// side, each step one pass over the moves for all G (the loop is bound by
// its reads of x); each sample is the same bits whatever G. `tmp` holds one
// vector.
template<class S, int G>
void ringVectorLanes(const RingBlock<S>& blk,
                     int twoM,
                     int k,
                     int first,
                     const LanczosOptions& o,
                     const std::vector<std::vector<S>>& lowest,
                     std::vector<S>& tmp,
                     LanczosSample* out,
                     const ThreadBudget& budget)
{
  const std::size_t n = tmp.size();
  std::vector<S> a(n * G), b(n * G), w(n * G);
  std::vector<double> alpha[G], beta[G];
  double n2[G] = {}, scale[G] = {}, bj[G] = {}, al[G] = {};
  bool open[G];
  S d[G];
  const Lanes<S, G> lanes{ open };
  for (int g = 0; g < G; ++g) {
    ringRandom(tmp, blk.admitted, o.seed, twoM, k, first + g);
    ringProject(tmp, lowest);
    n2[g] = realOf(dotOf(tmp, tmp));
    open[g] = n2[g] > 0;
    if (!open[g])
      continue;
    const double inv = 1 / std::sqrt(n2[g]);
    for (std::size_t i = 0; i < n; ++i)
      a[i * G + static_cast<std::size_t>(g)] = tmp[i] * inv;
  }
  budget.checkStop();
  blk.template applyLanes<G>(a.data(), w.data());
  lanes.dot(a, w, d);
  for (int g = 0; g < G; ++g)
    if (open[g]) {
      al[g] = realOf(d[g]);
      alpha[g].push_back(al[g]);
      scale[g] = std::max(1.0, std::fabs(al[g]));
    }
  lanes.subtract(w, al, a);
  lanes.project(w, lowest);
  for (int j = 1;; ++j) {
    bool any = false;
    lanes.dot(w, w, d);
    for (int g = 0; g < G; ++g) {
      if (!open[g])
        continue;
      bj[g] = std::sqrt(realOf(d[g]));
      if (bj[g] <= 1e-12 * scale[g] || j >= o.K ||
          static_cast<std::size_t>(j) >= blk.size) {
        open[g] = false;
        continue;
      }
      beta[g].push_back(bj[g]);
      any = true;
    }
    if (!any)
      break;
    for (std::size_t i = 0; i < n * G; i += G)
      for (int g = 0; g < G; ++g)
        if (open[g])
          b[i + static_cast<std::size_t>(g)] =
            w[i + static_cast<std::size_t>(g)] / bj[g];
    budget.checkStop();
    blk.template applyLanes<G>(b.data(), w.data());
    lanes.subtract(w, bj, a);
    lanes.dot(b, w, d);
    for (int g = 0; g < G; ++g)
      if (open[g]) {
        al[g] = realOf(d[g]);
        alpha[g].push_back(al[g]);
      }
    lanes.subtract(w, al, b);
    lanes.project(w, lowest);
    a.swap(b);
  }
  for (int g = 0; g < G; ++g) {
    if (!(n2[g] > 0))
      continue;
    const auto es = ritz(alpha[g], beta[g]);
    for (Eigen::Index j = 0; j < es.eigenvalues().size(); ++j) {
      const double y0 = es.eigenvectors()(0, j);
      out[g].energy.push_back(es.eigenvalues()[j]);
      out[g].weight.push_back(n2[g] * y0 * y0);
    }
  }
}

// Eigenvalues of a small block, densely.
template<class S>
std::vector<double> ringDense(const RingBlock<S>& blk)
{
  const RingSector& sec = blk.sec;
  std::vector<Eigen::Index> at(sec.reps.size(), -1);
  Eigen::Index d = 0;
  for (std::size_t i = 0; i < sec.reps.size(); ++i)
    if (blk.admitted[i])
      at[i] = d++;
  Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic> H =
    Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>::Zero(d, d);
  for (std::size_t col = 0; col < sec.reps.size(); ++col) {
    if (at[col] < 0)
      continue;
    H(at[col], at[col]) += sec.diag[col];
    for (std::uint32_t e = sec.start[col]; e < sec.start[col + 1]; ++e)
      if (at[sec.target[e]] >= 0)
        H(at[sec.target[e]], at[col]) +=
          sec.kindAmp[sec.kind[e]] * blk.phase[sec.kindSteps[sec.kind[e]]];
  }
  std::vector<double> out(static_cast<std::size_t>(d));
  if (d == 0)
    return out;
  if constexpr (std::is_same_v<S, double>) {
    Eigen::MatrixXd copy = H;
    if (lapackEigen(static_cast<int>(d), copy.data(), 'L', false, out.data()) ==
        0)
      return out;
  }
  Eigen::SelfAdjointEigenSolver<
    Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>>
    es(H, Eigen::EigenvaluesOnly);
  for (Eigen::Index i = 0; i < d; ++i)
    out[static_cast<std::size_t>(i)] = es.eigenvalues()[i];
  return out;
}

template<class S>
void ringBlockSamples(const RingSector& sec,
                      int k,
                      int twoM,
                      int first,
                      int last,
                      const LanczosOptions& o,
                      bool exact,
                      std::vector<LanczosSample>& out,
                      const ThreadBudget& budget)
{
  const RingBlock<S> blk(sec, k);
  if (blk.size == 0)
    return;
  const int copies = (2 * k) % sec.N == 0 ? 1 : 2;
  if (exact) {
    LanczosSample s;
    s.energy = ringDense(blk);
    s.weight.assign(s.energy.size(), 1.0);
    s.twoM = twoM;
    s.k = k;
    s.copies = copies;
    out.push_back(std::move(s));
    return;
  }
  const std::size_t n = sec.reps.size();
  std::vector<S> a(n), b(n), w(n);
  std::vector<std::vector<S>> lowest;
  LanczosSample low;
  low.energy = ringLowest(blk, twoM, k, o, lowest, a, b, w, budget);
  if (!low.energy.empty()) {
    low.weight.assign(low.energy.size(), 1.0);
    low.twoM = twoM;
    low.k = k;
    low.copies = copies;
    out.push_back(std::move(low));
  }
  // Vectors side by side, four or two at once, where their three vectors
  // each fit in the bytes this block may take beyond its own three.
  const double laneBytes = 3.0 * static_cast<double>(n) * sizeof(S);
  const double room = spareBytes(budget);
  const int lanes = 4 * laneBytes <= room ? 4 : (2 * laneBytes <= room ? 2 : 1);
  for (int v = first; v < last;) {
    const int fit = std::min(lanes, last - v);
    const int g = fit >= 4 ? 4 : (fit >= 2 ? 2 : 1);
    LanczosSample s[4];
    if (g == 4)
      ringVectorLanes<S, 4>(blk, twoM, k, v, o, lowest, a, s, budget);
    else if (g == 2)
      ringVectorLanes<S, 2>(blk, twoM, k, v, o, lowest, a, s, budget);
    else
      ringVectorLanes<S, 1>(blk, twoM, k, v, o, lowest, a, s, budget);
    for (int i = 0; i < g; ++i, ++v) {
      s[i].twoM = twoM;
      s[i].vector = v;
      s[i].k = k;
      s[i].copies = copies;
      out.push_back(std::move(s[i]));
    }
  }
}

// Every block of M sector K of a ring; diagonalised where the M sector
// itself is at most ExactSector states (the same sectors are exact as
// without the rotation), by random vectors otherwise.
std::vector<LanczosSample> ringSamples(const SpinCluster& c,
                                       const Coupling& coupling,
                                       int K,
                                       int twoM,
                                       int first,
                                       int last,
                                       const LanczosOptions& o,
                                       bool exact,
                                       const ThreadBudget& budget)
{
  const RingSector sec = ringSector(c, coupling, K);
  std::vector<LanczosSample> out;
  for (int k = 0; k <= sec.N / 2; ++k) {
    if ((2 * k) % sec.N == 0)
      ringBlockSamples<double>(
        sec, k, twoM, first, last, o, exact, out, budget);
    else
      ringBlockSamples<Complex>(
        sec, k, twoM, first, last, o, exact, out, budget);
  }
  return out;
}

std::string hex(double v)
{
  char buf[48];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

int twoSSum(const SpinCluster& c)
{
  int t = 0;
  for (const SpinCentre& s : c.centres)
    t += s.twoS;
  return t;
}

} // namespace

std::string lanczosFingerprint(const SpinCluster& c,
                               const Coupling& coupling,
                               const LanczosOptions& o)
{
  std::string f = "spins";
  for (const SpinCentre& s : c.centres)
    f += " " + std::to_string(s.twoS);
  f += " bonds";
  for (const SpinBond& b : c.bonds)
    f += " " + std::to_string(b.a) + "-" + std::to_string(b.b) + ":" +
         std::to_string(b.j);
  f += " coupling";
  for (std::size_t j = 1; j < coupling.size(); ++j)
    f += " " + hex(coupling[j]);
  f += " L " + std::to_string(o.L) + " R " + std::to_string(o.R) + " K " +
       std::to_string(o.K) + " seed " + std::to_string(o.seed);
  return f;
}

namespace {

double largestMSector(const SpinCluster& c)
{
  std::vector<double> poly{ 1 };
  for (const SpinCentre& s : c.centres) {
    std::vector<double> next(poly.size() + static_cast<std::size_t>(s.twoS));
    for (std::size_t i = 0; i < poly.size(); ++i)
      for (int v = 0; v <= s.twoS; ++v)
        next[i + static_cast<std::size_t>(v)] += poly[i];
    poly.swap(next);
  }
  return *std::max_element(poly.begin(), poly.end());
}

} // namespace

double lanczosWorkBytes(const SpinCluster& c, int lowest)
{
  const double largest = largestMSector(c);
  // A ring: the moves of the largest M sector, and three complex vectors
  // of its largest block for the lowest levels' run, its lowest states and
  // three more for a random vector's run; or, while the moves are made, a
  // look-up of 5 bytes per state of the sector.
  if (isCyclic(c)) {
    const double orbits = cyclicLargestBlock(c);
    return ringSectorBytes(c) +
           std::max((6 + std::max(lowest, 0)) * 16 * orbits,
                    5 * static_cast<double>(c.centres.size()) * orbits);
  }
  return (4 + std::max(lowest, 0)) * 8 * largest;
}

std::string lanczosRefusal(const SpinCluster& c, int lowest)
{
  const double bytes = lanczosWorkBytes(c, lowest);
  if (bytes <= MaxLanczosBytes)
    return "";
  char buf[200];
  std::snprintf(buf,
                sizeof buf,
                "the cluster is too large even for finite-temperature Lanczos: "
                "%.6g states, its largest M sector has %.6g and its vectors "
                "would need %.3g GiB (at most %.0f GiB)",
                clusterDimension(c),
                largestMSector(c),
                bytes / (1024.0 * 1024 * 1024),
                MaxLanczosBytes / (1024.0 * 1024 * 1024));
  return buf;
}

LanczosRun runLanczos(const SpinCluster& c,
                      const Coupling& coupling,
                      const LanczosOptions& o,
                      const ThreadBudget& budget,
                      int first,
                      int last)
{
  if (o.R < 1 || o.K < 1)
    throw std::invalid_argument("Lanczos needs R and K of at least 1");
  if (last < 0)
    last = o.R;
  if (first < 0 || first > last || last > o.R)
    throw std::invalid_argument("the random vectors are out of range");
  if (c.centres.empty())
    throw std::invalid_argument("the cluster has no centres");
  for (std::size_t j = 1; j < coupling.size(); ++j)
    if (!std::isfinite(coupling[j]))
      throw std::runtime_error("an exchange constant is not finite");
  holdBlasToOneThread();
  const Sectors sec(c, coupling);
  const int T = twoSSum(c);

  // One task per sector: its lowest states and then its random vectors
  // in turn, so that the lowest states serve each vector.
  struct Task
  {
    int K, twoM;
    bool exact;
    double cost;
  };
  const bool ring = isCyclic(c);
  const double N = static_cast<double>(c.centres.size());
  std::vector<Task> tasks;
  for (int K = T / 2; K >= 0; --K) {
    const double D = sec.dimension(K);
    if (ring && D > ExactSector)
      tasks.push_back({ K, T - 2 * K, false, D * o.K * (last - first + 1) });
    else if (ring)
      tasks.push_back({ K, T - 2 * K, true, D * D * D / 20 / N / N });
    else if (D <= ExactSector)
      tasks.push_back({ K, T - 2 * K, true, D * D * D / 20 });
    else
      tasks.push_back(
        { K, T - 2 * K, false, D * o.K * 10 * (last - first + 2 * o.L) });
  }
  std::vector<std::size_t> order(tasks.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) {
    return tasks[x].cost > tasks[y].cost;
  });
  const double perThread =
    lanczosWorkBytes(c, o.L) + 16 * ExactSector * ExactSector;
  int threads = static_cast<int>(std::min<std::size_t>(
    budget.threads(), std::max<std::size_t>(tasks.size(), 1)));
  while (threads > 1 && threads * perThread > budget.bytes())
    --threads;
  checkMemory("the Lanczos vectors of the cluster", threads * perThread);
  // Each thread's share of the bytes beyond perThread, for a ring's
  // optional extras (at least a byte: 0 would read as no limit).
  const ThreadBudget share = budget.share(static_cast<std::size_t>(threads));
  const ThreadBudget each =
    share.withBytes(std::max(1.0, share.bytes() - perThread));
  std::vector<std::vector<LanczosSample>> done(tasks.size());
  std::atomic<std::size_t> next{ 0 };
  std::atomic<bool> failed{ false };
  parallelFor(
    static_cast<std::size_t>(threads),
    ThreadBudget(static_cast<std::size_t>(threads)),
    [&](std::size_t, std::size_t, const ThreadBudget&) {
      try {
        for (std::size_t i;
             !failed && (i = next.fetch_add(1)) < tasks.size();) {
          budget.checkStop();
          const Task& t = tasks[order[i]];
          done[order[i]] =
            guardMemory("the Lanczos vectors of the cluster", perThread, [&] {
              if (ring)
                return ringSamples(
                  c, coupling, t.K, t.twoM, first, last, o, t.exact, each);
              return t.exact ? std::vector<LanczosSample>{ exactSample(
                                 c, coupling, t.K, t.twoM) }
                             : sectorSamples(
                                 sec, t.K, t.twoM, first, last, o, budget);
            });
        }
      } catch (...) {
        failed = true;
        throw;
      }
    });
  LanczosRun run;
  run.cluster = lanczosFingerprint(c, coupling, o);
  run.options = o;
  run.first = first;
  run.last = last;
  for (std::vector<LanczosSample>& list : done)
    for (LanczosSample& s : list)
      (s.vector < 0 ? run.exact : run.random).push_back(std::move(s));
  std::stable_sort(run.random.begin(),
                   run.random.end(),
                   [](const LanczosSample& x, const LanczosSample& y) {
                     if (x.vector != y.vector)
                       return x.vector < y.vector;
                     return x.twoM != y.twoM ? x.twoM < y.twoM : x.k < y.k;
                   });
  std::stable_sort(run.exact.begin(),
                   run.exact.end(),
                   [](const LanczosSample& x, const LanczosSample& y) {
                     return x.twoM != y.twoM ? x.twoM < y.twoM : x.k < y.k;
                   });
  return run;
}

LanczosRun runLanczosPart(const SpinCluster& c,
                          const Coupling& coupling,
                          const LanczosOptions& o,
                          int index,
                          int parts,
                          const ThreadBudget& budget)
{
  if (parts < 1 || index < 1 || index > parts)
    throw std::invalid_argument("part " + std::to_string(index) + " of " +
                                std::to_string(parts) +
                                " does not exist (parts are 1.." +
                                std::to_string(std::max(parts, 1)) + ")");
  if (parts > o.R)
    throw std::invalid_argument(
      "more parts (" + std::to_string(parts) +
      ") than random vectors (R = " + std::to_string(o.R) + ")");
  const auto R = static_cast<long long>(o.R);
  const int first = static_cast<int>(R * (index - 1) / parts);
  const int last = static_cast<int>(R * index / parts);
  return runLanczos(c, coupling, o, budget, first, last);
}

LanczosRun combineLanczos(const std::vector<LanczosRun>& parts)
{
  if (parts.empty())
    throw std::invalid_argument("no parts to combine");
  std::vector<const LanczosRun*> p;
  for (const LanczosRun& r : parts) {
    if (r.cluster != parts[0].cluster)
      throw std::invalid_argument(
        "the parts are of different runs (cluster, J's, R, K or seed)");
    p.push_back(&r);
  }
  std::stable_sort(
    p.begin(), p.end(), [](auto x, auto y) { return x->first < y->first; });
  LanczosRun out;
  out.cluster = parts[0].cluster;
  out.options = parts[0].options;
  out.exact = p[0]->exact;
  // The blocks a vector was run in, alike in every part of one run.
  const auto blocksOf = [](const LanczosRun& r) {
    std::vector<std::pair<int, int>> b;
    for (const LanczosSample& s : r.random)
      if (s.vector == r.first)
        b.push_back({ s.twoM, s.k });
    std::sort(b.begin(), b.end());
    return b;
  };
  const auto blocks = blocksOf(*p[0]);
  int at = 0;
  for (const LanczosRun* r : p) {
    if (blocksOf(*r) != blocks || r->exact.size() != out.exact.size())
      throw std::invalid_argument("the parts hold different blocks");
    if (r->first < at)
      throw std::invalid_argument("random vectors " + std::to_string(r->first) +
                                  ".." + std::to_string(r->last - 1) +
                                  " are given twice");
    if (r->first > at)
      throw std::invalid_argument("random vectors " + std::to_string(at) +
                                  ".." + std::to_string(r->first - 1) +
                                  " are missing");
    out.random.insert(out.random.end(), r->random.begin(), r->random.end());
    at = r->last;
  }
  if (at != out.options.R)
    throw std::invalid_argument("random vectors " + std::to_string(at) + ".." +
                                std::to_string(out.options.R - 1) +
                                " are missing");
  out.first = 0;
  out.last = out.options.R;
  return out;
}

LanczosEstimate lanczosSpinAverage(const LanczosRun& run, double T)
{
  const std::vector<LanczosSample>& random = run.random;
  double e0 = std::numeric_limits<double>::infinity();
  for (const auto* list : { &run.exact, &random })
    for (const LanczosSample& s : *list)
      for (double e : s.energy)
        e0 = std::min(e0, e);
  // Sums over one sample: Z and sum of M^2 e^(-E/T), M and -M both (and
  // k and N - k).
  auto sums = [&](const LanczosSample& s, double& z, double& m2) {
    const double g = (s.twoM == 0 ? 1 : 2) * s.copies;
    const double M2 = 0.25 * s.twoM * s.twoM;
    double zs = 0;
    for (std::size_t j = 0; j < s.energy.size(); ++j)
      zs += s.weight[j] * std::exp(-(s.energy[j] - e0) / T);
    z += g * zs;
    m2 += g * M2 * zs;
  };
  double ze = 0, ne = 0;
  for (const LanczosSample& s : run.exact)
    sums(s, ze, ne);
  const int R = run.last - run.first;
  std::vector<double> zr(static_cast<std::size_t>(R), 0.0),
    nr(static_cast<std::size_t>(R), 0.0);
  for (const LanczosSample& s : random) {
    const auto r = static_cast<std::size_t>(s.vector - run.first);
    sums(s, zr[r], nr[r]);
  }
  LanczosEstimate est;
  double zs = 0, ns = 0;
  for (int r = 0; r < R; ++r) {
    zs += zr[static_cast<std::size_t>(r)];
    ns += nr[static_cast<std::size_t>(r)];
  }
  if (run.random.empty() || R == 0) {
    est.value = 3 * ne / ze;
    est.error = 0;
    return est;
  }
  est.value = 3 * (ne + ns / R) / (ze + zs / R);
  if (R == 1) {
    est.error = std::numeric_limits<double>::quiet_NaN();
    return est;
  }
  // Jackknife: the estimate without each vector in turn, the others'
  // sums added up from both ends (zs - zr[i] would lose them all where one
  // vector holds nearly the whole of Z, as at low T).
  const auto n = static_cast<std::size_t>(R);
  std::vector<double> zAfter(n + 1, 0.0), nAfter(n + 1, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    zAfter[i] = zAfter[i + 1] + zr[i];
    nAfter[i] = nAfter[i + 1] + nr[i];
  }
  std::vector<double> jack(n);
  double mean = 0, zBefore = 0, nBefore = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double zo = zBefore + zAfter[i + 1], no = nBefore + nAfter[i + 1];
    jack[i] = 3 * (ne + no / (R - 1)) / (ze + zo / (R - 1));
    mean += jack[i] / R;
    zBefore += zr[i];
    nBefore += nr[i];
  }
  double var = 0;
  for (double v : jack)
    var += (v - mean) * (v - mean);
  est.error = std::sqrt(var * (R - 1) / R);
  return est;
}

std::string lanczosText(const LanczosRun& run)
{
  std::string t = "kovira-lanczos 1\n";
  t += "run " + run.cluster + "\n";
  t += "vectors " + std::to_string(run.first) + " " + std::to_string(run.last) +
       "\n";
  auto sample = [&](const LanczosSample& s) {
    t += "sample " + std::to_string(s.twoM) + " " + std::to_string(s.vector) +
         " " + std::to_string(s.energy.size());
    // A ring's block adds its k and copies.
    if (s.k >= 0)
      t += " " + std::to_string(s.k) + " " + std::to_string(s.copies);
    t += "\n";
    for (std::size_t j = 0; j < s.energy.size(); ++j)
      t += hex(s.energy[j]) + " " + hex(s.weight[j]) + "\n";
  };
  for (const LanczosSample& s : run.exact)
    sample(s);
  for (const LanczosSample& s : run.random)
    sample(s);
  t += "end\n";
  return t;
}

LanczosRun readLanczosText(const std::string& text)
{
  std::istringstream in(text);
  std::string line;
  int n = 0;
  auto fail = [&](const std::string& why) {
    return std::invalid_argument("line " + std::to_string(n) + ": " + why);
  };
  auto next = [&]() {
    if (!std::getline(in, line))
      throw fail("the file ends early");
    ++n;
  };
  next();
  if (line != "kovira-lanczos 1")
    throw fail("not a Lanczos part file");
  next();
  if (line.compare(0, 4, "run ") != 0)
    throw fail("no run line");
  LanczosRun run;
  run.cluster = line.substr(4);
  {
    // R, K and seed are the last words of the fingerprint.
    std::istringstream f(run.cluster);
    std::string w;
    std::vector<std::string> words;
    while (f >> w)
      words.push_back(w);
    const std::size_t m = words.size();
    if (m < 8 || words[m - 8] != "L" || words[m - 6] != "R" ||
        words[m - 4] != "K" || words[m - 2] != "seed")
      throw fail("the run line lacks L, R, K and the seed");
    // Within the solver's own limits: a file's counts size what is
    // allocated for it.
    const auto whole = [&](const std::string& word, int lo, int hi) {
      char* end = nullptr;
      errno = 0;
      const long v = std::strtol(word.c_str(), &end, 10);
      if (end == word.c_str() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw fail("'" + word + "' is not a whole number from " +
                   std::to_string(lo) + " to " + std::to_string(hi));
      return static_cast<int>(v);
    };
    run.options.L = whole(words[m - 7], 0, 100);
    run.options.R = whole(words[m - 5], 1, 100000);
    run.options.K = whole(words[m - 3], 1, 100000);
    const std::string& seed = words[m - 1];
    char* end = nullptr;
    errno = 0;
    run.options.seed = std::strtoull(seed.c_str(), &end, 10);
    if (seed.empty() || seed[0] == '-' || *end != '\0' || errno != 0)
      throw fail("bad seed '" + seed + "'");
  }
  next();
  if (std::sscanf(line.c_str(), "vectors %d %d", &run.first, &run.last) != 2 ||
      run.first < 0 || run.first > run.last || run.last > run.options.R)
    throw fail("bad vectors line");
  // Every vector of the part holds one sample per block, the same blocks
  // for each: a sample given twice, or one missing, would count a block
  // twice or as empty.
  std::set<std::tuple<int, int, int>> seen; // (vector, 2M, k)
  std::map<int, std::vector<std::pair<int, int>>> blocks;
  for (;;) {
    next();
    if (line == "end")
      break;
    LanczosSample s;
    int count = 0;
    const int words = std::sscanf(line.c_str(),
                                  "sample %d %d %d %d %d",
                                  &s.twoM,
                                  &s.vector,
                                  &count,
                                  &s.k,
                                  &s.copies);
    if ((words != 3 && words != 5) || count < 0 || count > 1 << 24 ||
        s.twoM < 0 || s.twoM > 1 << 16 || s.vector < -1 ||
        (s.vector >= 0 && count > run.options.K) ||
        (words == 5 &&
         (s.k < 0 || s.k > 1 << 16 || s.copies < 1 || s.copies > 2)))
      throw fail("bad sample line");
    if (s.vector >= 0 && (s.vector < run.first || s.vector >= run.last))
      throw fail("a vector outside the part");
    if (!seen.insert({ s.vector, s.twoM, s.k }).second)
      throw fail("a sample given twice");
    if (s.vector >= 0)
      blocks[s.vector].push_back({ s.twoM, s.k });
    for (int j = 0; j < count; ++j) {
      next();
      const char* at = line.c_str();
      char* end = nullptr;
      const double e = std::strtod(at, &end);
      const bool gotE = end != at;
      at = end;
      const double w = std::strtod(at, &end);
      while (gotE && end != at && (*end == ' ' || *end == '\t'))
        ++end;
      if (!gotE || end == at || *end != '\0' || !std::isfinite(e) ||
          !std::isfinite(w))
        throw fail("bad number");
      s.energy.push_back(e);
      s.weight.push_back(w);
    }
    (s.vector < 0 ? run.exact : run.random).push_back(std::move(s));
  }
  for (int v = run.first; v < run.last; ++v) {
    auto& b = blocks[v];
    std::sort(b.begin(), b.end());
    if (b != blocks[run.first])
      throw std::invalid_argument(
        "random vector " + std::to_string(v) +
        " has not the same blocks as the others of its part");
  }
  return run;
}

} // namespace kovira
