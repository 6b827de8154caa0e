#pragma once
#include "base/threadbudget.h"
#include "core/modelkind.h"
#include "core/runstate.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kovira {

struct ClusterTable;

// The parameters least squares can vary, in the order of the window's rows.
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

// Parameter values as numbers: J1..J4 in K, g, theta in K, alpha, TIP in
// emu/mol. Indexed by Param.
using ParamValues = std::array<double, ParamCount>;

// The loaded model as a function of numbers: the susceptibility of chicalc
// with g, theta, alpha, TIP and J1..J4 passed in rather than read from the
// fields and Jval, in double throughout. It copies what it needs of the
// record when made, so several threads may evaluate one ChiModel at once;
// it writes neither the record nor any control (the HSLS spin of 2.5 and
// Fisher's K = 0 give the values chicalc gives, without its side effects).
class ChiModel
{
public:
  // Takes the record's model (builds the cluster table on the calling
  // thread if it is not cached yet). Throws Failure for a model chicalc
  // cannot evaluate at all (too many states, rows or constants, no states).
  explicit ChiModel(RunState& rs);

  // chi at each T[t] (t < n) and, when dchi is not null, the derivatives
  // d chi / d p for the parameters with want[p]: dchi[p][t]. Analytic for
  // g, theta, alpha, TIP and for the J of a cluster (a Boltzmann
  // covariance of the state energy coefficient); central differences for
  // the J of the other kinds. A large cluster spreads its temperatures,
  // and a spin cluster its blocks, over the budget's threads and memory.
  // Throws Failure naming T where chicalc would fail, or where a value is
  // not finite; OutOfMemory where the spin cluster's work does not fit.
  void evaluate(const ParamValues& p,
                const double* T,
                std::size_t n,
                double* chi,
                const std::array<bool, ParamCount>* want,
                std::array<std::vector<double>, ParamCount>* dchi,
                const ThreadBudget& budget) const;

  int nJ() const { return m_nJ; }
  // Exponentials of the cluster per temperature and evaluation (0 for the
  // other kinds): the cost measure of a benchmark.
  std::size_t clusterGroups() const;
  // Bytes one evaluation takes on one thread beyond the model itself (the
  // spin cluster's working blocks; 0 for the other kinds).
  double workBytes() const;

private:
  // Reduced value v at T, for J (index 1..4); also d(g^2 v)/dg / (2g) for
  // HSLS, whose v depends on g.
  double reduced(const ParamValues& p, double T) const;
  void clusterReduced(const ParamValues& p,
                      const double* T,
                      std::size_t n,
                      double* v,
                      std::array<std::vector<double>, MaxJ + 1>* dv,
                      const ThreadBudget& budget) const;

  ModelKind m_kind = ModelKind::None;
  int m_rows = 0;
  int m_nJ = 0;
  std::int16_t m_nmono = 0;
  double m_spin = 0;
  std::array<std::array<double, MaxSeries + 1>, MaxSeries + 1> m_pcoef{};
  std::shared_ptr<const ClusterTable> m_table;
  std::shared_ptr<const SpinModel> m_spinModel; // the Spin kind's cluster
  // Per J: A and B of each group times its coefficient (for dv/dJ).
  std::array<std::vector<double>, MaxJ + 1> m_AC, m_BC;
};

} // namespace kovira
