#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "lsq/leastsquares.h"

#include <optional>
#include <string>
#include <vector>

namespace kovira {

// A figure for print: the data and the model curve in one view, with round
// ticks, titled axes and a legend; optionally a residual panel and an
// inset. Everything here is plain data; ui/qt draws it.

enum class FigureView
{
  Chi,
  InvChi,
  ChiT,
  Mh, // magnetisation against field (ui/mhfigure)
  MhT // magnetisation against field over temperature
};

// The axis limits a zoom has chosen for the main panel (temperature in K,
// y in the view's unit).
struct FigureLimits
{
  double tLo = 0, tHi = 0, yLo = 0, yHi = 0;
};

struct FigureOptions
{
  std::optional<FigureView> view; // none: the main window's selected view
  bool residuals = false;
  bool inset = false;
  bool logT = false;
  std::optional<FigureLimits> limits; // none: fitted to the data
  // Temperatures of the model line (fewer while a refinement runs, where
  // the figure is drawn again at every cycle).
  int curvePoints = 241;
  // The 68 % and 95 % confidence band of the curve, shaded, where the
  // labels carry a least-squares run whose values the fields still hold.
  bool band = false;
};

// The size of an exported figure: width and height in millimetres, and the
// resolution of a raster format.
struct FigureSize
{
  double widthMm = 85;
  double heightMm = 65;
  int dpi = 300;
};

// One parameter of the legend: "name = value ± sigma unit".
struct ParamLine
{
  std::string name;
  double value = 0;
  std::optional<double> sigma;
  std::string unit;
};

// What the legend says beside the markers and the line. fitResult, when
// given (a least-squares result), replaces the parameters read from the
// fields.
struct FigureLabels
{
  std::string data;  // the data file's name; empty: the sample comment
  std::string model; // the model's title; empty: "model"
  std::optional<std::vector<ParamLine>> fitResult;
  // The run whose confidence band options.band shades (none: no band).
  const LsqResult* lsq = nullptr;
};

struct Tick
{
  double value = 0;
  std::string label; // UTF-8, minus as U+2212
};

struct FigureAxis
{
  double lo = 0, hi = 1;
  bool log = false;
  std::vector<Tick> ticks;   // labelled
  std::vector<double> minor; // unlabelled, between the labelled ones
  std::string title;         // quantity / unit, with any power of ten
};

// A panel's series are in axis values. NaN in the curve breaks the line.
struct FigurePanel
{
  FigureAxis x, y;
  std::vector<double> dataX, dataY;
  // The marker set of each data point (an isotherm); empty: all in one.
  std::vector<int> dataSet;
  std::vector<double> curveX, curveY;
  // The curve's confidence band at curveX, lower and upper edges (empty:
  // none; NaN breaks it).
  std::vector<double> band68Lo, band68Hi, band95Lo, band95Hi;
  bool zeroLine = false; // the residual panel's y = 0
};

enum class Corner
{
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

struct Figure
{
  FigureView view = FigureView::Chi;
  bool autoscaled = true; // the axes are the data's, not a zoom's
  FigurePanel main;
  std::optional<FigurePanel> residual;
  std::optional<FigurePanel> inset;
  std::string dataLabel; // empty: no data, no legend entry
  // With several marker sets, each set's legend entry in place of dataLabel.
  std::vector<std::string> setLabels;
  std::string curveLabel; // empty: no curve, no legend entry
  std::vector<std::string> paramLines;
  std::string note; // why there is no curve, when there is none
  // The legend's text size in points; 0: the usual size. Arranging a
  // figure for a small page may make it smaller.
  int legendFontPt = 0;
};

// The step of about `target` intervals over `range` (> 0), one of 1, 2 or
// 5 times a power of ten.
double niceStep(double range, int target);

// A linear axis over about `target` nice steps: the limits widened outward
// to multiples of the step (kept as given when `widen` is false, as after
// a zoom), the labelled ticks at those multiples and the minor ticks (a
// fifth or a quarter of the step) inside the limits. lo == hi is widened
// around the value first. Labels carry as many decimals as the step needs
// after dividing by 10^axisExponent.
// `compact` (an inset's narrow axis) moves the power of ten into the title
// already below 0.1 and from 1000.
FigureAxis linearAxis(double lo,
                      double hi,
                      int target,
                      bool widen = true,
                      bool compact = false);

// A logarithmic axis over lo..hi (both > 0): limits at the 1, 2, 5 x 10^n
// values around them; labelled ticks at 1, 2 and 5 x 10^n, or only at the
// powers of ten when the range spans more than two decades; minor ticks at
// the other integers times 10^n.
FigureAxis logAxis(double lo, double hi, bool widen = true);

// The power of ten written in the title instead of in each label: 0 for
// limits whose largest magnitude lies in [1e-3, 1e5), else its decade.
int axisExponent(double lo, double hi);

// A tick label: value / 10^exponent with `decimals` decimals, U+2212 for
// minus, "0" for a value within a millionth of the step of zero.
std::string tickLabel(double value, int decimals, int exponent);

// "2.104 ± 0.003": the sigma to two significant digits when its first is 1
// or 2, else one; the value to the same decimal place. No sigma (or one that
// is not positive and finite): the value to 6 significant digits.
std::string valueWithSigma(double value, std::optional<double> sigma);

// The axis titles, with units: "χ / cm³ mol⁻¹", "1/χ / mol cm⁻³",
// "χT / cm³ K mol⁻¹", "T / K"; the residual title "Δχ" and so on.
std::string viewTitle(FigureView v);
std::string viewQuantity(FigureView v);
std::string viewUnit(FigureView v);

// The view selected in the main window (Option1/2/3; 1/χ when none).
FigureView selectedView(const Controls& ui);

// The parameter lines the legend shows from the fields: g, then J1..JnJ
// under their captions and units, then θ, α and TIP where ticked or not
// zero; a sigma where the esd field shows a positive number. Fields that
// are not numbers are left out.
std::vector<ParamLine> fieldParameters(const RunState& rs, const Controls& ui);

// True when the fields still hold a least-squares run's best values (none
// was edited, no other run or Refine came since): its sigmas belong to them.
bool lsqIsCurrent(const Controls& ui, const LsqResult& r);

// The legend's parameters of the plot window and the batch figure:
// fieldParameters, with alpha's value always (no impurity is a result too),
// and each parameter's least-squares sigma where `lsq` is given and still
// current (theta, alpha and TIP have no esd field to show it).
std::vector<ParamLine> legendParameters(const RunState& rs,
                                        const Controls& ui,
                                        const LsqResult* lsq);

// How many points a box of wFrac x hFrac of the plot area in corner c
// covers: each data point counts four, each curve point one.
double cornerCrowd(const FigurePanel& p, Corner c, double wFrac, double hFrac);

// The corner of a panel where a box of wFrac x hFrac of its plot area
// covers the fewest data points (each counted as four) and curve points:
// where the legend or an inset hides the least. Ties go to top right, top
// left, bottom right, bottom left in that order; `except` is never chosen.
Corner emptiestCorner(const FigurePanel& p,
                      double wFrac,
                      double hFrac,
                      std::optional<Corner> except = std::nullopt);

// Raises the top of an autoscaled main panel (round ticks again) so that
// the top `topFraction` of it (at most half) holds no data point, or, with
// no data, no curve point: room for a legend that no corner had.
void makeHeadroom(Figure& f, double topFraction);

// Builds the figure from the session: data in the view, the model curve
// over the whole temperature axis through chicalc with the fields' values,
// residuals (observed - model) at the data temperatures. Neither the record
// nor the controls change: the model is evaluated through a read-only view
// of the controls and Jval and spin are put back. A model that cannot be
// evaluated leaves the curve out and says why in `note`. Never throws
// Failure; a log axis leaves out temperatures at or below zero.
Figure buildFigure(RunState& rs,
                   const Controls& ui,
                   const FigureOptions& options,
                   const FigureLabels& labels);

} // namespace kovira
