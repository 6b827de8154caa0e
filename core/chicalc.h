#pragma once
#include "controls.h"
#include "runstate.h"

#include <cstddef>
#include <string>

namespace kovira {

// The model susceptibility chi(T) in emu/mol for the loaded model: reads
// g, theta, alpha and TIP from their fields' text at each call, J from Jval.
// Throws Failure (naming the cause and T) where the model cannot be
// evaluated. Side effects: the HSLS kind sets spin to 2.5; Fisher with K = 0
// writes a warning to remark.
double chicalc(RunState& rs, Controls& ui, double T);

// chicalc at each of n temperatures with the same parameters: chi[i] is
// exactly what chicalc(T[i]) gives, or, where that fails, NaN with its
// message in error[i] (error[i] is empty where it succeeds). Nothing is
// thrown for a temperature; callers raise the first failure they reach.
// The cluster kind computes its energies once for the batch and spreads
// the temperatures over the cores.
void chicalcBatch(RunState& rs,
                  Controls& ui,
                  const double* T,
                  std::size_t n,
                  double* chi,
                  std::string* error);

} // namespace kovira
