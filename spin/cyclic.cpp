/*
 * Finds the energy levels of a ring-symmetric spin cluster by splitting H into blocks of fixed
 * digit sum K (fixed total M) and rotation number k. isCyclic gates every public entry point.
 * blockSize counts a block's states by Burnside's lemma without building it, and those counts set
 * the memory estimates, the thread count and the task order. levelsByCyclicBlocks builds each (K,
 * k) block from orbit representatives in cyclicBlock, diagonalises the blocks in parallel, and
 * keeps per k the eigenvalues of K that K-1 lacks as multiplets. ringSector instead tables one K's
 * orbits and ladder moves once, for use with any k.
 */
#include "cyclic.h"

#include "base/memlimit.h"
#include "levels.h"
#include "symeigen.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace kovira {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Configurations of g digits 0..twoS with digit sum K: coefficients of
// (1 + x + ... + x^twoS)^g.
std::vector<double> digitSums(int g, int twoS)
{
  // After i rounds, poly[K] counts the i-digit configurations with digit sum K; each round
  // convolves with twoS+1 ones. Example g=2, twoS=1: {1} -> {1,1} -> {1,2,1}.
  std::vector<double> poly{ 1 };
  for (int i = 0; i < g; ++i) {
    std::vector<double> next(poly.size() + static_cast<std::size_t>(twoS));
    for (std::size_t a = 0; a < poly.size(); ++a)
      for (int v = 0; v <= twoS; ++v)
        next[a + static_cast<std::size_t>(v)] += poly[a];
    poly.swap(next);
  }
  return poly;
}

int gcd(int a, int b)
{
  // Euclid's rule; gcd(0, N) = N, so the identity rotation j = 0 gets g = N and reps = 1.
  return b == 0 ? a : gcd(b, a % b);
}

// States of block (K, k), counted by Burnside's lemma: the projector onto
// k averaged over the rotations, each of which fixes the configurations
// made of gcd(j, N) digits repeated.
double blockSize(int N, int twoS, int K, int k)
{
  double sum = 0;
  for (int j = 0; j < N; ++j) {
    const int g = gcd(j, N);
    const int reps = N / g;
    // A configuration fixed by rotation j repeats g digits N/g times, so its sum is reps times the
    // block sum; a K not divisible by reps has no fixed configurations.
    if (K % reps != 0)
      continue;
    const std::vector<double> c = digitSums(g, twoS);
    const auto idx = static_cast<std::size_t>(K / reps);
    if (idx < c.size())
      sum += std::cos(2 * Pi * k * j / N) * c[idx];
  }
  // The character sum divided by the group order, rounded to remove cosine error. Example N=3,
  // twoS=1, K=1, k=0: j=0 gives c[1]=3, and j=1,2 have reps=3 which does not divide 1, so the
  // result is 3/3 = 1.
  return std::round(sum / N);
}

// The ring's product basis: configuration codes in base 2s+1, site 0 the
// most significant digit; the rotation moves every digit one site on.
struct Ring
{
  int N = 0;
  int twoS = 0;
  // top is the weight of site 0's digit, so code / top reads that digit.
  std::uint64_t base = 0, top = 0; // 2s+1 and (2s+1)^(N-1)

  std::uint64_t rotate(std::uint64_t code) const
  {
    // The leading digit (code / top) wraps to the last place while the rest shift up one. Example
    // base 2, N=3: code 4 (100) gives 0*2 + 1 = 1 (001).
    return (code % top) * base + code / top;
  }
  // The smallest rotation of `code`, how many steps reach it first, and
  // the period of the orbit.
  void representative(std::uint64_t code,
                      std::uint64_t& rep,
                      int& steps,
                      int& period) const
  {
    // A return to code ends the scan and sets the period. Only a strictly smaller image replaces
    // rep, so steps is the first rotation count that reaches the minimum.
    rep = code;
    steps = 0;
    period = N;
    std::uint64_t c = code;
    for (int j = 1; j < N; ++j) {
      c = rotate(c);
      if (c == code) {
        period = j;
        break;
      }
      if (c < rep) {
        rep = c;
        steps = j;
      }
    }
  }
};

// One (K, k) block to diagonalise; size is its Burnside count, used for ordering, messages and
// memory checks.
struct Task
{
  int K = 0, k = 0;
  double size = 0;
};

// Eigenvalues (ascending) of block (K, k): the states |r, k> = p^(-1/2)
// sum_j w^(-kj) T^j |r> over representatives r whose period p admits k.
// A large block's call under a stop flag is a stoppable task owning H.
std::vector<double> cyclicBlock(const SpinCluster& c,
                                const Ring& ring,
                                const Coupling& coupling,
                                int K,
                                int k,
                                const ThreadBudget& budget)
{
  const int N = ring.N;
  std::vector<std::uint64_t> reps;
  std::vector<int> periods;
  std::uint64_t total = 1;
  for (int i = 0; i < N; ++i)
    total *= ring.base;
  // Representatives in increasing order: the search below relies on it.
  for (std::uint64_t code = 0; code < total; ++code) {
    // The digit sum of code equals K exactly when the configuration lies in this M sector.
    int sum = 0;
    for (std::uint64_t x = code; x > 0; x /= ring.base)
      sum += static_cast<int>(x % ring.base);
    if (sum != K)
      continue;
    std::uint64_t r;
    int steps, period;
    ring.representative(code, r, steps, period);
    // A representative is the minimum of its orbit. Its state |r, k> is nonzero only when k times
    // the period is a multiple of N; otherwise the phases cancel.
    if (r == code && (k * period) % N == 0) {
      reps.push_back(code);
      periods.push_back(period);
    }
  }
  const auto d = static_cast<Eigen::Index>(reps.size());
  if (d == 0)
    return {};
  // For k = 0 or k = N/2 every phase e^(2 pi i k steps / N) is +1 or -1, so H is real.
  const bool real = (2 * k) % N == 0; // phases +-1 only
  Eigen::MatrixXcd H = Eigen::MatrixXcd::Zero(d, d);
  std::vector<std::uint64_t> weight(static_cast<std::size_t>(N));
  std::uint64_t w = 1;
  // weight[i] = base^(N-1-i): site 0 is the most significant digit, which matches rotate and the
  // code order.
  for (int i = N; i-- > 0;) {
    weight[static_cast<std::size_t>(i)] = w;
    w *= ring.base;
  }
  const double s = 0.5 * ring.twoS;
  std::vector<int> digit(static_cast<std::size_t>(N));
  for (Eigen::Index col = 0; col < d; ++col) {
    const std::uint64_t code = reps[static_cast<std::size_t>(col)];
    std::uint64_t x = code;
    for (int i = N; i-- > 0;) {
      digit[static_cast<std::size_t>(i)] = static_cast<int>(x % ring.base);
      x /= ring.base;
    }
    // The Sz Sz part, with a digit d standing for m = s - d.
    double diag = 0;
    for (const SpinBond& b : c.bonds) {
      const double J = coupling[static_cast<std::size_t>(b.j)];
      const auto a = static_cast<std::size_t>(b.a);
      const auto e = static_cast<std::size_t>(b.b);
      diag += J * (s - digit[a]) * (s - digit[e]);
      // The ladder part, as in the M blocks: one centre up, one down.
      for (int dir = 0; dir < 2; ++dir) {
        const std::size_t up = dir == 0 ? a : e, down = dir == 0 ? e : a;
        // A digit counts s - m, so raising site up lowers its digit. A digit of 0 there is already
        // m = s, and a digit of twoS at down is already m = -s.
        if (digit[up] == 0 || digit[down] == ring.twoS)
          continue;
        const double mu = s - digit[up], md = s - digit[down];
        // The S+ and S- matrix elements, halved as in S.S = Sz Sz + (S+ S- + S- S+) / 2.
        const double amp = 0.5 * J * std::sqrt(s * (s + 1) - mu * (mu + 1)) *
                           std::sqrt(s * (s + 1) - md * (md - 1));
        // Raising up subtracts one from its digit; lowering down adds one.
        const std::uint64_t target = code - weight[up] + weight[down];
        std::uint64_t r;
        int steps, period;
        ring.representative(target, r, steps, period);
        // The binary search depends on reps having been filled in increasing code order.
        const auto it = std::lower_bound(reps.begin(), reps.end(), r);
        if (it == reps.end() || *it != r)
          continue; // its orbit carries no state of this k
        const auto row = static_cast<Eigen::Index>(it - reps.begin());
        // The two orbit states' p^(-1/2) normalisations give the factor sqrt(p_col / p_row) on
        // each move.
        const double norm = std::sqrt(
          static_cast<double>(periods[static_cast<std::size_t>(col)]) /
          periods[static_cast<std::size_t>(row)]);
        // The steps rotations that take the target to its representative contribute the phase w^(k
        // steps).
        const double phase = 2 * Pi * k * steps / N;
        H(row, col) +=
          amp * norm * std::complex<double>(std::cos(phase), std::sin(phase));
      }
    }
    H(col, col) += diag;
  }
  // The task captures only values, and H is moved into it, so it owns everything it reads.
  const auto solve = [d, real](const Eigen::MatrixXcd& h) {
    std::vector<double> out(static_cast<std::size_t>(d));
    // The LAPACK path uses the lower triangle of the real part. A nonzero return falls through to
    // Eigen's complex solver, which also gives ascending eigenvalues.
    if (real) {
      Eigen::MatrixXd R = h.real();
      if (lapackEigen(static_cast<int>(d), R.data(), 'L', false, out.data()) ==
          0)
        return out;
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> es(h,
                                                       Eigen::EigenvaluesOnly);
    for (Eigen::Index i = 0; i < d; ++i)
      out[static_cast<std::size_t>(i)] = es.eigenvalues()[i];
    return out;
  };
  holdBlasToOneThread(); // first here: its statics outlive the tasks
  return solveBlock(budget, d, [solve, h = std::move(H)] { return solve(h); });
}

} // namespace

bool isCyclic(const SpinCluster& c)
{
  const int N = static_cast<int>(c.centres.size());
  // Rings of fewer than three centres are not treated as cyclic.
  if (N < 3)
    return false;
  for (const SpinCentre& s : c.centres)
    if (s.twoS != c.centres[0].twoS)
      return false;
  std::set<std::tuple<int, int, int>> bonds;
  for (const SpinBond& b : c.bonds)
    bonds.insert({ std::min(b.a, b.b), std::max(b.a, b.b), b.j });
  for (const SpinBond& b : c.bonds) {
    // Rotating each bond one site on must give a bond with the same label; any further rotation is
    // a repetition of this single step.
    const int a = (b.a + 1) % N, e = (b.b + 1) % N;
    if (!bonds.count({ std::min(a, e), std::max(a, e), b.j }))
      return false;
  }
  return true;
}

std::string cyclicText(const SpinCluster& c)
{
  return isCyclic(c) ? "ring of " + std::to_string(c.centres.size()) +
                         ", blocks by M and k"
                     : "";
}

double cyclicLargestBlock(const SpinCluster& c)
{
  if (!isCyclic(c))
    return 0;
  const int N = static_cast<int>(c.centres.size());
  const int twoS = c.centres[0].twoS;
  // The largest M block is M = 0 (or 1/2); k = 0 holds the most there.
  const int K = N * twoS / 2;
  double largest = 0;
  // k above N/2 mirrors k' = N - k and has the same size, so it is skipped.
  for (int k = 0; k <= N / 2; ++k)
    largest = std::max(largest, blockSize(N, twoS, K, k));
  return largest;
}

double cyclicBytes(const SpinCluster& c, int threads)
{
  const double n = cyclicLargestBlock(c);
  // 16 bytes per complex entry and two n by n matrices per worker. Example n = 1000: 32 MB per
  // thread.
  return std::max(threads, 1) * 2 * 16 * n * n;
}

std::vector<Multiplet> levelsByCyclicBlocks(const SpinCluster& c,
                                            const Coupling& coupling,
                                            const ThreadBudget& budget)
{
  if (!isCyclic(c))
    throw std::invalid_argument("the cluster has no cyclic symmetry");
  for (std::size_t j = 1; j < coupling.size(); ++j)
    if (!std::isfinite(coupling[j]))
      throw std::runtime_error("an exchange constant is not finite");
  Ring ring;
  ring.N = static_cast<int>(c.centres.size());
  ring.twoS = c.centres[0].twoS;
  ring.base = static_cast<std::uint64_t>(ring.twoS) + 1;
  // top ends as base^(N-1).
  ring.top = 1;
  for (int i = 1; i < ring.N; ++i)
    ring.top *= ring.base;
  const int T = ring.N * ring.twoS;
  // K from 0 to T/2 gives 2M = T - 2K >= 0; k runs over 0..N/2 only.
  const int nK = T / 2 + 1;
  const int nk = ring.N / 2 + 1;

  std::vector<Task> tasks;
  for (int K = 0; K < nK; ++K)
    for (int k = 0; k < nk; ++k)
      tasks.push_back({ K, k, blockSize(ring.N, ring.twoS, K, k) });
  std::vector<std::vector<double>> eig(tasks.size());
  std::vector<std::size_t> order(tasks.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // The largest blocks start first. Results are stored by the original index, so this order does
  // not change the output.
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) {
    return tasks[x].size > tasks[y].size;
  });
  const double allowance = std::min(budget.bytes(), MaxDiagBytes);
  int threads = static_cast<int>(std::min<std::size_t>(
    budget.threads(), std::max<std::size_t>(tasks.size(), 1)));
  // Threads drop until the per-worker estimate fits the allowance, but never below one.
  while (threads > 1 && cyclicBytes(c, threads) > allowance)
    --threads;
  std::atomic<std::size_t> next{ 0 };
  std::atomic<bool> failed{ false };
  parallelFor(static_cast<std::size_t>(threads),
              ThreadBudget(static_cast<std::size_t>(threads)),
              [&](std::size_t, std::size_t, const ThreadBudget&) {
                try {
                  // Workers pull task indices from a shared counter. Any exception sets failed so
                  // the others stop taking tasks, and it is rethrown to parallelFor.
                  for (std::size_t i;
                       !failed && (i = next.fetch_add(1)) < tasks.size();) {
                    budget.checkStop();
                    const Task& t = tasks[order[i]];
                    const std::string what =
                      "the spin block of 2M = " + std::to_string(T - 2 * t.K) +
                      ", k = " + std::to_string(t.k) + " (" +
                      std::to_string(static_cast<long long>(t.size)) +
                      " states)";
                    const double bytes = 2 * 16 * t.size * t.size;
                    // Blocks of 1 MiB or less skip the up-front memory check.
                    if (bytes > 1024.0 * 1024)
                      checkMemory(what, bytes);
                    eig[order[i]] = guardMemory(what, bytes, [&] {
                      return cyclicBlock(c, ring, coupling, t.K, t.k, budget);
                    });
                  }
                } catch (...) {
                  failed = true;
                  throw;
                }
              });

  // Each block's eigenvalues are ascending, so the front and back give the largest magnitude.
  double scale = 0;
  for (const auto& e : eig)
    if (!e.empty())
      scale = std::max({ scale, std::fabs(e.front()), std::fabs(e.back()) });
  const double tol = 1e-9 * scale;
  std::vector<Multiplet> out;
  for (int K = 0; K < nK; ++K)
    for (int k = 0; k < nk; ++k) {
      const auto at = [&](int KK) -> const std::vector<double>& {
        return eig[static_cast<std::size_t>(KK) * static_cast<std::size_t>(nk) +
                   static_cast<std::size_t>(k)];
      };
      static const std::vector<double> none;
      const std::vector<double>& a = at(K);
      const std::vector<double>& b = K > 0 ? at(K - 1) : none;
      // k and N - k hold the same levels.
      const int copies = (2 * k) % ring.N == 0 ? 1 : 2;
      std::size_t j = 0;
      for (double e : a) {
        // A two-pointer pass over ascending lists: an eigenvalue of K that matches one of K-1
        // within tol consumes it. The unmatched ones are multiplets of 2S = T - 2K. Example: K=0
        // gives {E1}, K=1 gives {E1, E2}, so K=1 adds E2 with 2S = T - 2.
        while (j < b.size() && b[j] < e - tol)
          ++j;
        if (j < b.size() && std::fabs(e - b[j]) <= tol) {
          ++j;
          continue;
        }
        out.push_back({ T - 2 * K, e, copies });
      }
    }
  return mergeLevels(std::move(out), tol);
}

std::size_t RingSector::size(int k) const
{
  // Counts the representatives whose period admits k.
  std::size_t n = 0;
  for (std::size_t i = 0; i < reps.size(); ++i)
    n += admits(i, k) ? 1 : 0;
  return n;
}

RingSector ringSector(const SpinCluster& c, const Coupling& coupling, int K)
{
  if (!isCyclic(c))
    throw std::invalid_argument("the cluster has no cyclic symmetry");
  Ring ring;
  ring.N = static_cast<int>(c.centres.size());
  ring.twoS = c.centres[0].twoS;
  ring.base = static_cast<std::uint64_t>(ring.twoS) + 1;
  ring.top = 1;
  for (int i = 1; i < ring.N; ++i)
    ring.top *= ring.base;
  const int N = ring.N;
  RingSector out;
  out.N = N;
  out.twoS = ring.twoS;
  out.K = K;

  // A configuration's place in the sector: the code split into its high
  // and low halves, grouped by the halves' digit sums, so that finding the
  // orbit of a move's target is two table look-ups.
  const int nLo = N - N / 2;
  std::uint64_t loSize = 1;
  for (int i = 0; i < nLo; ++i)
    loSize *= ring.base;
  std::uint64_t hiSize = 1;
  for (int i = nLo; i < N; ++i)
    hiSize *= ring.base;
  const auto halfTables = [&](std::uint64_t size,
                              std::vector<int>& sum,
                              std::vector<std::uint32_t>& index,
                              std::vector<std::uint32_t>& count) {
    sum.resize(size);
    index.resize(size);
    // One counter per possible digit sum, from 0 to N twoS.
    count.assign(
      static_cast<std::size_t>(N) * static_cast<std::size_t>(ring.twoS) + 1, 0);
    for (std::uint64_t code = 0; code < size; ++code) {
      int t = 0;
      for (std::uint64_t x = code; x > 0; x /= ring.base)
        t += static_cast<int>(x % ring.base);
      sum[code] = t;
      // index[code] is the rank of code among the half codes with the same sum, in increasing code
      // order.
      index[code] = count[static_cast<std::size_t>(t)]++;
    }
  };
  std::vector<int> loSum, hiSum;
  std::vector<std::uint32_t> loIndex, hiIndex, loCount, hiCount;
  halfTables(loSize, loSum, loIndex, loCount);
  halfTables(hiSize, hiSum, hiIndex, hiCount);
  std::vector<std::uint64_t> offset(hiCount.size() + 1, 0);
  // offset[t] counts the sector configurations whose high half sums below t: each of the
  // hiCount[t] high halves pairs with loCount[K - t] low halves.
  for (std::size_t t = 0; t < hiCount.size(); ++t) {
    const int rest = K - static_cast<int>(t);
    const std::uint64_t lo =
      rest >= 0 && rest < static_cast<int>(loCount.size())
        ? loCount[static_cast<std::size_t>(rest)]
        : 0;
    offset[t + 1] = offset[t] + static_cast<std::uint64_t>(hiCount[t]) * lo;
  }
  // Maps a code of digit sum K into [0, D): the offset of its high sum, plus the high rank times
  // its number of low partners, plus the low rank. Distinct codes land on distinct places.
  const auto place = [&](std::uint64_t code) {
    const std::uint64_t hi = code / loSize, lo = code % loSize;
    const auto t = static_cast<std::size_t>(hiSum[hi]);
    return offset[t] +
           static_cast<std::uint64_t>(hiIndex[hi]) *
             loCount[static_cast<std::size_t>(K - hiSum[hi])] +
           loIndex[lo];
  };
  // The orbit of each configuration and the steps back to its smallest:
  // codes visited in increasing order, the first of an orbit met is its
  // representative.
  const std::uint64_t D = offset.back();
  // None marks a configuration whose orbit is not yet recorded.
  constexpr std::uint32_t None = 0xffffffffu;
  std::vector<std::uint32_t> orbit(D, None);
  std::vector<std::uint8_t> back(D, 0);
  std::vector<int> digit(static_cast<std::size_t>(N), 0);
  std::vector<std::uint64_t> weight(static_cast<std::size_t>(N));
  std::uint64_t w = 1;
  for (int i = N; i-- > 0;) {
    weight[static_cast<std::size_t>(i)] = w;
    w *= ring.base;
  }
  const auto visit = [&](std::uint64_t code) {
    // The walk visits codes in increasing order, so the first code met from each orbit is its
    // minimum.
    if (orbit[place(code)] != None)
      return;
    const auto id = static_cast<std::uint32_t>(out.reps.size());
    std::uint64_t img = code;
    int p = 0;
    do {
      orbit[place(img)] = id;
      img = ring.rotate(img);
      ++p;
    } while (img != code);
    // Rotating the j-th image on by p - j steps returns to the start.
    img = code;
    for (int j = 0; j < p; ++j, img = ring.rotate(img)) {
      // Example p = 3: images 0, 1 and 2 get back values 0, 2 and 1.
      back[place(img)] = static_cast<std::uint8_t>((p - j) % p);
    }
    out.reps.push_back(code);
    out.period.push_back(static_cast<std::uint8_t>(p));
  };
  // Depth-first over sites, the digit sum left for the rest kept reachable.
  const auto walk = [&](auto&& self, int site, int left, std::uint64_t code) {
    if (site == N) {
      if (left == 0)
        visit(code);
      return;
    }
    // rest is the most the remaining sites can still sum to, so d keeps left - d reachable.
    // Example N=3, twoS=1, K=2 at site 0: rest = 2 and d runs over 0..1.
    const int rest = (N - site - 1) * ring.twoS;
    for (int d = std::max(0, left - rest); d <= std::min(ring.twoS, left); ++d)
      self(self,
           site + 1,
           left - d,
           code + static_cast<std::uint64_t>(d) *
                    weight[static_cast<std::size_t>(site)]);
  };
  // A K outside 0..N twoS leaves the sector empty.
  if (K >= 0 && K <= N * ring.twoS)
    walk(walk, 0, K, 0);

  const double s = 0.5 * ring.twoS;
  const std::size_t n = out.reps.size();
  out.diag.assign(n, 0.0);
  out.start.assign(n + 1, 0);
  std::map<std::pair<double, int>, std::uint32_t> kinds;
  for (std::size_t col = 0; col < n; ++col) {
    out.start[col] = static_cast<std::uint32_t>(out.target.size());
    std::uint64_t x = out.reps[col];
    for (int i = N; i-- > 0;) {
      digit[static_cast<std::size_t>(i)] = static_cast<int>(x % ring.base);
      x /= ring.base;
    }
    for (const SpinBond& b : c.bonds) {
      const double J = coupling[static_cast<std::size_t>(b.j)];
      const auto a = static_cast<std::size_t>(b.a);
      const auto e = static_cast<std::size_t>(b.b);
      out.diag[col] += J * (s - digit[a]) * (s - digit[e]);
      for (int dir = 0; dir < 2; ++dir) {
        const std::size_t up = dir == 0 ? a : e, down = dir == 0 ? e : a;
        // Moves with J == 0 are left out of the table.
        if (digit[up] == 0 || digit[down] == ring.twoS || J == 0)
          continue;
        const double mu = s - digit[up], md = s - digit[down];
        const double amp = 0.5 * J * std::sqrt(s * (s + 1) - mu * (mu + 1)) *
                           std::sqrt(s * (s + 1) - md * (md - 1));
        // Every orbit of the sector is tabled whatever k is, so the target is found directly, with
        // no search.
        const std::uint64_t at =
          place(out.reps[col] - weight[up] + weight[down]);
        const std::uint32_t row = orbit[at];
        out.target.push_back(row);
        // A kind is an exact (amplitude, steps) pair; only identical doubles share an entry.
        const std::pair<double, int> key(
          amp *
            std::sqrt(static_cast<double>(out.period[col]) / out.period[row]),
          back[at]);
        auto known = kinds.find(key);
        if (known == kinds.end()) {
          known =
            kinds.emplace(key, static_cast<std::uint32_t>(out.kindAmp.size()))
              .first;
          out.kindAmp.push_back(key.first);
          out.kindSteps.push_back(static_cast<std::uint8_t>(key.second));
        }
        out.kind.push_back(known->second);
      }
    }
  }
  // start[n] closes the last representative's range of moves.
  out.start[n] = static_cast<std::uint32_t>(out.target.size());
  return out;
}

double ringSectorBytes(const SpinCluster& c)
{
  if (!isCyclic(c))
    return 0;
  const double orbits = cyclicLargestBlock(c);
  // At most two moves per bond per orbit. Per orbit: rep 8, period 1, diag 8 and start 4 bytes;
  // per move: target 4 and kind 4 bytes.
  const double moves = orbits * 2 * static_cast<double>(c.bonds.size());
  return orbits * (8 + 1 + 8 + 4) + moves * (4 + 4);
}

} // namespace kovira
