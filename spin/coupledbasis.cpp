#include "coupledbasis.h"

#include "base/memlimit.h"
#include "symeigen.h"
#include "wigner.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

// Method: the irreducible tensor operator technique for isotropic spin
// clusters, J. J. Borras-Almenar, J. M. Clemente-Juan, E. Coronado and
// B. S. Tsukerblat, Inorg. Chem. 38 (1999) 6081. With the rank-0 spectator
// spins their 9j recoupling factors reduce to the 6j forms of A. R. Edmonds,
// "Angular Momentum in Quantum Mechanics" (Princeton, 1957), eqs. (7.1.6)
// to (7.1.8), reduced matrix elements in Edmonds' convention, where
// <s||S||s> = sqrt(s(s+1)(2s+1)).
//
// A basis state is a chain x_0 = 2s_0, x_1 = 2S_01, ..., x_{N-1} = 2S. For
// a bond a < b, S_a.S_b changes only the intermediate spins x_a..x_{b-1},
// each by at most 1, so its elements are found by walking those few
// alternatives from every chain.

namespace kovira {

namespace {

using Size = CoupledBasis::Size;

double sign(int twiceExponent) // (-1)^(twiceExponent/2), an even argument
{
  return (twiceExponent / 2) % 2 == 0 ? 1.0 : -1.0;
}

double reducedSpin(int twoS)
{
  const double s = twoS / 2.0;
  return std::sqrt(s * (s + 1) * (2 * s + 1));
}

int labelsUsed(const SpinCluster& c)
{
  bool used[5] = {};
  for (const SpinBond& b : c.bonds)
    if (b.j >= 1 && b.j <= 4)
      used[b.j] = true;
  return static_cast<int>(std::count(used + 1, used + 5, true));
}

// Multiplets of each doubled total spin: n(M=S) - n(M=S+1), from the
// number of product states of each M (a convolution over the centres).
std::vector<double> multipletCounts(const SpinCluster& c, int totalTwoS)
{
  std::vector<double> nM(1, 1.0); // index k: 2M = 2k - (sum so far)
  for (const SpinCentre& s : c.centres) {
    const int two = std::max(0, s.twoS); // a negative spin is refused later
    std::vector<double> next(nM.size() + static_cast<size_t>(two), 0.0);
    for (size_t k = 0; k < nM.size(); ++k)
      for (int m = 0; m <= two; ++m)
        next[k + static_cast<size_t>(m)] += nM[k];
    nM.swap(next);
  }
  std::vector<double> n(static_cast<size_t>(totalTwoS) + 1, 0.0);
  for (int twoS = totalTwoS % 2; twoS <= totalTwoS; twoS += 2) {
    const auto k = static_cast<size_t>((twoS + totalTwoS) / 2);
    n[static_cast<size_t>(twoS)] = nM[k] - (k + 1 < nM.size() ? nM[k + 1] : 0);
  }
  return n;
}

void validate(const SpinCluster& c)
{
  if (c.centres.empty())
    throw std::runtime_error("the cluster has no centres");
  for (const SpinCentre& s : c.centres)
    if (s.twoS < 0)
      throw std::runtime_error("centre " + s.name + " has a negative spin");
  const int n = static_cast<int>(c.centres.size());
  for (const SpinBond& b : c.bonds) {
    if (b.a < 0 || b.a >= n || b.b < 0 || b.b >= n)
      throw std::runtime_error("a bond names a centre that does not exist");
    if (b.a == b.b)
      throw std::runtime_error("a bond joins centre " +
                               c.centres[static_cast<size_t>(b.a)].name +
                               " to itself");
    if (b.j < 1 || b.j > 4)
      throw std::runtime_error("a bond has the label J" + std::to_string(b.j) +
                               ", not J1..J4");
  }
}

int totalTwoS(const SpinCluster& c)
{
  long long t = 0;
  for (const SpinCentre& s : c.centres)
    t += std::max(0, s.twoS);
  return static_cast<int>(std::min<long long>(t, 1 << 30));
}

// Runs job(i) for every block i on the budget's threads, in a fixed plan:
// longest blocks first, each to the thread with the least work so far.
// Each block's arithmetic is the same on any thread, so the results do not
// depend on the count. The exception of the first failing thread is
// rethrown.
template<class Job>
void overBlocks(const std::vector<int>& sizes,
                const ThreadBudget& budget,
                Job job)
{
  const size_t nb = sizes.size();
  auto cost = [&](size_t i) {
    return std::pow(static_cast<double>(sizes[i]), 3);
  };
  double work = 0;
  for (size_t i = 0; i < nb; ++i)
    work += cost(i);
  int nt = static_cast<int>(budget.threads());
  if (work < 2e5) // starting a thread would cost more than the blocks
    nt = 1;
  nt = std::max(1, std::min(nt, static_cast<int>(nb)));
  std::vector<size_t> order(nb);
  for (size_t i = 0; i < nb; ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) {
    return sizes[p] > sizes[q];
  });
  std::vector<std::vector<size_t>> plan(static_cast<size_t>(nt));
  std::vector<double> load(static_cast<size_t>(nt), 0.0);
  for (size_t i : order) {
    const size_t t = static_cast<size_t>(
      std::min_element(load.begin(), load.end()) - load.begin());
    plan[t].push_back(i);
    load[t] += cost(i);
  }
  // A stop is answered between blocks (one block is one LAPACK call).
  parallelFor(static_cast<size_t>(nt),
              ThreadBudget(static_cast<size_t>(nt)),
              [&](size_t b, size_t e, const ThreadBudget&) {
                for (size_t t = b; t < e; ++t)
                  for (size_t i : plan[t]) {
                    budget.checkStop();
                    job(i);
                  }
              });
}

} // namespace

Size CoupledBasis::estimate(const SpinCluster& c, int labels)
{
  Size z;
  z.states = clusterDimension(c);
  const int total = totalTwoS(c);
  if (total > MaxTotalTwoS) {
    z.largestBlock = z.blocks = z.bytes =
      std::numeric_limits<double>::infinity();
    return z;
  }
  double sum = 0, sumSq = 0;
  for (double n : multipletCounts(c, total)) {
    if (n <= 0)
      continue;
    z.largestBlock = std::max(z.largestBlock, n);
    z.blocks += 1;
    sum += n;
    sumSq += n * n;
  }
  // Label matrices, two working copies (one per thread of this machine's
  // kind; more cores add one largest block each) and the chains.
  z.bytes = 8 * (labels * sumSq + 2 * z.largestBlock * z.largestBlock) +
            sum * static_cast<double>(c.centres.size());
  return z;
}

Size CoupledBasis::estimate(const SpinCluster& c)
{
  return estimate(c, labelsUsed(c));
}

void CoupledBasis::checkSupported(const SpinCluster& c)
{
  validate(c);
  const Size z = estimate(c);
  std::ostringstream os;
  os << std::fixed << std::setprecision(0);
  if (totalTwoS(c) > MaxTotalTwoS) {
    os << "cluster too large: " << z.states << " states, and the centre "
       << "spins add up to more than " << MaxTotalTwoS / 2 << ".5";
    throw std::runtime_error(os.str());
  }
  if (z.largestBlock > MaxBlock || z.bytes > MaxBytes) {
    os << "cluster too large: " << z.states << " states; its largest "
       << "total-spin block has " << z.largestBlock << " multiplets (at most "
       << MaxBlock << ") and it needs " << z.bytes / 1e6 << " MB of memory "
       << "(at most " << MaxBytes / 1e6 << " MB)";
    throw std::runtime_error(os.str());
  }
}

CoupledBasis::CoupledBasis(const SpinCluster& c, const ThreadBudget& budget)
{
  checkSupported(c);
  checkMemory("the total-spin basis of the cluster", estimate(c).bytes);
  const int nc = static_cast<int>(c.centres.size());
  std::vector<int> s(static_cast<size_t>(nc));
  for (int i = 0; i < nc; ++i)
    s[static_cast<size_t>(i)] = c.centres[static_cast<size_t>(i)].twoS;
  const int w = totalTwoS(c) + 1; // doubled spins 0..w-1
  auto at = [w](int i, int j) {
    return static_cast<size_t>(i) * static_cast<size_t>(w) +
           static_cast<size_t>(j);
  };

  // paths[i][x]: chains of the first i+1 centres ending at doubled spin x;
  // offset[i][x*w+y]: chains through a predecessor below y of x at level i,
  // which ranks a chain inside its block (predecessor first, then prefix).
  std::vector<std::vector<long long>> paths(static_cast<size_t>(nc));
  std::vector<std::vector<long long>> offset(static_cast<size_t>(nc));
  paths[0].assign(static_cast<size_t>(w), 0);
  paths[0][static_cast<size_t>(s[0])] = 1;
  for (int i = 1; i < nc; ++i) {
    const auto& prev = paths[static_cast<size_t>(i - 1)];
    auto& cur = paths[static_cast<size_t>(i)];
    auto& off = offset[static_cast<size_t>(i)];
    cur.assign(static_cast<size_t>(w), 0);
    off.assign(static_cast<size_t>(w) * static_cast<size_t>(w), 0);
    for (int x = 0; x < w; ++x) {
      long long acc = 0;
      for (int y = 0; y < w; ++y) {
        off[at(x, y)] = acc;
        if (triangle(y, s[static_cast<size_t>(i)], x))
          acc += prev[static_cast<size_t>(y)];
      }
      cur[static_cast<size_t>(x)] = acc;
    }
  }
  const auto& last = paths[static_cast<size_t>(nc - 1)];
  std::vector<int> blockOf(static_cast<size_t>(w), -1);
  for (int x = 0; x < w; ++x)
    if (last[static_cast<size_t>(x)] > 0) {
      blockOf[static_cast<size_t>(x)] = static_cast<int>(m_blocks.size());
      Block b;
      b.twoS = x;
      b.n = static_cast<int>(last[static_cast<size_t>(x)]);
      b.chains.resize(static_cast<size_t>(b.n) * static_cast<size_t>(nc));
      m_blocks.push_back(std::move(b));
    }
  auto rank = [&](const std::uint8_t* x) {
    long long r = 0;
    for (int i = 1; i < nc; ++i)
      r += offset[static_cast<size_t>(i)][at(x[i], x[i - 1])];
    return r;
  };

  // Every chain, placed at its rank.
  {
    std::vector<std::uint8_t> x(static_cast<size_t>(nc));
    x[0] = static_cast<std::uint8_t>(s[0]);
    auto grow = [&](auto& self, int i) -> void {
      if (i == nc) {
        Block& b = m_blocks[static_cast<size_t>(
          blockOf[x[static_cast<size_t>(nc - 1)]])];
        std::copy(x.begin(), x.end(), b.chains.begin() + rank(x.data()) * nc);
        return;
      }
      const int p = x[static_cast<size_t>(i - 1)],
                si = s[static_cast<size_t>(i)];
      for (int y = std::abs(p - si); y <= p + si; y += 2) {
        x[static_cast<size_t>(i)] = static_cast<std::uint8_t>(y);
        self(self, i + 1);
      }
    };
    grow(grow, 1);
  }

  // Factors of the walk at level i, p = x_{i-1}, x = x_i of the bra, the
  // ket's being p + 2(dp - 1) and x + 2(dx - 1), dp and dx in 0..2:
  // start (p, x, dx):     S_i on the second spin of (p s_i) x, (7.1.8);
  // pass  (p, dp, x, dx): the rank-1 operator on p carried through
  //                       (p s_i) x, (7.1.7);
  // end   (p, dp, x):     T(1).S_i on (p s_i) x, back to rank 0, (7.1.6).
  const size_t w2 = static_cast<size_t>(w) * static_cast<size_t>(w);
  std::vector<std::vector<double>> start(static_cast<size_t>(nc)),
    pass(static_cast<size_t>(nc)), end(static_cast<size_t>(nc));
  for (int i = 0; i < nc; ++i) {
    const int si = s[static_cast<size_t>(i)];
    const double red = reducedSpin(si);
    auto& st = start[static_cast<size_t>(i)];
    auto& pa = pass[static_cast<size_t>(i)];
    auto& en = end[static_cast<size_t>(i)];
    st.assign(w2 * 3, 0.0);
    pa.assign(w2 * 9, 0.0);
    en.assign(w2 * 3, 0.0);
    for (int p = 0; p < w; ++p)
      for (int x = 0; x < w; ++x) {
        if (!triangle(p, si, x))
          continue;
        for (int d = 0; d < 3; ++d) {
          const int xq = x + 2 * (d - 1);
          const int pq = p + 2 * (d - 1);
          if (xq >= 0 && xq < w)
            st[at(p, x) * 3 + static_cast<size_t>(d)] =
              sign(p + si + x + 2) * std::sqrt((x + 1.0) * (xq + 1.0)) *
              sixJ(si, x, p, xq, si, 2) * red;
          if (pq >= 0 && pq < w)
            en[at(p, x) * 3 + static_cast<size_t>(d)] =
              sign(pq + si + x) * sixJ(x, si, p, 2, pq, si) * red;
        }
        for (int dp = 0; dp < 3; ++dp)
          for (int dx = 0; dx < 3; ++dx) {
            const int pq = p + 2 * (dp - 1), xq = x + 2 * (dx - 1);
            if (pq < 0 || pq >= w || xq < 0 || xq >= w)
              continue;
            pa[at(p, x) * 9 + static_cast<size_t>(dp * 3 + dx)] =
              sign(p + si + xq + 2) * std::sqrt((x + 1.0) * (xq + 1.0)) *
              sixJ(p, x, si, xq, pq, 2);
          }
      }
  }

  // The label matrices, block by block: from each chain (the bra, a row),
  // walk the kets of every bond and add the element.
  bool used[5] = {};
  for (const SpinBond& bd : c.bonds)
    used[bd.j] = true;
  std::vector<int> sizes;
  for (const Block& blk : m_blocks)
    sizes.push_back(blk.n);
  overBlocks(sizes, budget, [&](size_t bi) {
    Block& blk = m_blocks[bi];
    const size_t n = static_cast<size_t>(blk.n);
    for (int l = 1; l <= 4; ++l)
      if (used[l])
        blk.mat[static_cast<size_t>(l)].assign(n * n, 0.0);
    std::vector<std::uint8_t> kx(static_cast<size_t>(nc));
    for (size_t row = 0; row < n; ++row) {
      const std::uint8_t* x = &blk.chains[row * static_cast<size_t>(nc)];
      std::copy(x, x + nc, kx.begin());
      for (const SpinBond& bd : c.bonds) {
        const int a = std::min(bd.a, bd.b), b = std::max(bd.a, bd.b);
        std::vector<double>& m = blk.mat[static_cast<size_t>(bd.j)];
        // Level i (a < i < b) chooses the ket's x_i given its x_{i-1}.
        auto walk = [&](auto& self, int i, double r) -> void {
          const int p = x[i - 1], pq = kx[static_cast<size_t>(i - 1)];
          const int dpi = (pq - p) / 2 + 1;
          const size_t dp = static_cast<size_t>(dpi);
          if (i == b) {
            const double v =
              r * end[static_cast<size_t>(i)][at(p, x[i]) * 3 + dp];
            if (v != 0)
              m[static_cast<size_t>(rank(kx.data())) * n + row] += v;
            return;
          }
          const int si = s[static_cast<size_t>(i)];
          const auto& pa = pass[static_cast<size_t>(i)];
          for (int dx = 0; dx < 3; ++dx) {
            const int xq = x[i] + 2 * (dx - 1);
            if (!triangle(pq, si, xq))
              continue;
            const double f =
              pa[at(p, x[i]) * 9 + dp * 3 + static_cast<size_t>(dx)];
            if (f == 0)
              continue;
            kx[static_cast<size_t>(i)] = static_cast<std::uint8_t>(xq);
            self(self, i + 1, r * f);
          }
          kx[static_cast<size_t>(i)] = x[i];
        };
        const int pa0 = a == 0 ? 0 : x[a - 1];
        for (int dx = 0; dx < 3; ++dx) {
          const int xq = x[a] + 2 * (dx - 1);
          if (!triangle(pa0, s[static_cast<size_t>(a)], xq))
            continue;
          const double f = start[static_cast<size_t>(a)]
                                [at(pa0, x[a]) * 3 + static_cast<size_t>(dx)];
          if (f == 0)
            continue;
          kx[static_cast<size_t>(a)] = static_cast<std::uint8_t>(xq);
          walk(walk, a + 1, f);
        }
        kx[static_cast<size_t>(a)] = x[a];
      }
    }
  });
}

bool CoupledBasis::labelsCommute() const
{
  using Map = Eigen::Map<const Eigen::MatrixXd>;
  for (const Block& b : m_blocks)
    for (size_t l = 1; l <= 4; ++l)
      for (size_t k = l + 1; k <= 4; ++k) {
        if (b.mat[l].empty() || b.mat[k].empty())
          continue;
        const Map p(b.mat[l].data(), b.n, b.n), q(b.mat[k].data(), b.n, b.n);
        const Eigen::MatrixXd pq = p * q, qp = q * p;
        const double scale = std::max(1.0, pq.cwiseAbs().maxCoeff());
        if ((pq - qp).cwiseAbs().maxCoeff() > 1e-10 * scale)
          return false;
      }
  return true;
}

std::vector<double> CoupledBasis::blockEigenvalues(
  const Block& b,
  const Coupling& coupling,
  const ThreadBudget& budget) const
{
  const size_t nn = static_cast<size_t>(b.n) * static_cast<size_t>(b.n);
  std::vector<double> h =
    guardMemory("the spin block of 2S = " + std::to_string(b.twoS),
                8 * static_cast<double>(nn),
                [nn] { return std::vector<double>(nn, 0.0); });
  bool any = false;
  for (size_t l = 1; l <= 4; ++l) {
    const std::vector<double>& m = b.mat[l];
    if (m.empty() || coupling[l] == 0)
      continue;
    any = true;
    const double c = coupling[l];
    for (size_t k = 0; k < nn; ++k)
      h[k] += c * m[k];
  }
  if (!any)
    return std::vector<double>(static_cast<size_t>(b.n), 0.0);
  // h is the task's own: a stop leaves the call running on it, not on us.
  return symmetricEigenvalues(b.n, std::move(h), budget);
}

std::vector<Multiplet> CoupledBasis::levels(const Coupling& coupling,
                                            const ThreadBudget& budget) const
{
  // LAPACK on a NaN may loop or fail obscurely: refuse it here.
  for (size_t l = 1; l <= 4; ++l)
    if (!std::isfinite(coupling[l]))
      throw std::runtime_error("exchange constant J" + std::to_string(l) +
                               " is not a finite number");
  const size_t nb = m_blocks.size();
  std::vector<std::vector<double>> values(nb);
  std::vector<int> sizes;
  for (const Block& b : m_blocks)
    sizes.push_back(b.n);
  overBlocks(sizes, budget, [&](size_t i) {
    values[i] = blockEigenvalues(m_blocks[i], coupling, budget);
  });

  std::vector<Multiplet> out;
  for (size_t i = 0; i < nb; ++i)
    for (double e : values[i])
      out.push_back(Multiplet{ m_blocks[i].twoS, e, 1 });
  std::sort(out.begin(), out.end(), [](const Multiplet& p, const Multiplet& q) {
    return p.energy < q.energy || (p.energy == q.energy && p.twoS < q.twoS);
  });
  return out;
}

} // namespace kovira
