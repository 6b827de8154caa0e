#include "spinmodel.h"

#include "base/conversions.h"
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
  , m_lanczos(!m_file.anisotropic && kovira::usesLanczos(m_file))
{
  // An anisotropic cluster has its own solver (zeroField); the isotropic
  // one is exact or Lanczos.
  if (!m_lanczos && !m_file.anisotropic)
    m_solver = std::make_shared<const ClusterSolver>(
      m_file.cluster, ThreadBudget::machine(MaxDiagBytes));
}

std::string SpinModel::solverText() const
{
  if (m_file.anisotropic)
    return "exact, product basis";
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
  // The model's own options: a run of other R, K, L or seed would be
  // taken at these J's and a fresh one at every other.
  if (run.cluster !=
      lanczosFingerprint(m_file.cluster, couplingAt(key), m_file.lanczos))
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

AnisoSystem SpinModel::anisoSystem(const ParamValues& p) const
{
  auto value = [&](const SpinValue& v) {
    if (v.name.empty())
      return v.value;
    const auto& names = m_file.params;
    const auto k = static_cast<std::size_t>(
      std::find(names.begin(), names.end(), v.name) - names.begin());
    return p[ParamCount + k];
  };
  AnisoSystem s;
  s.bonds = m_file.cluster.bonds;
  std::array<double, 5> J{};
  for (std::size_t k = 1; k <= MaxJ; ++k)
    J[k] = p[k - 1];
  s.coupling = couplingFor(m_file.convention, J);
  const auto& centres = m_file.cluster.centres;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const CentreAnisotropy& a = m_file.anisotropy[i];
    std::array<double, 3> g;
    g.fill(p[at(Param::G)]);
    if (a.g.size() == 1)
      g.fill(value(a.g[0]));
    else if (a.g.size() == 3)
      for (std::size_t k = 0; k < 3; ++k)
        g[k] = value(a.g[k]);
    for (double gk : g)
      if (!(gk > 0) || !std::isfinite(gk))
        throw Failure("the g of centre " + centres[i].name + " (" +
                      numtext(gk) + ") is not positive");
    const std::array<double, 3> euler = { value(a.euler[0]),
                                          value(a.euler[1]),
                                          value(a.euler[2]) };
    const double D = value(a.D), E = value(a.E);
    AnisoSite site;
    site.twoS = centres[i].twoS;
    site.g = rotatedTensor(g[0], g[1], g[2], euler);
    site.D = rotatedTensor(-D / 3 + E, -D / 3 - E, 2 * D / 3, euler);
    s.sites.push_back(site);
  }
  return s;
}

std::shared_ptr<const ZeroField> SpinModel::zeroField(
  const ParamValues& p,
  const ThreadBudget& budget) const
{
  // The key: the J's, g and the named slots, the values H(0) reads.
  std::vector<double> key(p.begin(), p.begin() + MaxJ + 1);
  key.insert(key.end(), p.begin() + ParamCount, p.end());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_anisoCache.begin(); it != m_anisoCache.end(); ++it)
      if (it->key == key) {
        AnisoEntry e = *it;
        m_anisoCache.erase(it);
        m_anisoCache.push_back(e);
        return e.zero;
      }
  }
  auto z =
    std::make_shared<const ZeroField>(solveZeroField(anisoSystem(p), budget));
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_anisoCache.size() >= CacheEntries)
    m_anisoCache.erase(m_anisoCache.begin());
  m_anisoCache.push_back({ key, z });
  return z;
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
  if (m_lanczos)
    throw Failure("a Lanczos model has no level table: its chi is "
                  "estimated, not summed over levels");
  if (!m_solver)
    throw Failure("an anisotropic cluster has no multiplets of total spin");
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
  if (!m_solver) {
    // The complex matrix, its vectors and three products.
    const double n = clusterDimension(m_file.cluster);
    return 6 * 16 * n * n;
  }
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
