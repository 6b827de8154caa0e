#include "spinmodel.h"

#include "base/failure.h"
#include "spin/cyclic.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kovira {

namespace {

// Enough for a refinement's trial steps and the esd searches around them.
constexpr std::size_t CacheEntries = 16;
// A Lanczos run is costly to redo and small to keep.
constexpr std::size_t RunEntries = 8;

// The key of a J vector: the labels the file uses, the rest 0.
std::array<double, MaxJ + 1> keyOf(const std::array<double, MaxJ + 1>& J,
                                   int nJ)
{
  std::array<double, MaxJ + 1> key{};
  for (int k = 1; k <= nJ && k <= MaxJ; ++k)
    key[static_cast<std::size_t>(k)] = J[static_cast<std::size_t>(k)];
  return key;
}

} // namespace

SpinModel::SpinModel(SpinFile file)
  : m_file(std::move(file))
  , m_lanczos(kovira::usesLanczos(m_file))
{
  if (!m_lanczos)
    m_solver = std::make_shared<const ClusterSolver>(
      m_file.cluster, ThreadBudget::machine(MaxDiagBytes));
}

std::string SpinModel::solverText() const
{
  if (m_lanczos) {
    const LanczosOptions& o = m_file.lanczos;
    return "finite-temperature Lanczos, R = " + std::to_string(o.R) +
           ", K = " + std::to_string(o.K) + ", seed " + std::to_string(o.seed);
  }
  std::string t = std::string("exact, ") + m_solver->path();
  if (std::string(m_solver->path()) == "M and k blocks")
    t += " (" + cyclicText(m_file.cluster) + ")";
  return t;
}

Coupling SpinModel::couplingAt(const std::array<double, MaxJ + 1>& J) const
{
  std::array<double, 5> Jd{};
  for (std::size_t k = 1; k < Jd.size(); ++k)
    Jd[k] = J[k];
  return couplingFor(m_file.convention, Jd);
}

std::shared_ptr<const LanczosRun> SpinModel::lanczosAt(
  const std::array<double, MaxJ + 1>& J,
  const ThreadBudget& budget) const
{
  const auto key = keyOf(J, m_file.nJ);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const RunEntry& e : m_runs)
      if (e.J == key)
        return e.run;
  }
  std::shared_ptr<const LanczosRun> run;
  try {
    run = std::make_shared<const LanczosRun>(
      runLanczos(m_file.cluster, couplingAt(key), m_file.lanczos, budget));
  } catch (const std::invalid_argument& e) {
    throw Failure(e.what());
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_runs.size() >= RunEntries)
    m_runs.erase(m_runs.begin());
  m_runs.push_back({ key, run });
  return run;
}

void SpinModel::storeLanczos(const std::array<double, MaxJ + 1>& J,
                             LanczosRun run) const
{
  const auto key = keyOf(J, m_file.nJ);
  if (run.cluster !=
      lanczosFingerprint(m_file.cluster, couplingAt(key), run.options))
    throw Failure("the parts are not of the loaded cluster at its present J's "
                  "and solver options");
  auto shared = std::make_shared<const LanczosRun>(std::move(run));
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_runs.begin(); it != m_runs.end(); ++it)
    if (it->J == key) {
      m_runs.erase(it);
      break;
    }
  if (m_runs.size() >= RunEntries)
    m_runs.erase(m_runs.begin());
  m_runs.push_back({ key, shared });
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
  if (m_lanczos)
    throw Failure("the levels are not computed for this cluster: it is "
                  "solved by finite-temperature Lanczos");
  const auto key = keyOf(J, m_file.nJ);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
      if (it->J == key) {
        Entry e = *it;
        m_cache.erase(it);
        m_cache.push_back(e);
        return e.levels;
      }
  }
  // Solved outside the lock: the starts of a fit diagonalise side by side.
  std::array<double, 5> Jd{};
  for (std::size_t k = 1; k < Jd.size(); ++k)
    Jd[k] = key[k];
  auto lv = std::make_shared<const std::vector<Multiplet>>(compute(Jd, budget));
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_cache.size() >= CacheEntries)
    m_cache.erase(m_cache.begin());
  m_cache.push_back({ key, lv });
  return lv;
}

std::vector<Multiplet> SpinModel::compute(const std::array<double, 5>& J,
                                          const ThreadBudget& budget) const
{
  const double J1 = J[1];
  // A J that is not finite goes to the solver, which refuses it.
  if (m_file.nJ != 1 || !std::isfinite(J1))
    return m_solver->levels(couplingFor(m_file.convention, J), budget);
  std::call_once(m_unitOnce, [&] {
    m_unit = m_solver->levels(couplingFor(m_file.convention, { 0, 1 }), budget);
  });
  std::vector<Multiplet> out = m_unit;
  if (J1 == 0) {
    // Every level at 0: one multiplet per spin, as the solver gives them.
    for (Multiplet& m : out)
      m.energy = 0;
    return mergeLevels(std::move(out), 0);
  }
  for (Multiplet& m : out)
    m.energy = J1 * m.energy + 0.0; // + 0.0: no -0 from a negative J1
  if (J1 < 0)
    std::stable_sort(
      out.begin(), out.end(), [](const Multiplet& x, const Multiplet& y) {
        return x.energy != y.energy ? x.energy < y.energy : x.twoS < y.twoS;
      });
  return out;
}

double SpinModel::workBytes() const
{
  if (m_lanczos)
    return lanczosWorkBytes(m_file.cluster, m_file.lanczos.L);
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
