#include "clustertable.h"

#include "expsum.h"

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

Key keyOf(const ClusterStates& st, std::size_t i, int nJ)
{
  Key key;
  for (int k = 1; k <= nJ; ++k) {
    float c = st.E[i][static_cast<std::size_t>(k)];
    if (c == 0)
      c = 0; // -0 -> +0
    std::memcpy(&key.bits[static_cast<std::size_t>(k - 1)], &c, sizeof c);
  }
  return key;
}

} // namespace

ClusterTable mergeClusterStates(const ClusterStates& st, int states, int nJ)
{
  ClusterTable t;
  t.states = states;
  t.nJ = nJ;
  std::unordered_map<Key, std::size_t, KeyHash> index;
  index.reserve(static_cast<std::size_t>(states));
  for (int s = 1; s <= states; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const Key key = keyOf(st, i, nJ);
    auto [it, fresh] = index.emplace(key, t.A.size());
    if (fresh) {
      for (int k = 1; k <= nJ; ++k)
        t.coef[static_cast<std::size_t>(k)].push_back(
          static_cast<double>(st.E[i][static_cast<std::size_t>(k)]));
      t.A.push_back(0);
      t.B.push_back(0);
    }
    const double S = static_cast<double>(st.S[i]);
    const double w = (2 * S + 1) * static_cast<double>(st.deg[i]);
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
  for (int k = 1; k <= nJ; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    t.AC[ku].resize(t.padded);
    t.BC[ku].resize(t.padded);
    for (std::size_t g = 0; g < t.padded; ++g) {
      t.AC[ku][g] = t.A[g] * t.coef[ku][g];
      t.BC[ku][g] = t.B[g] * t.coef[ku][g];
    }
  }
  return t;
}

} // namespace kovira
