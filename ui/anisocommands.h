#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "mhfigure.h"
#include "model/evaluator.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kovira {

// The names of the loaded model's named parameters (a ".spin" centre's g,
// D, E or angle given by name), in slot order; empty for other models.
std::vector<std::string> namedParams(const RunState& rs);

// "param NAME VALUE": sets a named parameter of the loaded model (it takes
// effect at once, as a fit leaves it). Throws Failure for an unknown name
// or a value that is not a finite number.
void setNamedParam(RunState& rs,
                   const std::string& name,
                   const std::string& value);

// "field H": the measuring field of an anisotropic model's chi, Oe (0 is
// zero field, the default). Throws Failure for a value that is not a
// finite number >= 0.
void setMeasuringField(RunState& rs, const std::string& value);

// "magnet H T [T...] [axis=THETA,PHI] [grid=N]": the words after the
// command. The molar magnetisation, mu_B per formula unit, at each T, at
// the parameters chi uses (those of the last Fit). Throws Failure for bad
// words, a model that is not anisotropic, H < 0 or T <= 0.
std::vector<double> magnetAt(RunState& rs,
                             Controls& ui,
                             const std::string& words);

// "zeeman THETA PHI BMAX [N]": the words after the command. The Zeeman
// diagram of the loaded anisotropic model at the parameters chi uses: N
// fields (default ZeemanFields) from 0 to BMAX (T) along (THETA, PHI),
// degrees, on every core. Throws Failure for bad words or a model that is
// not anisotropic (Evaluator::zeeman).
ZeemanDiagram zeemanAt(RunState& rs, Controls& ui, const std::string& words);
constexpr int ZeemanFields = 41;

// The diagram as a table: a heading line starting with "#", then one row
// per field, B (T) and the levels (K above the lowest at zero field),
// separated by tabs.
std::string zeemanText(const ZeemanDiagram& z);
// The model's powder M(H) for the M(H) figure, at the parameters magnet
// uses, taken now (later edits of the fields do not reach it), on the grid
// magnet uses; an empty curve where the model gives no M (none loaded, or
// not anisotropic). Safe to call from another thread than the record's.
MhCurve modelMhCurve(RunState& rs, Controls& ui);

} // namespace kovira
