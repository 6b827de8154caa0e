#pragma once
#include "controls.h"
#include "modelfile.h"
#include "runstate.h"
#include "spin/levels.h"
#include "spin/spinfile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kovira {

// A loaded ".spin" model, kept beside the record (RunState::spinModel).
// The multiplets of the last few J vectors are cached: one diagonalisation
// serves every temperature and every measure at those J's. A file with one
// J label has H = J1 H(J1 = 1): the levels at J1 = 1, found once, serve
// every J1 (times J1, in the order of energy then spin).
class SpinModel
{
public:
  explicit SpinModel(SpinFile file);
  const SpinFile& file() const { return m_file; }

  // The multiplets at J (K, Jval layout: index k = Jk), energies as the
  // Hamiltonian gives them. Thread-safe.
  std::shared_ptr<const std::vector<Multiplet>> levels(
    const std::array<float, MaxJ + 1>& J) const;

  // The multiplets at J given in double (no cache, no rounding to single):
  // least squares differentiates through this. Thread-safe.
  std::vector<Multiplet> levelsAt(const std::array<double, MaxJ + 1>& J) const;

private:
  // The levels at J (index k = Jk), by scaling where the file allows it.
  std::vector<Multiplet> compute(const std::array<double, 5>& J) const;

  struct Entry
  {
    std::array<float, MaxJ + 1> J;
    std::shared_ptr<const std::vector<Multiplet>> levels;
  };
  SpinFile m_file;
  std::shared_ptr<const ClusterSolver> m_solver;
  mutable std::once_flag m_unitOnce;
  mutable std::vector<Multiplet> m_unit; // one label: the levels at J1 = 1
  mutable std::mutex m_mutex;
  mutable std::vector<Entry> m_cache; // most recent last
};

// The reduced value v = <S(S+1)> of the loaded ".spin" model at T (K, not 0)
// and the present Jval: the Boltzmann average over the multiplets, energies
// taken from the lowest, each multiplet weighted (2S+1) times its count.
// Needs rs.spinModel.
double spinV(const RunState& rs, double T);

// The same Boltzmann average of S(S+1) over a list of multiplets at T (K).
double spinAverage(const std::vector<Multiplet>& levels, double T);

// The text of the fitspin caption after "S=": "1/2", or "5/2 x2, 1/2 x4".
std::string spinListText(const SpinCluster& c);

// The model description a ".spin" file gives, as a model file's parts:
// title, picture, kind Spin, Hamiltonian line from the convention, nmono =
// centres, spin with nmono S(S+1) the sum of S_i(S_i+1), nJ, the rows named
// after their bonds, and a remark naming centres, states and convention.
ModelFile spinModelFile(const SpinFile& f);

// Reads and checks a ".spin" file (no change to any state). Throws Failure.
SpinFile readSpinPath(const std::string& path);

// True for a name ending in ".spin" (any letter case).
bool isSpinFileName(const std::string& path);

} // namespace kovira
