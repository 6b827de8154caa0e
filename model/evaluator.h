#pragma once
#include "base/threadbudget.h"
#include "clustertable.h"
#include "evalfailure.h"
#include "limits.h"
#include "modelkind.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovira {

class SpinModel;

// The parameters of every model, in the order of the window's rows.
enum class Param
{
  J1,
  J2,
  J3,
  J4,
  G,
  Theta,
  Alpha,
  Tip
};
constexpr std::size_t ParamCount = 8;

// "J1".."J4", "g", "theta", "alpha", "TIP".
const char* paramName(Param p);
inline std::size_t at(Param p)
{
  return static_cast<std::size_t>(p);
}

// Parameter values as numbers: J1..J4 in K (J in J/mol and dS in J/(K mol)
// for HSLS), g, theta in K, alpha, TIP in emu/mol. Indexed by Param.
using ParamValues = std::array<double, ParamCount>;

// A loaded model as numbers: all the evaluator reads of it.
struct ModelSpec
{
  std::int16_t fitkind = 0; // the kind's code (see ModelKind), as loaded
  int rows = 0;             // series rows or cluster states
  int nJ = 0;               // exchange constants in use
  std::int16_t nmono = 0;   // centres of the impurity term
  double spin = 0;          // S of the impurity term, power3 and Fisher
  std::array<std::array<double, MaxSeries + 1>, MaxSeries + 1> pcoef{};
  std::shared_ptr<const ClusterTable> table;  // the cluster kind's states
  std::shared_ptr<const SpinModel> spinModel; // a ".spin" cluster
};

// Which derivatives to compute, and where: d chi / d p at T[t] goes to
// (*out)[p][t] for each p with want[p].
struct Derivatives
{
  std::array<bool, ParamCount> want{};
  std::array<std::vector<double>, ParamCount>* out = nullptr;
};

// What an evaluation noticed without failing.
struct EvalNotes
{
  bool zeroJ = false; // Fisher's chain met J = 0 (its reduced value is 0)
};

// The one place each model kind's susceptibility lives: the reduced value of
// the kind (cluster Boltzmann sum, series, spin equilibrium, Fisher chain,
// ".spin" levels) and the common tail
//   chi = g^2 v (1 - alpha) / (8 (T - theta))
//       + alpha g^2 S(S+1) nmono / (8 (T - theta)) + TIP   (emu/mol)
// in double throughout, from numbers only. Const and thread-safe: several
// threads may evaluate one Evaluator at once.
class Evaluator
{
public:
  // Never throws; a model that cannot be evaluated at all says why in
  // unusable().
  explicit Evaluator(ModelSpec spec);

  // Why no temperature can be evaluated ("more than 150000 states"), or
  // empty.
  const std::string& unusable() const { return m_unusable; }

  // chi at T[t] (t < n), emu/mol. Where a temperature cannot be evaluated:
  // with `errors`, chi[t] is NaN and errors[t] says why (reset where it
  // succeeds); without, EvalError is thrown for the first. Derivatives when
  // `d` is given: analytic for g, theta, alpha, TIP and for the J of a
  // cluster (a Boltzmann covariance of the state energy coefficient),
  // central differences for the other J's. A large cluster spreads its
  // temperatures, and a spin cluster its blocks, over the budget's threads
  // and memory; OutOfMemory where the spin cluster's work does not fit.
  void evaluate(const ParamValues& p,
                const double* T,
                std::size_t n,
                double* chi,
                std::optional<EvalFailure>* errors,
                const Derivatives* d,
                const ThreadBudget& budget,
                EvalNotes* notes = nullptr) const;

  ModelKind kind() const { return m_kind; }
  int nJ() const { return m_nJ; }
  // Exponentials of the cluster per temperature and evaluation (0 for the
  // other kinds): the cost measure of a benchmark.
  std::size_t clusterGroups() const;
  // Bytes one evaluation takes on one thread beyond the model itself (a
  // spin cluster's working blocks; 0 for the other kinds).
  double workBytes() const;

private:
  double reduced(const ParamValues& p, double T, EvalNotes* notes) const;
  void clusterSums(const ParamValues& p,
                   const double* T,
                   std::size_t n,
                   double* num,
                   double* den,
                   std::array<std::vector<double>, MaxJ + 1>* nk,
                   std::array<std::vector<double>, MaxJ + 1>* dk,
                   const ThreadBudget& budget) const;
  std::vector<double> spinAverages(const ParamValues& p,
                                   const double* T,
                                   std::size_t n,
                                   const ThreadBudget& budget) const;

  ModelSpec m_spec;
  ModelKind m_kind = ModelKind::None;
  int m_nJ = 0;
  std::string m_unusable;
};

} // namespace kovira
