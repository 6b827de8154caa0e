#include "mblocks.h"

#include "base/memlimit.h"
#include "blockmatrix.h"
#include "levels.h"
#include "symeigen.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

namespace kovira {

namespace {

// The product basis is labelled by k_i = s_i - m_i in 0..2s_i per centre;
// block K holds the configurations with sum k_i = K, i.e. 2M = sum 2s_i - 2K.

} // namespace

int twoSTotal(const SpinCluster& c)
{
  int t = 0;
  for (const SpinCentre& s : c.centres)
    t += s.twoS;
  return t;
}

namespace {

// Configurations of block K as mixed-radix codes (centre 0 most
// significant), in increasing order.
std::vector<std::uint64_t> blockCodes(const SpinCluster& c, int K)
{
  const std::size_t n = c.centres.size();
  std::vector<int> room(n + 1, 0); // most k that centres i.. can still take
  for (std::size_t i = n; i-- > 0;)
    room[i] = room[i + 1] + c.centres[i].twoS;
  std::vector<std::uint64_t> codes;
  std::vector<int> k(n, 0);
  // Depth-first in increasing digit order gives increasing codes.
  struct Frame
  {
    std::size_t i;
    int left;
    std::uint64_t code;
  };
  std::vector<Frame> stack{ { 0, K, 0 } };
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.i == n) {
      if (f.left == 0)
        codes.push_back(f.code);
      continue;
    }
    const int radix = c.centres[f.i].twoS + 1;
    const int lo = std::max(0, f.left - room[f.i + 1]);
    const int hi = std::min(c.centres[f.i].twoS, f.left);
    for (int v = hi; v >= lo; --v) // pushed high first: popped low first
      stack.push_back({ f.i + 1,
                        f.left - v,
                        f.code * static_cast<std::uint64_t>(radix) +
                          static_cast<std::uint64_t>(v) });
  }
  return codes;
}

} // namespace

Eigen::MatrixXd blockHamiltonian(const SpinCluster& c,
                                 const Coupling& coupling,
                                 int K,
                                 bool full)
{
  const std::vector<std::uint64_t> codes = blockCodes(c, K);
  const std::size_t n = c.centres.size();
  const auto d = static_cast<Eigen::Index>(codes.size());
  std::vector<std::uint64_t> weight(n); // place value of each digit
  std::uint64_t w = 1;
  for (std::size_t i = n; i-- > 0;) {
    weight[i] = w;
    w *= static_cast<std::uint64_t>(c.centres[i].twoS + 1);
  }
  Eigen::MatrixXd H = Eigen::MatrixXd::Zero(d, d);
  std::vector<int> k(n);
  for (Eigen::Index row = 0; row < d; ++row) {
    std::uint64_t code = codes[static_cast<std::size_t>(row)];
    for (std::size_t i = n; i-- > 0;) {
      const int twoS1 = c.centres[i].twoS + 1;
      const auto radix = static_cast<std::uint64_t>(twoS1);
      k[i] = static_cast<int>(code % radix);
      code /= radix;
    }
    double diag = 0;
    for (const SpinBond& b : c.bonds) {
      const auto a = static_cast<std::size_t>(b.a);
      const auto e = static_cast<std::size_t>(b.b);
      const double J = coupling[static_cast<std::size_t>(b.j)];
      const double sa = 0.5 * c.centres[a].twoS, se = 0.5 * c.centres[e].twoS;
      const double ma = sa - k[a], me = se - k[e];
      diag += J * ma * me;
      // (S+_a S-_b + S-_a S+_b)/2: one centre goes up one step, the other
      // down; the matrix elements are the standard ladder factors
      // sqrt(s(s+1) - m(m +- 1)) (e.g. Sakurai, Modern Quantum Mechanics).
      for (int dir = 0; dir < 2; ++dir) {
        const std::size_t up = dir == 0 ? a : e, down = dir == 0 ? e : a;
        const double su = 0.5 * c.centres[up].twoS;
        const double sd = 0.5 * c.centres[down].twoS;
        if (k[up] == 0 || k[down] == c.centres[down].twoS)
          continue;
        const double mu = su - k[up], md = sd - k[down];
        const double amp = 0.5 * J * std::sqrt(su * (su + 1) - mu * (mu + 1)) *
                           std::sqrt(sd * (sd + 1) - md * (md - 1));
        const std::uint64_t target =
          codes[static_cast<std::size_t>(row)] - weight[up] + weight[down];
        const auto it = std::lower_bound(codes.begin(), codes.end(), target);
        const auto col = static_cast<Eigen::Index>(it - codes.begin());
        if (col > row) { // the solver reads the lower triangle
          H(col, row) += amp;
          if (full)
            H(row, col) += amp;
        }
      }
    }
    H(row, row) = diag;
  }
  return H;
}

namespace {

// Blocks below this take no memory check of their own.
constexpr double SmallBlockBytes = 1024.0 * 1024;

Eigen::VectorXd blockEigenvalues(const SpinCluster& c,
                                 const Coupling& coupling,
                                 int K,
                                 double size,
                                 const ThreadBudget& budget)
{
  const std::string what =
    "the spin block of 2M = " + std::to_string(twoSTotal(c) - 2 * K) + " (" +
    std::to_string(static_cast<long long>(size)) + " states)";
  const double bytes = 8 * size * size;
  if (bytes > SmallBlockBytes) // the limits are read from files: not for each
    checkMemory(what, bytes);  // small block

  Eigen::MatrixXd H = guardMemory(
    what, bytes, [&] { return blockHamiltonian(c, coupling, K, false); });
  if (H.rows() == 0)
    return Eigen::VectorXd();
  // Eigenvalues only: tridiagonal reduction and the root-free QR (dsterf).
  // A large block's call is a stoppable task owning H, so that a stop is
  // answered inside it.
  const int n = static_cast<int>(H.rows());
  holdBlasToOneThread(); // first here: its statics outlive the tasks
  const auto [info, w] = solveBlock(budget, n, [n, H = std::move(H)]() mutable {
    Eigen::VectorXd v(n);
    const int i = lapackEigen(n, H.data(), 'L', false, v.data());
    return std::make_pair(i, std::move(v));
  });
  if (info == 0)
    return w;                                  // ascending
  H = blockHamiltonian(c, coupling, K, false); // not converged: Eigen below
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(H, Eigen::EigenvaluesOnly);
  return es.eigenvalues(); // ascending
}

} // namespace

std::vector<double> mBlockSizes(const SpinCluster& c)
{
  // Coefficients of prod_i (1 + x + ... + x^(2 s_i)): the size of block K.
  std::vector<double> poly{ 1 };
  for (const SpinCentre& s : c.centres) {
    std::vector<double> next(poly.size() + static_cast<std::size_t>(s.twoS));
    for (std::size_t i = 0; i < poly.size(); ++i)
      for (int v = 0; v <= s.twoS; ++v)
        next[i + static_cast<std::size_t>(v)] += poly[i];
    poly.swap(next);
  }
  const int T = twoSTotal(c);
  // M >= 0 is K <= T/2; list from M = 0 (or 1/2) upwards.
  std::vector<double> sizes;
  for (int K = T / 2; K >= 0; --K)
    sizes.push_back(poly[static_cast<std::size_t>(K)]);
  return sizes;
}

double mBlockBytes(const SpinCluster& c, int threads)
{
  std::vector<double> s = mBlockSizes(c);
  std::sort(s.rbegin(), s.rend());
  double bytes = 0;
  for (std::size_t i = 0;
       i < s.size() && i < static_cast<std::size_t>(std::max(threads, 1));
       ++i)
    bytes += 2 * 8 * s[i] * s[i];
  return bytes;
}

std::vector<Multiplet> levelsByMBlocks(const SpinCluster& c,
                                       const Coupling& coupling,
                                       const ThreadBudget& budget)
{
  const int T = twoSTotal(c);
  const int nBlocks = T / 2 + 1; // K = 0 .. T/2
  // No more workers than the memory allowance holds at once.
  const double allowance = std::min(budget.bytes(), MaxDiagBytes);
  int threads = static_cast<int>(
    std::min<std::size_t>(budget.threads(), static_cast<std::size_t>(nBlocks)));
  while (threads > 1 && mBlockBytes(c, threads) > allowance)
    --threads;

  std::vector<Eigen::VectorXd> eig(static_cast<std::size_t>(nBlocks));
  // Largest blocks first, for balance; who computes a block does not matter.
  std::vector<double> sizes = mBlockSizes(c); // from M = 0 up: K = T/2 down
  std::vector<int> order(static_cast<std::size_t>(nBlocks));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return sizes[static_cast<std::size_t>(T / 2 - x)] >
           sizes[static_cast<std::size_t>(T / 2 - y)];
  });
  std::atomic<int> next{ 0 };
  std::atomic<bool> failed{ false };
  parallelFor(
    static_cast<std::size_t>(threads),
    ThreadBudget(static_cast<std::size_t>(threads)),
    [&](std::size_t, std::size_t, const ThreadBudget&) {
      try {
        for (int i; !failed && (i = next.fetch_add(1)) < nBlocks;) {
          budget.checkStop(); // between blocks: one is one LAPACK call
          const int K = order[static_cast<std::size_t>(i)];
          eig[static_cast<std::size_t>(K)] = blockEigenvalues(
            c, coupling, K, sizes[static_cast<std::size_t>(T / 2 - K)], budget);
        }
      } catch (...) {
        failed = true; // the other workers stop at their next block
        throw;
      }
    });

  double scale = 0;
  for (const Eigen::VectorXd& e : eig)
    if (e.size() > 0)
      scale = std::max({ scale, std::fabs(e[0]), std::fabs(e[e.size() - 1]) });
  const double tol = 1e-9 * scale;

  // Block K (2M = T - 2K) minus block K - 1 (M + 1), both ascending.
  std::vector<Multiplet> out;
  for (int K = 0; K < nBlocks; ++K) {
    const Eigen::VectorXd& a = eig[static_cast<std::size_t>(K)];
    static const Eigen::VectorXd none;
    const Eigen::VectorXd& b =
      K > 0 ? eig[static_cast<std::size_t>(K - 1)] : none;
    const int twoS = T - 2 * K;
    Eigen::Index j = 0;
    for (Eigen::Index i = 0; i < a.size(); ++i) {
      while (j < b.size() && b[j] < a[i] - tol)
        ++j; // cannot happen in exact arithmetic: block M+1 lies inside M
      if (j < b.size() && std::fabs(a[i] - b[j]) <= tol) {
        ++j;
        continue;
      }
      out.push_back({ twoS, a[i], 1 });
    }
  }
  return mergeLevels(std::move(out), tol);
}

} // namespace kovira
