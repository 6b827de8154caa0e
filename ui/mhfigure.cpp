/*
 * Builds the M(H) figure: a set of markers per isotherm, optional model lines and an optional
 * residual panel. The points enter the main panel isotherm by isotherm, row by row, and atData
 * follows the same order, so atData[i] is the model at data point i. One curve call per isotherm
 * returns both the line and the values at the measured fields. A Failure from the curve clears
 * every model trace and becomes the figure's note. Axis spans come from finite data, or from the
 * zoom's limits when set.
 */
#include "mhfigure.h"

#include "base/failure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovira {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Starts empty (lo = +inf, hi = -inf); add ignores non-finite values, so the span stays empty
// until a finite value arrives.
struct Span
{
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(double v)
  {
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  bool empty() const { return !(lo <= hi); }
};

} // namespace

bool isMhView(FigureView v)
{
  return v == FigureView::Mh || v == FigureView::MhT;
}

Figure buildMhFigure(const MhData& d,
                     const FigureOptions& options,
                     const FigureLabels& labels,
                     const MhCurve& curve)
{
  Figure f;
  // Any view that is not an M(H) view falls back to Mh.
  f.view =
    options.view && isMhView(*options.view) ? *options.view : FigureView::Mh;
  const bool reduced = f.view == FigureView::MhT;
  // kOe keeps the labels short; H/T in kOe/K puts isotherms on one curve
  // for a free ion.
  auto x = [reduced](double hOe, double t) {
    // For example 20000 Oe at 5 K gives 20 kOe, or 4 kOe/K in the reduced view.
    return reduced ? hOe / 1000 / t : hOe / 1000;
  };

  const std::vector<Isotherm> iso = isotherms(d);
  Span xs, ys;
  for (std::size_t k = 0; k < iso.size(); ++k) {
    for (std::size_t i : iso[k].rows) {
      f.main.dataX.push_back(x(d.h[i], d.t[i]));
      f.main.dataY.push_back(d.m[i]);
      f.main.dataSet.push_back(static_cast<int>(k));
      xs.add(f.main.dataX.back());
      ys.add(d.m[i]);
    }
    f.setLabels.push_back(isothermLabel(iso[k].t) + " K");
  }

  // The model: one line per isotherm, NaN between them to break the line.
  std::vector<double> atData(f.main.dataX.size(), NaN);
  if (curve) {
    try {
      std::size_t first = 0;
      for (const Isotherm& one : iso) {
        // Starting both ends at 0 makes each line begin at 0, or at a lower negative field: rows
        // at 1000..50000 Oe give a line over 0..50000.
        double hLo = 0, hHi = 0;
        for (std::size_t i : one.rows) {
          hLo = std::min(hLo, d.h[i]);
          hHi = std::max(hHi, d.h[i]);
        }
        // n is at least 2 so n - 1 is never zero; n = 3 over 0..50000 gives 0, 25000, 50000.
        const int n = std::max(options.curvePoints, 2);
        std::vector<double> fields;
        fields.reserve(static_cast<std::size_t>(n) + one.rows.size());
        for (int k = 0; k < n; ++k)
          fields.push_back(hLo + (hHi - hLo) * k / (n - 1));
        // The measured fields follow the grid, so m[n + r] is the model at this isotherm's row r.
        for (std::size_t i : one.rows)
          fields.push_back(d.h[i]);
        const std::vector<double> m = curve(one.t, fields);
        if (m.size() != fields.size())
          throw Failure("the model gave " + std::to_string(m.size()) +
                        " values for " + std::to_string(fields.size()) +
                        " fields");
        for (int k = 0; k < n; ++k) {
          const auto j = static_cast<std::size_t>(k);
          f.main.curveX.push_back(x(fields[j], one.t));
          f.main.curveY.push_back(m[j]);
        }
        f.main.curveX.push_back(NaN);
        f.main.curveY.push_back(NaN);
        // first is this isotherm's offset in the flattened data, which matches the fill order
        // above because both loops walk the isotherms and their rows in the same order.
        for (std::size_t r = 0; r < one.rows.size(); ++r)
          atData[first + r] = m[static_cast<std::size_t>(n) + r];
        first += one.rows.size();
      }
    } catch (const Failure& e) {
      f.main.curveX.clear();
      f.main.curveY.clear();
      std::fill(atData.begin(), atData.end(), NaN);
      f.note = std::string("no model curve: ") + e.what();
    }
  }

  // The zoom's limits replace the data span entirely, and the axes are not widened.
  if (options.limits) {
    xs = Span();
    ys = Span();
    xs.add(options.limits->tLo);
    xs.add(options.limits->tHi);
    ys.add(options.limits->yLo);
    ys.add(options.limits->yHi);
  } else if (ys.empty()) {
    xs.add(0);
    xs.add(50);
    ys.add(0);
    ys.add(1);
  } else {
    // M(H) starts at the origin: keep it in view.
    xs.add(0);
    ys.add(0);
  }
  const bool widen = !options.limits;
  f.autoscaled = widen;
  f.main.x = linearAxis(xs.lo, xs.hi, 6, widen);
  const std::string unit = reduced ? "kOe K\xE2\x81\xBB\xC2\xB9" : "kOe";
  f.main.x.title = (reduced ? "H/T / " : "H / ") +
                   (f.main.x.title.empty() ? "" : f.main.x.title + " ") + unit;
  f.main.y = linearAxis(ys.lo, ys.hi, 5, widen);
  f.main.y.title = viewQuantity(f.view) + " / " +
                   (f.main.y.title.empty() ? "" : f.main.y.title + " ") +
                   viewUnit(f.view);

  if (options.residuals &&
      std::any_of(atData.begin(), atData.end(), [](double v) {
        return std::isfinite(v);
      })) {
    FigurePanel r;
    r.x = f.main.x;
    r.zeroLine = true;
    double most = 0;
    for (std::size_t i = 0; i < atData.size(); ++i) {
      if (!std::isfinite(atData[i]))
        continue;
      r.dataX.push_back(f.main.dataX[i]);
      r.dataY.push_back(f.main.dataY[i] - atData[i]);
      r.dataSet.push_back(f.main.dataSet[i]);
      most = std::max(most, std::fabs(r.dataY.back()));
    }
    // The residual axis is symmetric about zero; if every residual is 0 it spans -1..1.
    r.y = linearAxis(most > 0 ? -most : -1, most > 0 ? most : 1, 2, true);
    r.y.title = "\xCE\x94M" + (r.y.title.empty() ? "" : " / " + r.y.title);
    f.residual = r;
  }

  // The data label is set only when there are points to show.
  if (!f.main.dataX.empty()) {
    const std::string name = d.file.substr(d.file.find_last_of("/\\") + 1);
    f.dataLabel = !labels.data.empty() ? labels.data
                  : !name.empty()      ? name
                  : !d.comment.empty() ? d.comment
                                       : "M(H) data";
  }
  // The model's legend entry and the fit's parameter lines appear only if some curve value is
  // finite.
  if (std::any_of(f.main.curveY.begin(), f.main.curveY.end(), [](double y) {
        return std::isfinite(y);
      })) {
    f.curveLabel = labels.model.empty() ? "model" : labels.model;
    if (labels.fitResult)
      for (const ParamLine& p : *labels.fitResult)
        f.paramLines.push_back(p.name + " = " +
                               valueWithSigma(p.value, p.sigma) +
                               (p.unit.empty() ? "" : " " + p.unit));
  }
  return f;
}

} // namespace kovira
