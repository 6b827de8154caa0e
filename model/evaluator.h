#pragma once
#include "base/threadbudget.h"
#include "clustertable.h"
#include "evalfailure.h"
#include "limits.h"
#include "modelkind.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// The form's parameters, then the model's named ones: slot ParamCount + k
// holds the k-th name of the model (see namedParam).
constexpr std::size_t ParamSlots = ParamCount + MaxNamed;
inline Param namedParam(std::size_t k)
{
  return static_cast<Param>(ParamCount + k);
}

// "J1".."J4", "g", "theta", "alpha", "TIP"; "" for a named slot, whose
// name the model carries (Evaluator::paramLabel).
const char* paramName(Param p);
inline std::size_t at(Param p)
{
  return static_cast<std::size_t>(p);
}

// Parameter values as numbers: J1..J4 in K (J in J/mol and dS in J/(K mol)
// for HSLS), g, theta in K, alpha, TIP in emu/mol, then the named ones.
// Indexed by Param.
using ParamValues = std::array<double, ParamSlots>;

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
  // The measuring field of an anisotropic ".spin" model, Oe: 0 gives the
  // zero-field van Vleck chi, above it chi = M/H of the powder.
  double field = 0;
};

// Which derivatives to compute, and where: d chi / d p at T[t] goes to
// (*out)[p][t] for each of the form's p with want[p], and to
// (*named)[k][t] for the named slot ParamCount + k.
struct Derivatives
{
  std::array<bool, ParamSlots> want{};
  std::array<std::vector<double>, ParamCount>* out = nullptr;
  std::array<std::vector<double>, MaxNamed>* named = nullptr;

  // The row of slot k.
  std::vector<double>& row(std::size_t k) const
  {
    return k < ParamCount ? (*out)[k] : (*named)[k - ParamCount];
  }
};

// What an evaluation noticed without failing.
struct EvalNotes
{
  bool zeroJ = false; // Fisher's chain met J = 0 (its reduced value is 0)
};

// A Zeeman diagram: the fields B (T) and, per field, the levels (K,
// ascending) above the lowest level at zero field.
struct ZeemanDiagram
{
  double theta = 0, phi = 0; // the field's direction, degrees
  std::vector<double> B;
  std::vector<std::vector<double>> E;
};
// The most fields a Zeeman diagram takes.
constexpr int MaxZeemanFields = 1001;

// The one place each model kind's susceptibility lives: the reduced value of
// the kind (cluster Boltzmann sum, series, spin equilibrium, Fisher chain,
// ".spin" levels) and the common tail
//   chi = g^2 v (1 - alpha) / (8 (T - theta))
//       + alpha g^2 S(S+1) nmono / (8 (T - theta)) + TIP   (emu/mol)
// in double throughout, from numbers only. An anisotropic ".spin" model
// takes its own path (anisoEvaluate): the powder van Vleck chi of H(B = 0)
// or M/H at the measuring field, then
//   chi = (1 - alpha) chi'/(1 - theta chi'/C0) + alpha C0/(T - theta) + TIP
// with C0 the uncoupled Curie constant, CODATA 2018 constants throughout. Const
// and thread-safe: several threads may evaluate one Evaluator at once.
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

  // True for a ".spin" model with g, D, E or Euler angles on its centres.
  bool anisotropic() const;

  // The molar magnetisation (mu_B per formula unit) of an anisotropic model
  // at the points (H[i] Oe, T[i] K), i < n: the powder average over the
  // hemisphere grid of `gridOrder` (0: the default), or along one lab
  // direction when `axis` is given (theta, phi in degrees). Points of one
  // field share its diagonalisations; the directions spread over the
  // budget's threads. Throws Failure for a model that is not anisotropic,
  // T <= 0, H < 0 or a value that is not finite.
  void magnetisation(
    const ParamValues& p,
    const double* H,
    const double* T,
    std::size_t n,
    double* M,
    const ThreadBudget& budget,
    int gridOrder = 0,
    const std::optional<std::array<double, 2>>& axis = {}) const;

  // The Zeeman diagram of an anisotropic model: its levels at n equally
  // spaced fields 0..Bmax (T) along the lab direction (theta, phi), degrees,
  // the fields spread over the budget's threads. Throws Failure for a model
  // that is not anisotropic, Bmax not above 0, n outside 2..MaxZeemanFields
  // or a value that is not finite.
  ZeemanDiagram zeeman(const ParamValues& p,
                       double theta,
                       double phi,
                       double Bmax,
                       int n,
                       const ThreadBudget& budget) const;

  ModelKind kind() const { return m_kind; }
  // The name of a parameter: paramName for the form's, the model's own for
  // a named slot.
  std::string paramLabel(Param p) const;
  // The names the model gives its named slots, in slot order.
  const std::vector<std::string>& namedParams() const;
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

  void anisoEvaluate(const ParamValues& p,
                     const std::vector<double>& T,
                     const std::vector<std::size_t>& where,
                     double* chi,
                     const std::function<void(std::size_t, EvalFailure)>& fail,
                     const Derivatives* d,
                     const ThreadBudget& budget) const;

  ModelSpec m_spec;
  ModelKind m_kind = ModelKind::None;
  int m_nJ = 0;
  std::string m_unusable;
};

} // namespace kovira
