#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "core/surface.h"

namespace kovira {

constexpr Rgb ChiColour{ 255, 0, 0 };
constexpr Rgb InvChiColour{ 0, 255, 0 };
constexpr Rgb ChiTColour{ 0, 0, 255 };

// Clears the graph, sets the user scale (-40..320 across, -50..320 up),
// draws box, dotted grid and ticks, fills the axis labels from Tmin, Tmax,
// ymin, ymax and rounds ymin/ymax down to 4 decimals in place. A range text
// that is not a number throws (labels already written stay).
void drawaxes(Controls& ui);

// The view commands (Option1/2/3): title, autoscale, frame, points.
void viewchi(RunState& rs, Controls& ui);
void viewinvchi(RunState& rs, Controls& ui);
void viewchit(RunState& rs, Controls& ui);

// Plot the measured points in one view with the present ranges.
void plotchi(RunState& rs, Controls& ui);
void plotinvchi(RunState& rs, Controls& ui);
void plotchit(RunState& rs, Controls& ui);

} // namespace kovira
