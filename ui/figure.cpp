/*
 * Builds the window's susceptibility figure and supplies the axis, tick and number formatting it
 * relies on. buildFigure filters the data through inView and chooses the temperature axis. It
 * evaluates the model through evaluateModel, which reads the fields through ReadOnlyControls so
 * nothing is written to the window, and puts rs back afterwards. Then, as FigureOptions ask, it
 * adds a confidence band, a residual panel, an inset and the legend text. linearAxis and logAxis
 * place ticks using niceStep and axisExponent. cornerCrowd, emptiestCorner and makeHeadroom work
 * on a finished figure to find room for its legend.
 */
#include "figure.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "core/surface.h"
#include "lsq/band.h"
#include "lsqfields.h"
#include "spin/levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kovira {

namespace {

// NaN marks a point with no value. Range and the drawing loops skip such points.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const char* const Minus = "\xE2\x88\x92"; // U+2212

// Only a leading hyphen is replaced. An exponent's sign inside the text, as in "1e-05", stays as
// it is.
std::string withMinus(std::string s)
{
  if (!s.empty() && s.front() == '-')
    s.replace(0, 1, Minus);
  return s;
}

// Each decimal digit of |n| indexes the ten-entry table, and a negative n gets a sign glyph first.
// So -12 becomes the sign, then digits[1], then digits[2].
std::string superscript(int n)
{
  static const char* const digits[] = { "\xE2\x81\xB0", "\xC2\xB9",
                                        "\xC2\xB2",     "\xC2\xB3",
                                        "\xE2\x81\xB4", "\xE2\x81\xB5",
                                        "\xE2\x81\xB6", "\xE2\x81\xB7",
                                        "\xE2\x81\xB8", "\xE2\x81\xB9" };
  std::string out = n < 0 ? "\xE2\x81\xBB" : "";
  const std::string d = std::to_string(n < 0 ? -n : n);
  for (char c : d)
    out += digits[c - '0'];
  return out;
}

// The window's controls for reading only: the model is evaluated through
// this, so a warning it would write (the Fisher chain's) or anything else
// never reaches the window.
class NullSurface : public Surface
{
public:
  void clear() override {}
  void setScale(double, double, double, double) override {}
  void line(double, double, double, double) override {}
  void box(double, double, double, double) override {}
  void dot(double, double) override {}
  void circle(double, double, double, std::optional<Rgb>) override {}
  void setDrawWidth(int) override {}
};

// Reads pass through to the wrapped controls. Every write, drawing, dialog and image save is
// dropped, and interruptPressed always answers false.
class ReadOnlyControls : public Controls
{
public:
  explicit ReadOnlyControls(const Controls& ui)
    : m_ui(ui)
  {
  }
  std::string text(Ctl c) const override { return m_ui.text(c); }
  void setText(Ctl, const std::string&) override {}
  bool isVisible(Ctl c) const override { return m_ui.isVisible(c); }
  void setVisible(Ctl, bool) override {}
  bool isSelected(Ctl c) const override { return m_ui.isSelected(c); }
  void select(Ctl) override {}
  void clearGroup(Ctl) override {}
  bool isTicked(Ctl c) const override { return m_ui.isTicked(c); }
  void setTicked(Ctl, bool) override {}
  bool interruptPressed() override { return false; }
  void resetInterrupt() override {}
  bool showPicture(const std::string&) override { return false; }
  Surface& surface() override { return m_surface; }
  bool saveGraphImage(const std::string&, std::string& error) override
  {
    error = "read-only";
    return false;
  }
  void quit() override {}

protected:
  // Both dialogs return the default name they are given, without asking.
  std::string openDialog(const std::string&, const std::string& d) override
  {
    return d;
  }
  std::string saveDialog(const std::string&, const std::string& d) override
  {
    return d;
  }

private:
  const Controls& m_ui;
  NullSurface m_surface;
};

// The view's form of a susceptibility; NaN where there is none.
double inView(FigureView v, double T, double chi)
{
  // Examples: in the chiT view, T = 300 and chi = 0.01 give 3; in the 1/chi view, chi = 0 gives
  // NaN.
  double y = chi;
  if (v == FigureView::InvChi)
    y = chi == 0 ? NaN : 1 / chi;
  else if (v == FigureView::ChiT)
    y = chi * T;
  return std::isfinite(y) ? y : NaN;
}

// chi at each temperature with the fields' present values; NaN where the
// model fails there. Throws Failure when a field the model reads is not a
// number. Jval and spin are put back.
std::vector<double> evaluateModel(RunState& rs,
                                  const Controls& ui,
                                  const std::vector<double>& temps)
{
  // Each field the model reads is parsed first and the results discarded, so a non-number throws
  // before rs is changed.
  for (Ctl f : { Ctl::g_value, Ctl::theta, Ctl::TIP, Ctl::alpha })
    strictdouble(ui.text(f), name(f));
  const auto savedJ = rs.Jval;
  const float savedSpin = rs.spin;
  std::vector<double> chi(temps.size(), NaN);
  try {
    // Jval is 1-based: field row k goes into slot k for k = 1..nJ. Slots beyond nJ keep their
    // current values.
    for (int k = 1; k <= MaxJ && k <= rs.nJ; ++k) {
      const Ctl f = jRow(k).value;
      rs.Jval[static_cast<std::size_t>(k)] = strictsingle(ui.text(f), name(f));
    }
    // The batch sees only the read-only wrapper, so any warning it writes never reaches the
    // window.
    ReadOnlyControls ro(ui);
    std::vector<std::optional<EvalFailure>> error(temps.size());
    chicalcBatch(rs, ro, temps.data(), temps.size(), chi.data(), error.data());
    // A point that reports an error or gives a non-finite chi becomes NaN, so one bad temperature
    // costs only its own point.
    for (std::size_t i = 0; i < temps.size(); ++i)
      if (error[i] || !std::isfinite(chi[i]))
        chi[i] = NaN;
  } catch (...) {
    rs.Jval = savedJ;
    rs.spin = savedSpin;
    throw;
  }
  rs.Jval = savedJ;
  rs.spin = savedSpin;
  return chi;
}

// Every parameter's value as the fields hold it (J beyond the model's rows
// from Jval, as chicalc has them). Throws Failure for a field that is not a
// number.
ParamValues fieldValues(const RunState& rs, const Controls& ui)
{
  ParamValues p{};
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const auto q = static_cast<Param>(i);
    // Parameter slots below MaxJ are J values. Those beyond the model's nJ rows come from the
    // 1-based Jval, the rest from fields. With nJ = 2, slots 0 and 1 are read from fields, and
    // slots 2 and up from Jval[3] onward.
    if (i < MaxJ && static_cast<int>(i) >= rs.nJ)
      p[i] = static_cast<double>(rs.Jval[i + 1]);
    else
      p[i] = strictdouble(ui.text(valueField(q)), name(valueField(q)));
  }
  return p;
}

// The run's confidence band at the main panel's curve temperatures, in the
// view (1/chi turns the edges over). A band that cannot be had says why in
// the note, where the note has nothing to say yet.
void addBand(RunState& rs,
             const Controls& ui,
             const LsqResult& lsq,
             FigureView v,
             Figure& f)
{
  try {
    const Evaluator model(modelSpec(rs));
    // The band is computed at exactly the main curve's temperatures, so its edges line up index
    // for index with curveX.
    const CurveBand b = confidenceBand(model,
                                       fieldValues(rs, ui),
                                       lsq,
                                       f.main.curveX,
                                       ThreadBudget::machine(MaxDiagBytes));
    for (std::size_t i = 0; i < f.main.curveX.size(); ++i) {
      const double T = f.main.curveX[i];
      auto edges = [&](double lo,
                       double hi,
                       std::vector<double>& outLo,
                       std::vector<double>& outHi) {
        // 1/x reverses order, so min and max put the edges back in place. A chi band of 0.02..0.04
        // becomes 25..50.
        if (v == FigureView::InvChi && !(lo > 0 && hi > 0)) {
          // A chi band reaching 0 has no bound in 1/chi: none is shaded.
          outLo.push_back(NaN);
          outHi.push_back(NaN);
          return;
        }
        const double a = inView(v, T, lo), c = inView(v, T, hi);
        outLo.push_back(std::min(a, c));
        outHi.push_back(std::max(a, c));
      };
      edges(b.lo68[i], b.hi68[i], f.main.band68Lo, f.main.band68Hi);
      edges(b.lo95[i], b.hi95[i], f.main.band95Lo, f.main.band95Hi);
    }
  } catch (const Failure& e) {
    // All four edge lists are cleared so that no partial band is drawn. An earlier note is kept.
    f.main.band68Lo.clear();
    f.main.band68Hi.clear();
    f.main.band95Lo.clear();
    f.main.band95Hi.clear();
    if (f.note.empty())
      f.note = e.what();
  }
}

// Range starts empty, with lo = +inf and hi = -inf, and add ignores non-finite values. A NaN
// written into lo also makes it empty, because the comparison in empty() fails.
struct Range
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

// Spacing is even in T, or in log T on a log axis. Non-positive temperatures are dropped. With lo
// 0, hi 300 and 4 points, 0 is dropped and 100, 200, 300 remain.
std::vector<double> lineTemperatures(const FigureAxis& x, int points)
{
  std::vector<double> temps;
  points = std::max(points, 2);
  for (int i = 0; i < points; ++i) {
    const double f = static_cast<double>(i) / (points - 1);
    const double T =
      x.log ? x.lo * std::pow(x.hi / x.lo, f) : x.lo + (x.hi - x.lo) * f;
    if (T > 0)
      temps.push_back(T);
  }
  return temps;
}

// Where in a panel (0..1 across and up) a value lies.
double fraction(const FigureAxis& a, double v)
{
  // A log axis needs lo > 0. With lo 1 and hi 100, the value 10 lies at 0.5.
  if (a.log)
    return std::log(v / a.lo) / std::log(a.hi / a.lo);
  return (v - a.lo) / (a.hi - a.lo);
}

// The main panel's y axis, its title with the unit and any power of ten.
FigureAxis mainYAxis(FigureView v, double lo, double hi, bool widen)
{
  // The title reads quantity, then "/", then any power of ten from linearAxis, then the view's
  // unit.
  FigureAxis a = linearAxis(lo, hi, 5, widen);
  a.title = viewQuantity(v) + " / " + (a.title.empty() ? "" : a.title + " ") +
            viewUnit(v);
  return a;
}

std::string paramText(const ParamLine& p)
{
  std::string s = p.name + " = " + valueWithSigma(p.value, p.sigma);
  if (!p.unit.empty())
    s += " " + p.unit;
  return s;
}

} // namespace

// The raw step range/target is rounded to 1, 2, 5 or 10 times a power of ten; range must be
// positive. Range 300 with target 6 gives raw 50 and step 50. Range 0.37 with target 5 gives raw
// 0.074 and step 0.05.
double niceStep(double range, int target)
{
  const double raw = range / std::max(target, 1);
  const double e = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / e;
  const double nice = f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10;
  return nice * e;
}

// Zero, non-finite values and magnitudes in [1e-3, 1e5) get no exponent. Otherwise a largest
// magnitude of 2.5e-4 gives -4.
int axisExponent(double lo, double hi)
{
  const double m = std::max(std::fabs(lo), std::fabs(hi));
  if (!(m > 0) || !std::isfinite(m) || (m >= 1e-3 && m < 1e5))
    return 0;
  return static_cast<int>(std::floor(std::log10(m)));
}

std::string tickLabel(double value, int decimals, int exponent)
{
  const double v = value / std::pow(10.0, exponent);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(decimals, 0), v);
  std::string s = buf;
  // A label of only zeros, points and a sign, such as "-0.00", loses its sign.
  if (s.find_first_not_of("-0.") == std::string::npos)
    return s.front() == '-' ? s.substr(1) : s; // no "-0.00"
  return withMinus(s);
}

FigureAxis linearAxis(double lo,
                      double hi,
                      int target,
                      bool widen,
                      bool compact)
{
  // Reversed ends are swapped. A zero-width range grows by 10% of |lo| on each side, or by 1 at
  // zero, so 5..5 becomes 4.5..5.5.
  if (hi < lo)
    std::swap(lo, hi);
  if (!(hi > lo)) {
    const double d = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    lo -= d;
    hi += d;
  }
  FigureAxis a;
  const double step = niceStep(hi - lo, target);
  if (widen) {
    // Widening snaps the ends outward to multiples of step. The 1e-9 slack keeps an end that is
    // already a multiple in place. With step 50, 2..298 becomes 0..300.
    lo = std::floor(lo / step + 1e-9) * step;
    hi = std::ceil(hi / step - 1e-9) * step;
  }
  a.lo = lo;
  a.hi = hi;
  int exponent = axisExponent(lo, hi);
  const double largest = std::max(std::fabs(lo), std::fabs(hi));
  // compact forces a power of ten for largest below 0.1 or at least 1000, where axisExponent gives
  // none. For example, 0.05 gives exponent -2.
  if (compact && exponent == 0 && largest > 0 &&
      (largest < 0.1 || largest >= 1000))
    exponent = static_cast<int>(std::floor(std::log10(largest)));
  const double scaled = step / std::pow(10.0, exponent);
  // Decimals follow the scaled step: step 0.05 with exponent 0 gives log10 -1.3, so 2 decimals.
  const int decimals =
    std::max(0, -static_cast<int>(std::floor(std::log10(scaled) + 1e-9)));
  const double first = std::ceil(lo / step - 1e-9);
  const double last = std::floor(hi / step + 1e-9);
  for (double k = first; k <= last; ++k) {
    double v = k * step;
    // A tick that should be zero but comes out as a rounding residue is set to exactly 0.
    if (std::fabs(v) < step * 1e-6)
      v = 0;
    a.ticks.push_back({ v, tickLabel(v, decimals, exponent) });
  }
  // lead is the step's leading digit. A step starting with 2 is split in four, others in five:
  // step 20 gives minor marks every 5, step 50 every 10. Marks that fall on a major tick are
  // skipped.
  const double lead = step / std::pow(10.0, std::floor(std::log10(step)));
  const double minor = step / (std::fabs(lead - 2) < 0.5 ? 4 : 5);
  for (double k = std::ceil(lo / minor - 1e-9); k * minor <= hi + minor * 1e-9;
       ++k) {
    const double m = k * minor;
    const double r = m / step;
    if (std::fabs(r - std::round(r)) > 1e-6)
      a.minor.push_back(m);
  }
  // The title holds only the power of ten; mainYAxis and the inset append the rest.
  if (exponent != 0)
    a.title = "10" + superscript(exponent);
  return a;
}

// Both ends must be positive. Equal ends are spread by a factor of two each way, so 10..10 becomes
// 5..20.
FigureAxis logAxis(double lo, double hi, bool widen)
{
  if (hi < lo)
    std::swap(lo, hi);
  if (!(hi > lo)) {
    lo /= 2;
    hi *= 2;
  }
  FigureAxis a;
  a.log = true;
  const std::array<double, 3> marks = { 1, 2, 5 };
  // lo snaps down to the largest of 1, 2 or 5 times its decade that is not above it. hi snaps up
  // to the smallest one not below it, or to the next decade. So 3..270 becomes 2..500.
  if (widen) {
    const double eLo = std::pow(10.0, std::floor(std::log10(lo)));
    double nlo = eLo;
    for (double m : marks)
      if (m * eLo <= lo * (1 + 1e-9))
        nlo = m * eLo;
    const double eHi = std::pow(10.0, std::floor(std::log10(hi)));
    double nhi = 10 * eHi;
    for (auto it = marks.rbegin(); it != marks.rend(); ++it)
      if (*it * eHi >= hi * (1 - 1e-9))
        nhi = *it * eHi;
    lo = nlo;
    hi = nhi;
  }
  a.lo = lo;
  a.hi = hi;
  // Over more than a factor of 100 only powers of ten get labels. Otherwise 1, 2 and 5 times each
  // decade are labelled, and other multiples become minor marks.
  const bool decadesOnly = hi / lo > 100 * (1 + 1e-9);
  for (int e = static_cast<int>(std::floor(std::log10(lo))) - 1;
       std::pow(10.0, e) <= hi;
       ++e) {
    const double p = std::pow(10.0, e);
    for (int m = 1; m <= 9; ++m) {
      const double v = m * p;
      if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9))
        continue;
      const bool labelled = m == 1 || (!decadesOnly && (m == 2 || m == 5));
      if (labelled) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.10g", v);
        a.ticks.push_back({ v, buf });
      } else {
        a.minor.push_back(v);
      }
    }
  }
  return a;
}

std::string valueWithSigma(double value, std::optional<double> sigma)
{
  char buf[96];
  // Without a positive finite sigma, the value is printed alone with 6 significant digits.
  if (!sigma || !(*sigma > 0) || !std::isfinite(*sigma)) {
    std::snprintf(buf, sizeof buf, "%.6g", value);
    return withMinus(buf);
  }
  const int d = static_cast<int>(std::floor(std::log10(*sigma)));
  const double first = *sigma / std::pow(10.0, d);
  // A sigma whose leading digits are below 2.95 keeps two significant digits, otherwise one, and
  // the value is rounded at the same place. sigma 0.0123 with value 1.23456 gives "1.235 ± 0.012".
  int place = first < 2.95 ? d - 1 : d; // two digits for 1.x and 2.x
  // Rounding may carry the sigma into the next decade (0.0096 -> 0.010).
  const double unit = std::pow(10.0, place);
  const double s = std::round(*sigma / unit) * unit;
  const double v = std::round(value / unit) * unit;
  const int decimals = std::max(0, -place);
  std::snprintf(
    buf, sizeof buf, "%.*f \xC2\xB1 %.*f", decimals, v, decimals, s);
  std::string out = buf;
  // A value that rounds to zero loses its sign.
  if (out.rfind('-', 0) == 0 && std::round(value / unit) == 0)
    out.erase(0, 1);
  return withMinus(out);
}

std::string viewQuantity(FigureView v)
{
  switch (v) {
    case FigureView::Chi:
      return "\xCF\x87";
    case FigureView::InvChi:
      return "1/\xCF\x87";
    case FigureView::ChiT:
      break;
    case FigureView::Mh:
    case FigureView::MhT:
      return "M";
  }
  // ChiT breaks out of the switch, so it ends at this shared return.
  return "\xCF\x87T";
}

std::string viewUnit(FigureView v)
{
  switch (v) {
    case FigureView::Chi:
      return "cm\xC2\xB3 mol\xE2\x81\xBB\xC2\xB9";
    case FigureView::InvChi:
      return "mol cm\xE2\x81\xBB\xC2\xB3";
    case FigureView::ChiT:
      break;
    case FigureView::Mh:
    case FigureView::MhT:
      return "\xCE\xBC"
             "B"; // Bohr magnetons per formula unit
  }
  return "cm\xC2\xB3 K mol\xE2\x81\xBB\xC2\xB9";
}

std::string viewTitle(FigureView v)
{
  return viewQuantity(v) + " / " + viewUnit(v);
}

// Option1 selects chi and Option3 selects chiT. Any other state falls back to 1/chi.
FigureView selectedView(const Controls& ui)
{
  if (ui.isSelected(Ctl::Option1))
    return FigureView::Chi;
  if (ui.isSelected(Ctl::Option3))
    return FigureView::ChiT;
  return FigureView::InvChi;
}

std::vector<ParamLine> fieldParameters(const RunState& rs, const Controls& ui)
{
  std::vector<ParamLine> out;
  auto add = [&](const std::string& label,
                 Ctl value,
                 std::optional<Ctl> esd,
                 const std::string& unit,
                 bool always) {
    // A field that does not parse gives no line. When always is false, a zero value gives none
    // either.
    const auto v = parseDouble(ui.text(value));
    if (!v || (!always && *v == 0))
      return;
    ParamLine p{ label, *v, std::nullopt, unit };
    // An esd is shown only when its field is visible and holds a positive number.
    if (esd && ui.isVisible(*esd))
      if (auto s = parseDouble(ui.text(*esd)); s && *s > 0)
        p.sigma = *s;
    out.push_back(p);
  };
  add("g", Ctl::g_value, Ctl::sigmag, "", true);
  for (int k = 1; k <= MaxJ && k <= rs.nJ; ++k) {
    const JRow& row = jRow(k);
    add(ui.text(row.label), row.value, row.esd, ui.text(row.unit), true);
  }
  // Theta and alpha always appear when their boxes are ticked, otherwise only when non-zero. TIP
  // appears only when non-zero.
  add("\xCE\xB8", Ctl::theta, std::nullopt, "K", ui.isTicked(Ctl::thetacheck));
  add("\xCE\xB1", Ctl::alpha, std::nullopt, "", ui.isTicked(Ctl::alphacheck));
  add("TIP", Ctl::TIP, std::nullopt, viewUnit(FigureView::Chi), false);
  return out;
}

bool lsqIsCurrent(const Controls& ui, const LsqResult& r)
{
  // A record with no parameters is never current.
  if (r.params.empty())
    return false;
  for (const LsqParam& p : r.params) {
    if (at(p.which) >= ParamCount)
      continue; // a named parameter has no field: the record holds it
    // The fields hold the values with round-trip digits.
    const auto v = parseDouble(ui.text(valueField(p.which)));
    // A fitted value matches its field within 1e-12, relative to its size, or absolute below 1.
    if (!v ||
        std::fabs(*v - p.value) > 1e-12 * std::max(1.0, std::fabs(p.value)))
      return false;
  }
  return true;
}

std::vector<ParamLine> legendParameters(const RunState& rs,
                                        const Controls& ui,
                                        const LsqResult* lsq)
{
  std::vector<ParamLine> out = fieldParameters(rs, ui);
  const std::string alpha = "\xCE\xB1";
  auto named = [&out](const std::string& n) {
    return std::find_if(
      out.begin(), out.end(), [&n](const ParamLine& p) { return p.name == n; });
  };
  // If fieldParameters dropped alpha, it goes back in just before TIP, or at the end when TIP is
  // absent.
  if (named(alpha) == out.end())
    if (const auto v = parseDouble(ui.text(Ctl::alpha))) {
      auto tip = named("TIP");
      out.insert(tip, ParamLine{ alpha, *v, std::nullopt, "" });
    }
  // Fitted sigmas are attached only while the fields still hold that fit's values.
  if (!lsq || !lsqIsCurrent(ui, *lsq))
    return out;
  for (const LsqParam& p : lsq->params) {
    if (!(p.sigma > 0) || !std::isfinite(p.sigma))
      continue;
    std::string n;
    switch (p.which) {
      case Param::G:
        n = "g";
        break;
      case Param::Theta:
        n = "\xCE\xB8";
        break;
      case Param::Alpha:
        n = alpha;
        break;
      case Param::Tip:
        n = "TIP";
        break;
      default:
        n = at(p.which) < MaxJ
              ? ui.text(jRow(static_cast<int>(at(p.which)) + 1).label)
              : p.name;
        break;
    }
    // A fitted parameter with no matching line, such as a named one, is skipped.
    if (auto it = named(n); it != out.end())
      it->sigma = p.sigma;
  }
  return out;
}

Figure buildFigure(RunState& rs,
                   const Controls& ui,
                   const FigureOptions& options,
                   const FigureLabels& labels)
{
  Figure f;
  // An explicit view in the options overrides the window's radio buttons.
  f.view = options.view.value_or(selectedView(ui));
  const FigureView v = f.view;

  // The data in the view.
  std::vector<double> dataT, dataY;
  // The data are 1-based, capped at MaxPoints. A point is skipped when T is not finite, when the
  // view has no value, or when T is not positive on a log axis.
  for (int i = 1; i <= rs.npts && i <= MaxPoints; ++i) {
    const auto T = static_cast<double>(rs.tdat[static_cast<std::size_t>(i)]);
    const auto chi = static_cast<double>(rs.xdat[static_cast<std::size_t>(i)]);
    const double y = inView(v, T, chi);
    if (!std::isfinite(T) || std::isnan(y) || (options.logT && !(T > 0)))
      continue;
    dataT.push_back(T);
    dataY.push_back(y);
  }

  // The temperature axis: the zoom's, the data's, or the window's range.
  Range tr;
  // The temperature range comes from the zoom limits, else the data, else the window's Tmin and
  // Tmax fields.
  if (options.limits) {
    tr.add(options.limits->tLo);
    tr.add(options.limits->tHi);
  } else if (!dataT.empty()) {
    for (double T : dataT)
      tr.add(T);
  } else {
    tr.add(parseDouble(ui.text(Ctl::Tmin)).value_or(NaN));
    tr.add(parseDouble(ui.text(Ctl::Tmax)).value_or(NaN));
  }
  // On a log axis a non-positive lower end becomes hi/100, so 0..300 becomes 3..300. With no
  // positive hi, NaN empties the range.
  if (options.logT && !(tr.lo > 0))
    tr.lo = tr.hi > 0 ? tr.hi / 100 : NaN;
  // The fallback range is 0..300 K, or 1..300 K on a log axis.
  if (tr.empty() || (options.logT && !(tr.lo > 0))) {
    tr = Range();
    tr.add(options.logT ? 1 : 0);
    tr.add(300);
  }
  // Zoom limits are kept exactly; only an automatic range is snapped to ticks.
  const bool widen = !options.limits;
  f.main.x = options.logT ? logAxis(tr.lo, tr.hi, widen)
                          : linearAxis(tr.lo, tr.hi, 6, widen);
  f.main.x.title = "T / K";
  f.main.dataX = dataT;
  f.main.dataY = dataY;

  // The model at the curve's and the data's temperatures.
  std::vector<double> curveT = lineTemperatures(f.main.x, options.curvePoints);
  std::vector<double> curveChi, dataChi;
  const bool model = rs.modelGeneration > 0;
  if (model) {
    // Curve and data temperatures are evaluated in one call, then split at curveT.size().
    std::vector<double> all = curveT;
    all.insert(all.end(), dataT.begin(), dataT.end());
    try {
      std::vector<double> chi = evaluateModel(rs, ui, all);
      curveChi.assign(chi.begin(),
                      chi.begin() + static_cast<long>(curveT.size()));
      dataChi.assign(chi.begin() + static_cast<long>(curveT.size()), chi.end());
      if (std::none_of(
            chi.begin(), chi.end(), [](double c) { return std::isfinite(c); }))
        f.note = "the model gives no value at these temperatures";
    } catch (const Failure& e) {
      f.note = std::string("no model curve: ") + e.what();
    }
  }
  for (std::size_t i = 0; i < curveChi.size(); ++i) {
    f.main.curveX.push_back(curveT[i]);
    f.main.curveY.push_back(inView(v, curveT[i], curveChi[i]));
  }
  // A band needs the option set, a fit record, a model curve, and fields that still match the
  // record.
  if (options.band && labels.lsq && !curveChi.empty() &&
      lsqIsCurrent(ui, *labels.lsq))
    addBand(rs, ui, *labels.lsq, v, f);

  // The y axis: fitted to the data (or, without data, to the curve).
  Range yr;
  // The y range comes from the zoom limits, else the data, else the curve, else 0..1.
  if (options.limits) {
    yr.add(options.limits->yLo);
    yr.add(options.limits->yHi);
  } else {
    for (double y : dataY)
      yr.add(y);
    if (yr.empty())
      for (double y : f.main.curveY)
        yr.add(y);
    if (yr.empty()) {
      yr.add(0);
      yr.add(1);
    }
  }
  // makeHeadroom checks this flag, so zoomed figures keep their limits.
  f.autoscaled = widen;
  f.main.y = mainYAxis(v, yr.lo, yr.hi, widen);

  // Residuals: observed minus model at the data temperatures.
  if (options.residuals && !dataChi.empty()) {
    FigurePanel r;
    r.x = f.main.x;
    r.zeroLine = true;
    Range rr;
    rr.add(0);
    for (std::size_t i = 0; i < dataT.size(); ++i) {
      const double calc = inView(v, dataT[i], dataChi[i]);
      if (std::isnan(calc))
        continue;
      r.dataX.push_back(dataT[i]);
      r.dataY.push_back(dataY[i] - calc);
      rr.add(dataY[i] - calc);
    }
    if (!r.dataX.empty()) {
      const double m = std::max(std::fabs(rr.lo), std::fabs(rr.hi));
      r.y = linearAxis(m > 0 ? -m : -1, m > 0 ? m : 1, 2, true);
      r.y.title = "\xCE\x94" +
                  (v == FigureView::InvChi ? "(" + viewQuantity(v) + ")"
                                           : viewQuantity(v)) +
                  (r.y.title.empty() ? "" : " / " + r.y.title);
      f.residual = r;
    }
  }

  // The inset: chi in the chiT and 1/chi views, chiT in the chi view, over
  // the data's whole range.
  if (options.inset && !dataT.empty()) {
    // The inset shows chiT when the main view is chi, and chi otherwise.
    const FigureView iv =
      v == FigureView::Chi ? FigureView::ChiT : FigureView::Chi;
    FigurePanel in;
    Range ti, yi;
    for (std::size_t i = 0; i < dataT.size(); ++i) {
      const double T = dataT[i];
      // Back from the view to chi, then into the inset's view.
      const double chi = v == FigureView::Chi      ? dataY[i]
                         : v == FigureView::InvChi ? 1 / dataY[i]
                                                   : dataY[i] / T;
      const double y = inView(iv, T, chi);
      if (std::isnan(y))
        continue;
      in.dataX.push_back(T);
      in.dataY.push_back(y);
      ti.add(T);
      yi.add(y);
    }
    if (!in.dataX.empty()) {
      in.x = linearAxis(ti.lo, ti.hi, 3, true);
      // compact makes the small inset show a power of ten instead of long labels.
      in.y = linearAxis(yi.lo, yi.hi, 3, true, true);
      in.x.title = "T / K";
      in.y.title =
        viewQuantity(iv) + (in.y.title.empty() ? "" : " / " + in.y.title);
      if (model) {
        // Only over the data: an inset is too small for the model's
        // behaviour beyond them.
        FigureAxis span = in.x;
        span.lo = ti.lo;
        span.hi = ti.hi;
        std::vector<double> temps = lineTemperatures(span, options.curvePoints);
        try {
          std::vector<double> chi = evaluateModel(rs, ui, temps);
          for (std::size_t i = 0; i < temps.size(); ++i) {
            in.curveX.push_back(temps[i]);
            in.curveY.push_back(inView(iv, temps[i], chi[i]));
          }
        } catch (const Failure&) {
          // the main panel's note already says why
        }
      }
      f.inset = in;
    }
  }

  // The legend.
  if (!dataT.empty()) {
    f.dataLabel = labels.data;
    if (f.dataLabel.empty())
      f.dataLabel = ui.text(Ctl::comments);
    if (f.dataLabel.empty())
      f.dataLabel = "data";
  }
  // The model gets a legend entry only when some curve value is finite. Its lines come from the
  // fit result when one is given, otherwise from the fields.
  if (std::any_of(f.main.curveY.begin(), f.main.curveY.end(), [](double y) {
        return std::isfinite(y);
      })) {
    f.curveLabel = labels.model.empty() ? "model" : labels.model;
    const std::vector<ParamLine> params =
      labels.fitResult ? *labels.fitResult : fieldParameters(rs, ui);
    for (const ParamLine& p : params)
      f.paramLines.push_back(paramText(p));
  }
  return f;
}

double cornerCrowd(const FigurePanel& p, Corner c, double wFrac, double hFrac)
{
  const bool left = c == Corner::TopLeft || c == Corner::BottomLeft;
  const bool top = c == Corner::TopLeft || c == Corner::TopRight;
  double crowd = 0;
  // Points outside the panel or not finite are ignored. Each data point weighs 4 and each curve
  // point 1, so markers count more than the line.
  auto count = [&](double x, double y, double weight) {
    if (!std::isfinite(x) || !std::isfinite(y) || (p.x.log && !(x > 0)))
      return;
    const double fx = fraction(p.x, x);
    const double fy = fraction(p.y, y);
    const bool inX = left ? fx <= wFrac : fx >= 1 - wFrac;
    const bool inY = top ? fy >= 1 - hFrac : fy <= hFrac;
    if (inX && inY && fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)
      crowd += weight;
  };
  for (std::size_t i = 0; i < p.dataX.size() && i < p.dataY.size(); ++i)
    count(p.dataX[i], p.dataY[i], 4);
  for (std::size_t i = 0; i < p.curveX.size() && i < p.curveY.size(); ++i)
    count(p.curveX[i], p.curveY[i], 1);
  return crowd;
}

Corner emptiestCorner(const FigurePanel& p,
                      double wFrac,
                      double hFrac,
                      std::optional<Corner> except)
{
  // The strict less-than keeps the earlier corner in this list on a tie. An empty panel therefore
  // gets TopRight, or TopLeft when TopRight is excluded.
  const std::array<Corner, 4> order = {
    Corner::TopRight, Corner::TopLeft, Corner::BottomRight, Corner::BottomLeft
  };
  std::optional<Corner> best;
  double least = 0;
  for (Corner c : order) {
    if (c == except)
      continue;
    const double crowd = cornerCrowd(p, c, wFrac, hFrac);
    if (!best || crowd < least) {
      best = c;
      least = crowd;
    }
  }
  return *best;
}

// Raises the top of an autoscaled y axis so that the highest data value, or curve value without
// data, sits at (1 - topFraction) of the height, with topFraction at most 0.5. With lo 0, top
// value 8 and topFraction 0.2, hi becomes 10. The axis only ever grows.
void makeHeadroom(Figure& f, double topFraction)
{
  if (!f.autoscaled || !(topFraction > 0))
    return;
  topFraction = std::min(topFraction, 0.5);
  Range yr;
  for (double y : f.main.dataY)
    yr.add(y);
  if (yr.empty())
    for (double y : f.main.curveY)
      yr.add(y);
  if (yr.empty())
    return;
  const double lo = f.main.y.lo;
  if (!(yr.hi > lo))
    return;
  const double hi = lo + (yr.hi - lo) / (1 - topFraction);
  if (hi > f.main.y.hi)
    f.main.y = mainYAxis(f.view, lo, hi, true);
}

} // namespace kovira
