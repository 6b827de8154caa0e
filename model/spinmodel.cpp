#include "spinmodel.h"

#include <algorithm>
#include <cmath>

namespace kovira {

namespace {

// Enough for a refinement's trial steps and the esd searches around them.
constexpr std::size_t CacheEntries = 16;

} // namespace

SpinModel::SpinModel(SpinFile file)
  : m_file(std::move(file))
  , m_solver(std::make_shared<const ClusterSolver>(
      m_file.cluster,
      ThreadBudget::machine(MaxDiagBytes)))
{
}

std::shared_ptr<const std::vector<Multiplet>> SpinModel::levels(
  const std::array<float, MaxJ + 1>& J) const
{
  std::array<double, MaxJ + 1> Jd{};
  for (std::size_t k = 1; k < Jd.size(); ++k)
    Jd[k] = static_cast<double>(J[k]);
  return levelsAt(Jd, ThreadBudget::machine(MaxDiagBytes));
}

std::shared_ptr<const std::vector<Multiplet>> SpinModel::levelsAt(
  const std::array<double, MaxJ + 1>& J,
  const ThreadBudget& budget) const
{
  std::array<double, MaxJ + 1> key{};
  for (int k = 1; k <= m_file.nJ && k <= MaxJ; ++k)
    key[static_cast<std::size_t>(k)] = J[static_cast<std::size_t>(k)];
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
    if (it->J == key) {
      Entry e = *it;
      m_cache.erase(it);
      m_cache.push_back(e);
      return e.levels;
    }
  std::array<double, 5> Jd{};
  for (std::size_t k = 1; k < Jd.size(); ++k)
    Jd[k] = key[k];
  auto lv = std::make_shared<const std::vector<Multiplet>>(
    m_solver->levels(couplingFor(m_file.convention, Jd), budget));
  if (m_cache.size() >= CacheEntries)
    m_cache.erase(m_cache.begin());
  m_cache.push_back({ key, lv });
  return lv;
}

double SpinModel::workBytes() const
{
  return m_solver->workBytes();
}

double spinAverage(const std::vector<Multiplet>& levels, double T)
{
  const std::vector<Multiplet>* lv = &levels;
  double e0 = lv->front().energy;
  for (const Multiplet& m : *lv)
    e0 = std::min(e0, m.energy);
  // The cluster formula over multiplets: weight (2S+1) x count x e^(-E/T),
  // S(S+1) averaged (Van Vleck; Kahn, Molecular Magnetism, ch. 2). As in
  // the cluster kind only the upper side of the exponent is limited.
  double num = 0, den = 0;
  for (const Multiplet& m : *lv) {
    const double S = 0.5 * m.twoS;
    const double x = std::min(-(m.energy - e0) / T, 600.0);
    const double w = (m.twoS + 1) * static_cast<double>(m.count) * std::exp(x);
    num += S * (S + 1) * w;
    den += w;
  }
  return num / den; // den >= 1: the lowest level weighs e^0
}

} // namespace kovira
