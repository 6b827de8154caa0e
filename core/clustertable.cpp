#include "clustertable.h"

#include "expsum.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace kovira {

namespace {

// The coefficient vector of a state as a hashable key; +0 and -0 are one
// coefficient.
struct Key
{
  std::array<std::uint32_t, MaxJ> bits{};
  bool operator==(const Key& o) const { return bits == o.bits; }
};

struct KeyHash
{
  std::size_t operator()(const Key& k) const
  {
    std::uint64_t h = 1469598103934665603ull;
    for (auto b : k.bits) {
      h ^= b;
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

Key keyOf(const RunState& rs, std::size_t i, int nJ)
{
  Key key;
  for (int k = 1; k <= nJ; ++k) {
    float c = rs.stE[i][static_cast<std::size_t>(k)];
    if (c == 0)
      c = 0; // -0 -> +0
    std::memcpy(&key.bits[static_cast<std::size_t>(k - 1)], &c, sizeof c);
  }
  return key;
}

// Work below this many exponentials stays on the calling thread: waking
// the pool costs more than it saves.
constexpr std::size_t ParallelWork = 500000;

} // namespace

ClusterTable makeClusterTable(const RunState& rs, int states, int nJ)
{
  ClusterTable t;
  t.states = states;
  t.nJ = nJ;
  std::unordered_map<Key, std::size_t, KeyHash> index;
  index.reserve(static_cast<std::size_t>(states));
  for (int s = 1; s <= states; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const Key key = keyOf(rs, i, nJ);
    auto [it, fresh] = index.emplace(key, t.A.size());
    if (fresh) {
      for (int k = 1; k <= nJ; ++k)
        t.coef[static_cast<std::size_t>(k)].push_back(
          static_cast<double>(rs.stE[i][static_cast<std::size_t>(k)]));
      t.A.push_back(0);
      t.B.push_back(0);
    }
    const double S = static_cast<double>(rs.stS[i]);
    const double w = (2 * S + 1) * static_cast<double>(rs.stdeg[i]);
    t.A[it->second] += S * (S + 1) * w;
    t.B[it->second] += w;
  }
  t.groups = t.A.size();
  t.padded = (t.groups + ExpSumPad - 1) / ExpSumPad * ExpSumPad;
  // Padding groups weigh nothing; they copy group 0's coefficients so their
  // exponent is as harmless as a real one.
  for (int k = 1; k <= nJ; ++k) {
    auto& c = t.coef[static_cast<std::size_t>(k)];
    c.resize(t.padded, c.empty() ? 0.0 : c.front());
  }
  t.A.resize(t.padded, 0.0);
  t.B.resize(t.padded, 0.0);
  return t;
}

const ClusterTable& clusterTable(RunState& rs, int states, int nJ)
{
  const auto& c = rs.clusterCache;
  if (!c || c->generation != rs.modelGeneration || c->states != states ||
      c->nJ != nJ) {
    auto fresh =
      std::make_shared<ClusterTable>(makeClusterTable(rs, states, nJ));
    fresh->generation = rs.modelGeneration;
    rs.clusterCache = std::move(fresh);
  }
  return *rs.clusterCache;
}

void clusterSums(const ClusterTable& table,
                 const RunState& rs,
                 const double* T,
                 std::size_t nt,
                 double* num,
                 double* den,
                 const ThreadBudget& budget)
{
  const std::size_t n = table.padded;
  // Energies in K, as the cluster formula sums them: k = 1..nJ in order.
  std::vector<double> E(n, 0.0);
  for (int k = 1; k <= table.nJ; ++k) {
    const auto J = static_cast<double>(rs.Jval[static_cast<std::size_t>(k)]);
    const auto& c = table.coef[static_cast<std::size_t>(k)];
    for (std::size_t g = 0; g < n; ++g)
      E[g] += c[g] * J;
  }
  double eMin = 0, eMax = 0;
  if (table.groups > 0) {
    auto [lo, hi] = std::minmax_element(
      E.begin(), E.begin() + static_cast<std::ptrdiff_t>(table.groups));
    eMin = *lo;
    eMax = *hi;
  }
  // Exponents are taken from the most populated end of the spectrum, so
  // the largest is 0 and none can overflow.
  std::vector<double> ref(nt), invT(nt);
  for (std::size_t t = 0; t < nt; ++t) {
    ref[t] = T[t] > 0 ? eMin : eMax;
    invT[t] = 1 / T[t];
    num[t] = 0;
    den[t] = 0;
  }
  auto part = [&](std::size_t b, std::size_t e, const ThreadBudget&) {
    expSums(E.data(),
            table.A.data(),
            table.B.data(),
            n,
            ref.data() + b,
            invT.data() + b,
            e - b,
            num + b,
            den + b);
  };
  if (n * nt < ParallelWork)
    part(0, nt, budget);
  else
    parallelFor(nt, budget, part);
}

} // namespace kovira
