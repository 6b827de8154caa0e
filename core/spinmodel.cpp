#include "spinmodel.h"

#include "conversions.h"
#include "failure.h"
#include "freeformat.h"
#include "modelkind.h"
#include "spin/levels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>

namespace kovira {

namespace {

// Enough for a refinement's trial steps and the esd searches around them.
constexpr std::size_t CacheEntries = 16;

std::string halfText(int twoS)
{
  return twoS % 2 == 0 ? std::to_string(twoS / 2) : std::to_string(twoS) + "/2";
}

} // namespace

SpinModel::SpinModel(SpinFile file)
  : m_file(std::move(file))
  , m_solver(std::make_shared<const ClusterSolver>(m_file.cluster))
{
}

std::shared_ptr<const std::vector<Multiplet>> SpinModel::levels(
  const std::array<float, MaxJ + 1>& J) const
{
  std::array<float, MaxJ + 1> key{};
  for (int k = 1; k <= m_file.nJ; ++k)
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
    Jd[k] = static_cast<double>(key[k]);
  auto lv = std::make_shared<const std::vector<Multiplet>>(compute(Jd));
  if (m_cache.size() >= CacheEntries)
    m_cache.erase(m_cache.begin());
  m_cache.push_back({ key, lv });
  return lv;
}

std::vector<Multiplet> SpinModel::levelsAt(
  const std::array<double, MaxJ + 1>& J) const
{
  std::array<double, 5> Jd{};
  for (int k = 1; k <= m_file.nJ && k <= MaxJ; ++k)
    Jd[static_cast<std::size_t>(k)] = J[static_cast<std::size_t>(k)];
  return compute(Jd);
}

std::vector<Multiplet> SpinModel::compute(const std::array<double, 5>& J) const
{
  const double J1 = J[1];
  // A J that is not finite goes to the solver, which refuses it.
  if (m_file.nJ != 1 || !std::isfinite(J1))
    return m_solver->levels(couplingFor(m_file.convention, J));
  std::call_once(m_unitOnce, [this] {
    m_unit = m_solver->levels(couplingFor(m_file.convention, { 0, 1 }));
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

double spinV(const RunState& rs, double T)
{
  return spinAverage(*rs.spinModel->levels(rs.Jval), T);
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

std::string spinListText(const SpinCluster& c)
{
  std::map<int, int> count; // by spin, largest first below
  std::vector<int> order;
  for (const SpinCentre& s : c.centres) {
    if (!count.count(s.twoS))
      order.push_back(s.twoS);
    ++count[s.twoS];
  }
  if (order.size() == 1)
    return halfText(order.front());
  std::string t;
  for (int twoS : order) {
    if (!t.empty())
      t += ", ";
    t += halfText(twoS) + " x" + std::to_string(count[twoS]);
  }
  return t;
}

ModelFile spinModelFile(const SpinFile& f)
{
  const SpinCluster& c = f.cluster;
  ModelFile m;
  m.title = f.title;
  m.picture = f.picture;
  m.keyword = "spin";
  m.fitkind = kindCode(ModelKind::Spin);
  m.kindRemark = "spin, " + std::to_string(kindCode(ModelKind::Spin));
  m.hamiltonian = hamiltonianText(f.convention);
  m.nmono = static_cast<std::int16_t>(c.centres.size());
  m.line5 = "NMON:" + std::to_string(c.centres.size());
  m.spinText = spinListText(c);
  // The impurity term counts sum S_i(S_i+1) = nmono S(S+1).
  m.spin = static_cast<float>(effectiveSpin(c));
  m.nJ = static_cast<std::int16_t>(f.nJ);
  m.labels = bondLabels(f);
  std::ostringstream remark;
  remark << (f.title.empty() ? "spin cluster" : f.title) << ": "
         << c.centres.size() << " centres, " << clusterDimension(c)
         << " states, convention " << conventionName(f.convention);
  m.comment = remark.str();
  return m;
}

bool isSpinFileName(const std::string& path)
{
  if (path.size() < 5)
    return false;
  std::string ext = path.substr(path.size() - 5);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) {
    return static_cast<char>(std::tolower(ch));
  });
  return ext == ".spin";
}

SpinFile readSpinPath(const std::string& path)
{
  std::string text, reason;
  if (!readWholeFile(path, MaxSpinFileBytes, text, reason))
    throw Failure("cannot read the spin file " + path + ": " + reason);
  std::istringstream in(text);
  try {
    return readSpinFile(in);
  } catch (const SpinFileError& e) {
    throw Failure("cannot load the spin file " + path + ": " + e.what());
  }
}

} // namespace kovira
