#pragma once
#include "core/controls.h"
#include "core/fieldnumber.h"
#include "core/runstate.h"

namespace kovira {

// Draws the model curve over whatever the graph shows, then the residuals:
// loads Jval(1..nJ) from J1value..J4value (strictsingle), steps T from Tmin
// to Tmax by (Tmax - Tmin)/50 as a running sum (50 or 51 temperatures),
// passes over T = 0, and draws a width-2 point at the view's form of
// chicalc(T) (chi, 1/chi or chi*T for Option1/2/3) where 0 < y < 300 in
// plot coordinates; the width is 1 again afterwards. A temperature whose
// value cannot be computed or mapped is passed over. Then calcresiduals.
// Throws Failure, before drawing anything, when a range field, a J field up
// to nJ or a parameter field is not a number, or Tmax = Tmin, or ymax = ymin.
void showfit(RunState& rs, Controls& ui);

// Plots the data again in the selected view, with the present ranges (no
// autoscale), then runs showfit.
void replot(RunState& rs, Controls& ui);

} // namespace kovira
