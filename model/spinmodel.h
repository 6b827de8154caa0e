#pragma once
#include "base/threadbudget.h"
#include "evaluator.h"
#include "limits.h"
#include "spin/aniso.h"
#include "spin/ftlm.h"
#include "spin/levels.h"
#include "spin/spinfile.h"

#include <array>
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
  // Hamiltonian gives them, over the machine's cores (this serves a
  // command, never work already spread over threads). Thread-safe.
  std::shared_ptr<const std::vector<Multiplet>> levels(
    const std::array<float, MaxJ + 1>& J) const;

  // The same at J given in double (no rounding to single), on the threads
  // and memory of `budget`: least squares differentiates through this.
  // Cached like levels(). Thread-safe.
  std::shared_ptr<const std::vector<Multiplet>> levelsAt(
    const std::array<double, MaxJ + 1>& J,
    const ThreadBudget& budget = {}) const;

  // Bytes one levelsAt call takes on one thread (see ClusterSolver).
  double workBytes() const;

  // An anisotropic file (file().anisotropic): the cluster as numbers at the
  // parameters p (its J's, the form's g for a centre without its own, the
  // named slots). Throws Failure for a g that is not positive.
  AnisoSystem anisoSystem(const ParamValues& p) const;
  // Its zero-field solution at p, the last few kept. Thread-safe. A budget
  // with a stop flag answers it inside a large block (Interrupted).
  std::shared_ptr<const ZeroField> zeroField(
    const ParamValues& p,
    const ThreadBudget& budget = ThreadBudget()) const;
  // True when the file's solver is finite-temperature Lanczos for this
  // cluster: levels() and levelsAt() then throw Failure, and chi comes
  // from lanczosAt().
  bool usesLanczos() const { return m_lanczos; }
  // How the model is solved, for the window and the level table: "exact,
  // S blocks", "exact, M and k blocks (ring of 9)", "finite-temperature
  // Lanczos, R = 20, K = 80, seed 1".
  std::string solverText() const;

  // The Lanczos run at J (cached like the levels; a run stored by
  // storeLanczos for these J's is taken as it is). Throws Failure for a
  // refused run, OutOfMemory where it does not fit.
  std::shared_ptr<const LanczosRun> lanczosAt(
    const std::array<double, MaxJ + 1>& J,
    const ThreadBudget& budget = {}) const;
  // The coupling of the file at J, as the solvers take it.
  Coupling couplingAt(const std::array<double, MaxJ + 1>& J) const;
  // Keeps a run (combined from parts) for the J's it was made at: throws
  // Failure when it is not a run of this cluster at these J's and options.
  void storeLanczos(const std::array<double, MaxJ + 1>& J,
                    LanczosRun run) const;

private:
  // The levels at J (index k = Jk), by scaling where the file allows it.
  std::vector<Multiplet> compute(const std::array<double, 5>& J,
                                 const ThreadBudget& budget) const;

  struct Entry
  {
    std::array<double, MaxJ + 1> J;
    std::shared_ptr<const std::vector<Multiplet>> levels;
  };
  SpinFile m_file;
  std::shared_ptr<const ClusterSolver> m_solver; // null for Lanczos
  bool m_lanczos = false;
  mutable std::once_flag m_unitOnce;
  mutable std::vector<Multiplet> m_unit; // one label: the levels at J1 = 1
  mutable std::mutex m_mutex;
  mutable std::vector<Entry> m_cache; // most recent last
  struct AnisoEntry
  {
    std::vector<double> key;
    std::shared_ptr<const ZeroField> zero;
  };
  mutable std::vector<AnisoEntry> m_anisoCache; // most recent last
  struct RunEntry
  {
    std::array<double, MaxJ + 1> J;
    std::shared_ptr<const LanczosRun> run;
  };
  mutable std::vector<RunEntry> m_runs; // most recent last
};

// The Boltzmann average of S(S+1) over a list of multiplets at T (K, not
// 0): energies taken from the lowest, each multiplet weighted (2S+1) times
// its count.
double spinAverage(const std::vector<Multiplet>& levels, double T);

} // namespace kovira
