#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "lsq/leastsquares.h"
#include "lsqfields.h"

#include <optional>
#include <string>

namespace kovira {

struct LsqOutcome
{
  std::optional<LsqResult> result; // empty when the command failed
  std::string error;               // the message after "Error: "
};

// The Least squares command, with its own catch point as click() has: the
// window goes busy (Interrupt and Esc reach the run), leastSquares runs,
// then replot shows the data and the best curve. A failure is reported in
// remark as "Error: ..." and the record and the controls are put back.
// sigmaChi: the data's errors of chi, for weights by sigma.
LsqOutcome cmdLeastSquares(RunState& rs,
                           Controls& ui,
                           const LsqSetup& setup,
                           const LsqProgress& progress = {},
                           const std::vector<float>& sigmaChi = {});

// Writes the report of r into the file path (JSON for a ".json" name, a
// plain-text table otherwise), safely. Throws Failure with the cause.
void saveLsqReport(const LsqResult& r, const std::string& path);

} // namespace kovira
