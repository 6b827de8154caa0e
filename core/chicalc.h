#pragma once
#include "base/threadbudget.h"
#include "controls.h"
#include "failure.h"
#include "runstate.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace kovira {

// Why the model has no value at one temperature.
struct EvalFailure
{
  enum class Kind
  {
    ZeroT,      // T = 0 K with a model loaded
    NotFiniteT, // T is infinite or NaN
    Model,      // the model cannot be evaluated at T; `cause` says why
    Other       // any other failure; `cause` is its whole message
  };
  Kind kind = Kind::Model;
  double T = 0; // the temperature, in K
  std::string cause;

  // Whether message() names the temperature.
  bool namesT() const { return kind == Kind::ZeroT || kind == Kind::Model; }
  // The text chicalc's Failure carries for it.
  std::string message() const;
};

// The Failure chicalc throws where the model cannot be evaluated; what() is
// failure().message().
class EvalError : public Failure
{
public:
  explicit EvalError(EvalFailure f)
    : Failure(f.message())
    , m_failure(std::move(f))
  {
  }
  const EvalFailure& failure() const { return m_failure; }

private:
  EvalFailure m_failure;
};

// The model susceptibility chi(T) in emu/mol for the loaded model: reads
// g, theta, alpha and TIP from their fields' text at each call, J from Jval.
// Throws EvalError (a Failure naming the cause and T) where the model cannot
// be evaluated. Side effects: the HSLS kind sets spin to 2.5; Fisher with K = 0
// writes a warning to remark.
double chicalc(RunState& rs, Controls& ui, double T);

// chicalc at each of n temperatures with the same parameters: chi[i] is
// exactly what chicalc(T[i]) gives, or, where that fails, NaN with the
// failure in error[i] (error[i] is empty where it succeeds). Nothing is
// thrown for a temperature; callers raise the first failure they reach.
// The cluster kind computes its energies once for the batch and spreads
// the temperatures over the budget's threads (by default the machine's:
// the callers are commands, at the top of their work).
void chicalcBatch(RunState& rs,
                  Controls& ui,
                  const double* T,
                  std::size_t n,
                  double* chi,
                  std::optional<EvalFailure>* error,
                  const ThreadBudget& budget = ThreadBudget::machine(0));

} // namespace kovira
