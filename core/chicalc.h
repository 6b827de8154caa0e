#pragma once
#include "controls.h"
#include "runstate.h"

namespace kovira {

// The model susceptibility chi(T) in emu/mol for the loaded model: reads
// g, theta, alpha and TIP from their fields' text at each call, J from Jval.
// Throws Failure (naming the cause and T) where the model cannot be
// evaluated. Side effects: the HSLS kind sets spin to 2.5; Fisher with K = 0
// writes a warning to remark.
double chicalc(RunState& rs, Controls& ui, double T);

} // namespace kovira
