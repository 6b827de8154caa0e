#pragma once
#include "figure.h"
#include "io/mhfile.h"

#include <functional>
#include <vector>

namespace kovira {

// A model's magnetisation for the M(H) figure: M in mu_B per formula unit at
// temperature t (K) for each field in hOe (Oe), NaN where it has none. May
// throw Failure; the figure then leaves the curves out and says why.
using MhCurve =
  std::function<std::vector<double>(double t, const std::vector<double>& hOe)>;

// True for the views of magnetisation data (Mh, MhT).
bool isMhView(FigureView v);

// M against H (view Mh, H in kOe) or against H/T (view MhT, kOe/K): one
// marker set per isotherm, each labelled with its temperature in the legend;
// with `curve` given, one line per isotherm from the smaller of 0 and its
// lowest field up to its highest, and (options.residuals) a panel of observed
// minus model at the measured fields. options.view must be Mh or MhT (else
// Mh is drawn); the zoom's limits are x (kOe or kOe/K) and M; logT and the
// inset do not apply. The legend names the data labels.data, else the
// file's name, else its comment. Never throws Failure.
Figure buildMhFigure(const MhData& d,
                     const FigureOptions& options,
                     const FigureLabels& labels,
                     const MhCurve& curve);

} // namespace kovira
