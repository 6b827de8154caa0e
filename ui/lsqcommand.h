#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "lsq/leastsquares.h"
#include "lsqfields.h"

#include <optional>
#include <string>
#include <vector>

namespace kovira {

struct LsqOutcome
{
  std::optional<LsqResult> result; // empty when the command failed
  std::string error;               // the message after "Error: "
};

// The Least squares command, with its own catch point as click() has: the
// window goes busy (Interrupt and Esc reach the run), leastSquares runs,
// then replot shows the data and the best curve. The window's progress
// shows lsqProgressText; `progress` is called as well. A failure is reported in
// remark as "Error: ..." and the record and the controls are put back.
// sigmaChi: the data's errors of chi, for weights by sigma; mh: the
// session's M(H) data, for a joint fit (setup.mhWeight).
LsqOutcome cmdLeastSquares(RunState& rs,
                           Controls& ui,
                           const LsqSetup& setup,
                           const LsqStageProgress& progress = {},
                           const std::vector<float>& sigmaChi = {},
                           const MhData* mh = nullptr);

// Writes the report of r into the file path (JSON for a ".json" name, a
// plain-text table otherwise), safely. Throws Failure with the cause.
void saveLsqReport(const LsqResult& r, const std::string& path);

// Writes the comparison of the runs (compareRuns) into the file path, JSON
// for a ".json" name and text otherwise, safely. Throws Failure with the
// cause (no finished run, a file that cannot be written).
void saveComparison(const std::vector<LsqResult>& runs,
                    const std::string& path);

} // namespace kovira
