#include "showfit.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "core/curve.h"
#include "core/merit.h"
#include "graph.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kovira {

namespace {

// The plotted value of a model susceptibility in the selected view; false
// where there is none (a 1/chi pole, a value that is not finite).
bool viewValue(Controls& ui, double T, double xc, double& v)
{
  if (ui.isSelected(Ctl::Option1))
    v = xc;
  else if (ui.isSelected(Ctl::Option2)) {
    if (xc == 0)
      return false;
    v = 1.0 / xc;
  } else
    v = T * xc;
  return std::isfinite(v);
}

} // namespace

void showfit(RunState& rs, Controls& ui)
{
  // Everything that would fail for every point is checked before drawing,
  // so a failed Fit draws nothing and leaves the residuals alone.
  for (int k = 1; k <= MaxJ && k <= rs.nJ; ++k) {
    const Ctl f = jRow(k).value;
    rs.Jval[static_cast<std::size_t>(k)] = strictsingle(ui.text(f), name(f));
  }
  for (Ctl f : { Ctl::g_value, Ctl::theta, Ctl::TIP, Ctl::alpha })
    strictdouble(ui.text(f), name(f));
  const double tmin = strictdouble(ui.text(Ctl::Tmin), "Tmin");
  const double tmax = strictdouble(ui.text(Ctl::Tmax), "Tmax");
  const double ymin0 = strictdouble(ui.text(Ctl::ymin), "ymin");
  const double ymax0 = strictdouble(ui.text(Ctl::ymax), "ymax");
  if (tmax == tmin)
    throw Failure("Tmin and Tmax are equal (" + ui.text(Ctl::Tmin) +
                  "): the model curve has no temperature range");
  if (ymax0 == ymin0)
    throw Failure("Ymin and Ymax are equal (" + ui.text(Ctl::ymin) +
                  "): the model curve has no y range");
  if (!std::isfinite(tmax - tmin) || !std::isfinite(ymax0 - ymin0))
    throw Failure("the temperature or y range is too large to draw");

  Surface& s = ui.surface();
  std::vector<double> temps;
  for (double T : curveTemperatures(tmin, tmax))
    if (T != 0)
      temps.push_back(T);
  // With no view selected there is no value to draw and the model is not
  // evaluated at all.
  const bool view = ui.isSelected(Ctl::Option1) ||
                    ui.isSelected(Ctl::Option2) || ui.isSelected(Ctl::Option3);
  if (!view)
    temps.clear();
  // The whole curve at once; a temperature where the model fails is passed
  // over and the rest of the curve is drawn.
  std::vector<double> chi(temps.size());
  std::vector<std::optional<EvalFailure>> error(temps.size());
  chicalcBatch(rs, ui, temps.data(), temps.size(), chi.data(), error.data());
  for (std::size_t j = 0; j < temps.size(); ++j) {
    const double T = temps[j];
    double v = 0;
    if (error[j] || !viewValue(ui, T, chi[j], v))
      continue;
    const double x = 300 * (T - tmin) / (tmax - tmin);
    const double y = 300 * (v - ymin0) / (ymax0 - ymin0);
    if (y > 0 && y < 300) {
      s.setDrawWidth(2);
      s.dot(x, y);
    }
  }
  s.setDrawWidth(1);
  calcresiduals(rs, ui);
}

void replot(RunState& rs, Controls& ui)
{
  if (ui.isSelected(Ctl::Option1))
    plotchi(rs, ui);
  if (ui.isSelected(Ctl::Option3))
    plotchit(rs, ui);
  if (ui.isSelected(Ctl::Option2))
    plotinvchi(rs, ui);
  showfit(rs, ui);
}

} // namespace kovira
