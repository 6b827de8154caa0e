#pragma once
#include "core/controls.h"
#include "core/runstate.h"

#include <vector>

namespace kovira {

// The window's commands. Each throws Failure when it cannot complete; the
// click handler (form.h) reports it and puts the state back.

void cmdReadFile(RunState& rs, Controls& ui);              // Command1
void cmdCurveFit(RunState& rs, Controls& ui);              // Command3
void cmdCloseFit(RunState& rs, Controls& ui);              // Command12
void cmdSaveScreen(RunState& rs, Controls& ui);            // Command2
void cmdSelectFittingFunction(RunState& rs, Controls& ui); // Command10
void cmdFit(RunState& rs, Controls& ui);                   // Command11
void cmdRefine(RunState& rs, Controls& ui);                // Command9
void cmdSaveData(RunState& rs, Controls& ui);              // Command4

// Open data with errors (kovira-batch readsigma): Read File for a file of
// rows T, chi, sigma of chi; the data go where Read File puts them, the
// errors into sigma (one per point). Returns false, with nothing changed,
// for a cancelled dialog; throws Failure as Read File does, and for a
// sigma that is not positive.
bool readDataWithErrors(RunState& rs, Controls& ui, std::vector<float>& sigma);

} // namespace kovira
