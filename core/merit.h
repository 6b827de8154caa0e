#pragma once
#include "controls.h"
#include "fieldnumber.h"
#include "model/measure.h"
#include "runstate.h"

namespace kovira {

// Which of Option5/Option6/Option7 is selected now (None before any model
// has been loaded). Read afresh at each evaluation.
Measure selectedMeasure(const Controls& ui);

// The refinement measures over the points with Tmin <= T <= Tmax (both
// bounds inclusive, compared in single precision; Tmin and Tmax read by
// strictsingle, Tmax only once a point passes Tmin):
//   fitchi    sqrt(sum (xo - xc)^2) / (m - 1), truncated to 5 decimals
//   fitinvchi sqrt(sum (r - 1/xc)^2) / (m - 1), r = 1/xo as a single,
//             truncated to 3 decimals
//   fitchit   sqrt(sum (T (xo - xc))^2) / (m - 1), truncated to 3 decimals
// With m <= 1 points in the window the bare sqrt(sum) is returned (0 when
// none). Sums in double, one chicalc per point in the window, nothing
// cached. Throws Failure naming the temperature when a measured or model
// chi needed as a divisor is 0, when the model cannot be evaluated there,
// or when Tmin/Tmax is not a number.
double fitchi(RunState& rs, Controls& ui);
double fitinvchi(RunState& rs, Controls& ui);
double fitchit(RunState& rs, Controls& ui);

// The measure m; Measure::None throws Failure.
double evaluate(RunState& rs, Controls& ui, Measure m);
// The measure selected at this moment (see selectedMeasure).
double selectedFigure(RunState& rs, Controls& ui);

// The reported residuals over all points (no window): sets RX, R1X, RXT and
// combi to "0", then (with data) to the mean relative deviations of chi and
// 1/chi, the mean T|xo - xc| and their sum (from the unrounded sums), each
// truncated to 3 decimals. With no data writes "Invalid fitting request: no
// experimental data loaded" to remark instead. Throws Failure as the
// measures do.
void calcresiduals(RunState& rs, Controls& ui);

} // namespace kovira
