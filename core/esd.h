#pragma once
#include "controls.h"
#include "runstate.h"

namespace kovira {

// Most steps an esd search takes before it gives up.
constexpr int EsdStepLimit = 1000;

// The one-sided esd of exchange constant k (1..4): steps Jval(k) alone
// upwards by dJ (single precision) until the selected measure exceeds twice
// its start value, writes a quarter of the distance, truncated to 3
// decimals, into sigmaJk, and puts Jval(k) back. The J fields are not
// touched.
void esdJ(RunState& rs, Controls& ui, int k);

// The same for g: steps the text of g_value by dg, writes sigmag, and puts
// the text of g_value back character for character.
void esdg(RunState& rs, Controls& ui);

// Both poll Interrupt at each step. When it is pressed, or after
// EsdStepLimit steps without the measure doubling, the esd field reads
// "n/a" and the parameter is put back. A failing evaluation puts the
// parameter back and rethrows Failure with rollback = false.

} // namespace kovira
