#pragma once
#include "base/threadbudget.h"
#include "controls.h"
#include "model/evalfailure.h"
#include "model/evaluator.h"
#include "runstate.h"

#include <cstddef>
#include <optional>

namespace kovira {

// The record's loaded model as the evaluator reads it; prepares (and
// caches) the cluster kind's merged states.
ModelSpec modelSpec(RunState& rs);

// The parameters chicalc evaluates with: g, theta, alpha and TIP from
// their fields, J from Jval, the named ones from the record. Throws Failure
// naming a field that is not a number.
ParamValues currentParams(const RunState& rs, Controls& ui);

// The model susceptibility chi(T) in emu/mol for the loaded model: reads
// g, theta, alpha and TIP from their fields' text at each call, J from Jval,
// and evaluates them with the model's Evaluator. Throws EvalError (a
// Failure naming the cause and T) where the model cannot be evaluated.
// Side effects: the HSLS kind sets spin to 2.5; Fisher with K = 0 writes a
// warning to remark.
double chicalc(RunState& rs, Controls& ui, double T);

// The standard error of chicalc(T): that of a ".spin" model solved by
// finite-temperature Lanczos (its <S(S+1)> error through the same tail,
// g^2 (1 - alpha) / 8 (T - theta)); 0 for a model solved exactly, NaN for
// a run of one random vector. Throws as chicalc.
double chiSigma(RunState& rs, Controls& ui, double T);

// chicalc at each of n temperatures with the same parameters: chi[i] is
// exactly what chicalc(T[i]) gives, or, where that fails, NaN with the
// failure in error[i] (error[i] is empty where it succeeds). Nothing is
// thrown for a temperature; callers raise the first failure they reach.
// The fields are read once for the batch. Large work is spread over the
// budget's threads (by default the machine's: the callers are commands, at
// the top of their work).
void chicalcBatch(RunState& rs,
                  Controls& ui,
                  const double* T,
                  std::size_t n,
                  double* chi,
                  std::optional<EvalFailure>* error,
                  const ThreadBudget& budget = ThreadBudget::machine(0));

} // namespace kovira
