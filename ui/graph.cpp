/*
 * Draws the original fixed-frame graph on the control surface, with the plot area held at 0..300
 * in both directions. drawaxes draws the frame and writes axis labels from the Tmin, Tmax, ymin
 * and ymax fields. A view command (chooseView) autoscales ymin/ymax from the data, redraws the
 * axes and plots. plot maps each point into the 0..300 box and draws a marker. The point arrays
 * are read at indices 1..npts.
 */
#include "graph.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"

#include <cmath>

namespace kovira {

namespace {

// X0..X6 cover six intervals. X0 and X6 copy the Tmin/Tmax text, and only X1..X5 are computed.
// Y0..Y9 are used the same way over ten intervals.
constexpr Ctl XLabels[] = { Ctl::X0, Ctl::X1, Ctl::X2, Ctl::X3,
                            Ctl::X4, Ctl::X5, Ctl::X6 };
constexpr Ctl YLabels[] = { Ctl::Y0, Ctl::Y1, Ctl::Y2, Ctl::Y3, Ctl::Y4,
                            Ctl::Y5, Ctl::Y6, Ctl::Y7, Ctl::Y8, Ctl::Y9 };

// Reads a field through strictdouble, passing the control's name along with its text.
double field(Controls& ui, Ctl c)
{
  return strictdouble(ui.text(c), name(c));
}

void drawFrame(Surface& s)
{
  s.clear();
  // The margins left (-40) and below (-50) the 300x300 box leave room outside the plot.
  s.setScale(-40, 320, 320, -50);
  s.box(0, 0, 300, 300);
  // Vertical grid lines fall every 25 (12 intervals) and horizontal ones every 30 (10 intervals),
  // each drawn as dots 5 apart.
  for (int x = 0; x <= 300; x += 25)
    for (int y = 0; y <= 300; y += 5)
      s.dot(x, y);
  for (int y = 0; y <= 300; y += 30)
    for (int x = 0; x <= 300; x += 5)
      s.dot(x, y);
  // Major ticks match the grid; the minor ticks every 5 across and every 6 up are shorter. Both
  // are drawn inward from opposite sides.
  for (int x = 0; x <= 300; x += 25) {
    s.line(x, 0, x, 5);
    s.line(x, 300, x, 295);
  }
  for (int y = 0; y <= 300; y += 30) {
    s.line(0, y, 4, y);
    s.line(300, y, 296, y);
  }
  for (int x = 0; x <= 300; x += 5) {
    s.line(x, 0, x, 3);
    s.line(x, 300, x, 297);
  }
  for (int y = 0; y <= 300; y += 6) {
    s.line(0, y, 2, y);
    s.line(300, y, 298, y);
  }
}

enum class View
{
  Chi,
  InvChi,
  ChiT
};

struct ViewInfo
{
  const char* title;
  const char* yminStart;
  Rgb colour;
};

// ChiT breaks out to the final return, so every path returns a value. yminStart is the high
// starting ymin that chooseView lowers towards the smallest value.
ViewInfo viewInfo(View v)
{
  switch (v) {
    case View::Chi:
      return { "X (emu/Oe/mol)", "100", ChiColour };
    case View::InvChi:
      return { "1/X (Oe.mol/emu)", "100", InvChiColour };
    case View::ChiT:
      break;
  }
  return { "XT (emuK/Oe/mol)", "10000", ChiTColour };
}

// The marker: a disc of radius 3 (x units) in the view's colour, outlined
// in the foreground colour.
void marker(Surface& s, double x, double y, Rgb colour)
{
  // Fills the disc with concentric circles shrinking by 0.1, stopping once r goes negative, then
  // outlines it with the default colour.
  for (double r = 3; !(r < 0); r -= 0.1)
    s.circle(x, y, r, colour);
  s.circle(x, y, 3, std::nullopt);
}

void plot(RunState& rs, Controls& ui, View view)
{
  // With no data, only the χ view still redraws the axes and reports the range.
  if (view != View::Chi && rs.npts == 0)
    return;
  drawaxes(ui);
  double ymin = field(ui, Ctl::ymin);
  double ymax = field(ui, Ctl::ymax);
  ui.setText(Ctl::remark, signtext(ymin) + "," + signtext(ymax));
  if (rs.npts == 0)
    return;
  double tmin = field(ui, Ctl::Tmin);
  double tmax = field(ui, Ctl::Tmax);
  // The 1/X view passes over points with chi 0: with none left to draw, an
  // empty range divides nothing.
  bool anyToDraw = view != View::InvChi;
  // Only 1/X needs this scan: it stops at the first nonzero χ.
  for (int i = 1; i <= rs.npts && !anyToDraw; ++i)
    anyToDraw = rs.xdat[static_cast<std::size_t>(i)] != 0;
  if (!anyToDraw)
    return;
  // The range checks come after the scan, so a 1/X plot with nothing to draw never throws.
  if (tmax == tmin)
    throw Failure("Tmin and Tmax are equal (" + ui.text(Ctl::Tmin) +
                  "): the temperature axis has no width");
  if (ymax == ymin)
    throw Failure("Ymin and Ymax are equal (" + ui.text(Ctl::ymin) +
                  "): the y axis has no height");
  Surface& s = ui.surface();
  const Rgb colour = viewInfo(view).colour;
  for (int i = 1; i <= rs.npts; ++i) {
    const auto t = static_cast<double>(rs.tdat[static_cast<std::size_t>(i)]);
    const auto chi = static_cast<double>(rs.xdat[static_cast<std::size_t>(i)]);
    double v = chi;
    if (view == View::InvChi) {
      if (chi == 0)
        continue;
      v = 1 / chi;
    } else if (view == View::ChiT) {
      v = chi * t;
    }
    // With Tmin 0, Tmax 300 and t = 150, x = 150. With ymin 0, ymax 0.01 and v = 0.005, y = 150.
    double x = 300 * (t - tmin) / (tmax - tmin);
    double y = 300 * (v - ymin) / (ymax - ymin);
    // Each χT point overwrites remark, so the last point's coordinates remain.
    if (view == View::ChiT)
      ui.setText(Ctl::remark,
                 "plot_ChiT: chit_plot=" + signtext(y) +
                   "T_plot=" + signtext(x));
    marker(s, x, y, colour);
  }
}

void chooseView(RunState& rs, Controls& ui, View view)
{
  const ViewInfo vi = viewInfo(view);
  ui.setText(Ctl::yaxis, vi.title);
  // Setting ymax to 0 below ymin means the loop widens both ends. The extremes are kept as field
  // text and reread with strictsingle.
  ui.setText(Ctl::ymin, vi.yminStart);
  ui.setText(Ctl::ymax, "0");
  for (int i = 1; i <= rs.npts; ++i) {
    const float t = rs.tdat[static_cast<std::size_t>(i)];
    const float chi = rs.xdat[static_cast<std::size_t>(i)];
    float v = chi;
    if (view == View::InvChi) {
      if (chi == 0)
        continue;
      v = 1 / chi;
    } else if (view == View::ChiT) {
      v = chi * t;
    }
    if (v > strictsingle(ui.text(Ctl::ymax), "ymax"))
      ui.setText(Ctl::ymax, numtext(v));
    if (v < strictsingle(ui.text(Ctl::ymin), "ymin"))
      ui.setText(Ctl::ymin, numtext(v));
  }
  // If ymax stayed below ymin (for example no points: 0 < 100), fall back to 0..100. Otherwise
  // widen by 10%: 0.002..0.01 becomes 0.0018..0.011.
  if (leadnum(ui.text(Ctl::ymax)) < leadnum(ui.text(Ctl::ymin))) {
    ui.setText(Ctl::ymin, "0");
    ui.setText(Ctl::ymax, "100");
  } else {
    ui.setText(Ctl::ymin, numtext(field(ui, Ctl::ymin) * 0.9));
    ui.setText(Ctl::ymax, numtext(field(ui, Ctl::ymax) * 1.1));
  }
  drawaxes(ui);
  if (rs.npts > 0)
    plot(rs, ui, view);
}

} // namespace

void drawaxes(Controls& ui)
{
  drawFrame(ui.surface());
  ui.setText(Ctl::X0, ui.text(Ctl::Tmin));
  ui.setText(Ctl::X6, ui.text(Ctl::Tmax));
  const double tmin = field(ui, Ctl::Tmin);
  const double tmax = field(ui, Ctl::Tmax);
  // Tmin 0 and Tmax 300 give sx = 50, so X1..X5 read 50..250, each floored to one decimal.
  const double sx = (tmax - tmin) / 6;
  for (int k = 1; k <= 5; ++k)
    ui.setText(XLabels[k], numtext(floordec(tmin + k * sx, 1)));
  // The rounded ymin/ymax are written back and reread, so the Y labels use them. A range of
  // 0..0.01 gives Y1..Y9 = 0.001..0.009.
  ui.setText(Ctl::ymin, numtext(floordec(field(ui, Ctl::ymin), 4)));
  ui.setText(Ctl::ymax, numtext(floordec(field(ui, Ctl::ymax), 4)));
  ui.setText(Ctl::Y0, ui.text(Ctl::ymin));
  const double ymin = field(ui, Ctl::ymin);
  const double ymax = field(ui, Ctl::ymax);
  const double sy = (ymax - ymin) / 10;
  for (int k = 1; k <= 9; ++k)
    ui.setText(YLabels[k], numtext(ymin + k * sy));
}

void viewchi(RunState& rs, Controls& ui)
{
  chooseView(rs, ui, View::Chi);
}

void viewinvchi(RunState& rs, Controls& ui)
{
  chooseView(rs, ui, View::InvChi);
}

void viewchit(RunState& rs, Controls& ui)
{
  chooseView(rs, ui, View::ChiT);
}

void plotchi(RunState& rs, Controls& ui)
{
  plot(rs, ui, View::Chi);
}

void plotinvchi(RunState& rs, Controls& ui)
{
  plot(rs, ui, View::InvChi);
}

void plotchit(RunState& rs, Controls& ui)
{
  plot(rs, ui, View::ChiT);
}

} // namespace kovira
