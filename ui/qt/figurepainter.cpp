#include "figurepainter.h"

#include "base/failure.h"
#include "io/resultsfile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace kovira {

namespace {

// Sizes in points: print sizes for a figure one column wide.
constexpr int TickFontPt = 9;
constexpr int TitleFontPt = 10;
constexpr int SmallFontPt = 7;
constexpr int LegendFontPt = 8;
constexpr int MinLegendFontPt = 6;
// The most of the main panel's height arranging frees above the points.
constexpr double MaxHeadroom = 0.25;
constexpr double MajorTick = 4;
constexpr double MinorTick = 2;
constexpr double MarkerRadius = 2.2;
constexpr double Gap = 3;

QFont figureFont(int pt)
{
  // A pixel size, not a point size: the painter's unit is the point, so the
  // text is the same size on every device.
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pt);
  return f;
}

QString qs(const std::string& s)
{
  return QString::fromStdString(s);
}

double fraction(const FigureAxis& a, double v)
{
  if (a.log)
    return std::log(v / a.lo) / std::log(a.hi / a.lo);
  return (v - a.lo) / (a.hi - a.lo);
}

double fromFraction(const FigureAxis& a, double f)
{
  if (a.log)
    return a.lo * std::pow(a.hi / a.lo, f);
  return a.lo + f * (a.hi - a.lo);
}

double widestLabel(const FigureAxis& a, const QFont& font)
{
  QFontMetricsF fm(font);
  double w = 0;
  for (const Tick& t : a.ticks)
    w = std::max(w, fm.horizontalAdvance(qs(t.label)));
  return w;
}

QRectF cornerRect(const QRectF& area, Corner c, QSizeF size, double pad)
{
  const bool left = c == Corner::TopLeft || c == Corner::BottomLeft;
  const bool top = c == Corner::TopLeft || c == Corner::TopRight;
  const double x = left ? area.left() + pad : area.right() - pad - size.width();
  const double y = top ? area.top() + pad : area.bottom() - pad - size.height();
  return QRectF(QPointF(x, y), size);
}

QFont legendFont(const Figure& f)
{
  return figureFont(f.legendFontPt > 0 ? f.legendFontPt : LegendFontPt);
}

// `text` in lines no wider than `width`, broken at blanks; a word wider
// than the line stands alone on its line.
QStringList wrapText(const QString& text, const QFontMetricsF& fm, double width)
{
  QStringList lines;
  QString line;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + ' ' + word;
    if (!line.isEmpty() && fm.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty() || lines.isEmpty())
    lines << line;
  return lines;
}

constexpr double LegendSample = 14;

enum class EntryKind
{
  Data,
  Curve,
  Param,
  Note
};

struct LegendEntry
{
  EntryKind kind;
  QStringList lines;
  int set = 0; // a data entry's marker set
};

// The legend's entries wrapped for a box at most `maxWidth` wide inside its
// padding; `width` gets the widest line's need.
std::vector<LegendEntry> legendEntries(const Figure& f,
                                       double maxWidth,
                                       double& width)
{
  QFontMetricsF fm(legendFont(f));
  std::vector<std::pair<EntryKind, std::string>> texts;
  // Several marker sets: the data's name as a heading, then one entry each.
  if (!f.setLabels.empty() && !f.dataLabel.empty())
    texts.push_back({ EntryKind::Note, f.dataLabel });
  for (const std::string& label : f.setLabels)
    texts.push_back({ EntryKind::Data, label });
  if (f.setLabels.empty() && !f.dataLabel.empty())
    texts.push_back({ EntryKind::Data, f.dataLabel });
  if (!f.curveLabel.empty())
    texts.push_back({ EntryKind::Curve, f.curveLabel });
  for (const std::string& p : f.paramLines)
    if (!p.empty())
      texts.push_back({ EntryKind::Param, p });
  if (!f.note.empty())
    texts.push_back({ EntryKind::Note, f.note });
  std::vector<LegendEntry> out;
  width = 0;
  int set = 0;
  for (const auto& [kind, text] : texts) {
    const double indent = kind == EntryKind::Note ? 0 : LegendSample + Gap;
    QStringList lines = wrapText(qs(text), fm, maxWidth - indent);
    for (const QString& l : lines)
      width = std::max(width, indent + fm.horizontalAdvance(l));
    out.push_back({ kind, lines, kind == EntryKind::Data ? set++ : 0 });
  }
  width = std::min(width, maxWidth);
  return out;
}

double legendMaxWidth(const QRectF& main)
{
  return std::max(40.0, main.width() * 0.6 - 2 * Gap);
}

QSizeF legendSize(const Figure& f, const QRectF& main)
{
  QFontMetricsF fm(legendFont(f));
  double w = 0;
  int lines = 0;
  for (const LegendEntry& e : legendEntries(f, legendMaxWidth(main), w))
    lines += static_cast<int>(e.lines.size());
  if (lines == 0)
    return {};
  return { w + 2 * Gap, lines * fm.lineSpacing() + 2 * Gap };
}

// The inset's frame inside its corner box, leaving room for its labels.
QRectF insetArea(const Figure& f, const QRectF& box)
{
  const QFont small = figureFont(SmallFontPt);
  QFontMetricsF fm(small);
  const double left = widestLabel(f.inset->y, small) + Gap + fm.height() + 2;
  const double bottom = fm.height() + Gap + fm.height() + 2;
  return box.adjusted(left, Gap, -Gap, -bottom);
}

// The part of segment a-b inside r (Liang and Barsky's parametric
// clipping); false when none is. Done here rather than by the painter's
// clip, which not every paint engine (SVG) keeps.
bool clipSegment(const QRectF& r, QPointF& a, QPointF& b)
{
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = { -dx, dx, -dy, dy };
  const double q[4] = {
    a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()
  };
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0)
        return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1)
      return false;
  }
  const QPointF start = a;
  a = start + t0 * QPointF(dx, dy);
  b = start + t1 * QPointF(dx, dy);
  return true;
}

void drawPolyline(QPainter& p,
                  const FigurePanel& panel,
                  const QRectF& area,
                  const std::vector<double>& xs,
                  const std::vector<double>& ys)
{
  QPainterPath path;
  std::optional<QPointF> last;
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]) ||
        (panel.x.log && !(xs[i] > 0))) {
      last.reset();
      continue;
    }
    const QPointF q = figurePoint(panel, area, xs[i], ys[i]);
    if (!std::isfinite(q.x()) || !std::isfinite(q.y())) {
      last.reset();
      continue;
    }
    if (last) {
      QPointF a = *last, b = q;
      if (clipSegment(area, a, b)) {
        if (path.elementCount() == 0 || path.currentPosition() != a)
          path.moveTo(a);
        path.lineTo(b);
      }
    }
    last = q;
  }
  p.drawPath(path);
}

// One open marker; sets after the first cycle through a square, an
// upward and a downward triangle, a diamond and a cross.
void drawMarker(QPainter& p, QPointF q, double r, int set)
{
  switch (set % 6) {
    case 0:
      p.drawEllipse(q, r, r);
      return;
    case 1:
      p.drawRect(QRectF(q.x() - r, q.y() - r, 2 * r, 2 * r));
      return;
    case 2:
      p.drawPolygon(QPolygonF({ QPointF(q.x(), q.y() - 1.2 * r),
                                QPointF(q.x() + 1.1 * r, q.y() + 0.8 * r),
                                QPointF(q.x() - 1.1 * r, q.y() + 0.8 * r) }));
      return;
    case 3:
      p.drawPolygon(QPolygonF({ QPointF(q.x(), q.y() + 1.2 * r),
                                QPointF(q.x() + 1.1 * r, q.y() - 0.8 * r),
                                QPointF(q.x() - 1.1 * r, q.y() - 0.8 * r) }));
      return;
    case 4:
      p.drawPolygon(QPolygonF({ QPointF(q.x(), q.y() - 1.3 * r),
                                QPointF(q.x() + 1.3 * r, q.y()),
                                QPointF(q.x(), q.y() + 1.3 * r),
                                QPointF(q.x() - 1.3 * r, q.y()) }));
      return;
    default:
      p.drawLine(q + QPointF(-r, -r), q + QPointF(r, r));
      p.drawLine(q + QPointF(-r, r), q + QPointF(r, -r));
      return;
  }
}

// The area between two edges over xs, one polygon per unbroken stretch
// (a NaN or a point off a log axis breaks it), filled with the painter's
// brush; clipped by the caller.
void fillBand(QPainter& p,
              const FigurePanel& panel,
              const QRectF& area,
              const std::vector<double>& xs,
              const std::vector<double>& lo,
              const std::vector<double>& hi)
{
  const std::size_t n = std::min({ xs.size(), lo.size(), hi.size() });
  std::size_t i = 0;
  while (i < n) {
    QPolygonF upper, lower;
    for (; i < n; ++i) {
      if (!std::isfinite(xs[i]) || !std::isfinite(lo[i]) ||
          !std::isfinite(hi[i]) || (panel.x.log && !(xs[i] > 0)))
        break;
      const QPointF a = figurePoint(panel, area, xs[i], hi[i]);
      const QPointF b = figurePoint(panel, area, xs[i], lo[i]);
      if (!std::isfinite(a.y()) || !std::isfinite(b.y()))
        break;
      upper << a;
      lower.prepend(b);
    }
    ++i;
    if (upper.size() >= 2)
      p.drawPolygon(upper + lower);
  }
}

void drawMarkers(QPainter& p,
                 const FigurePanel& panel,
                 const QRectF& area,
                 double radius)
{
  for (std::size_t i = 0; i < panel.dataX.size(); ++i) {
    const QPointF q = figurePoint(panel, area, panel.dataX[i], panel.dataY[i]);
    if (!area.contains(q))
      continue; // the paint engine's clip may not hold (SVG)
    drawMarker(p, q, radius, i < panel.dataSet.size() ? panel.dataSet[i] : 0);
  }
}

// Frame, ticks inward on all four sides, tick labels left and below; a y
// label whose top would stand above `labelsBelow` is left out.
void drawPanel(QPainter& p,
               const FigurePanel& panel,
               const QRectF& area,
               const QFont& tickFont,
               bool xLabels,
               double scale,
               double labelsBelow = -1e300)
{
  p.save();
  p.setClipRect(area);
  if (panel.zeroLine) {
    p.setPen(QPen(QColor(128, 128, 128), 0.6, Qt::DashLine));
    const double y = figurePoint(panel, area, panel.x.lo, 0).y();
    p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  if (!panel.band95Lo.empty()) {
    // The 95 % band paler under the 68 % one, both under the curve.
    QColor c = FigureCurveColour;
    p.setPen(Qt::NoPen);
    c.setAlphaF(0.15f);
    p.setBrush(c);
    fillBand(p, panel, area, panel.curveX, panel.band95Lo, panel.band95Hi);
    c.setAlphaF(0.3f);
    p.setBrush(c);
    fillBand(p, panel, area, panel.curveX, panel.band68Lo, panel.band68Hi);
  }
  p.setPen(QPen(FigureCurveColour, 1.2 * scale));
  p.setBrush(Qt::NoBrush);
  drawPolyline(p, panel, area, panel.curveX, panel.curveY);
  p.setPen(QPen(FigureDataColour, 0.9 * scale));
  drawMarkers(p, panel, area, MarkerRadius * scale);
  p.restore();

  p.save();
  p.setPen(QPen(Qt::black, 0.8));
  p.setBrush(Qt::NoBrush);
  p.drawRect(area);
  p.setFont(tickFont);
  QFontMetricsF fm(tickFont);
  auto xAt = [&](double v) {
    return area.left() + fraction(panel.x, v) * area.width();
  };
  auto yAt = [&](double v) {
    return area.bottom() - fraction(panel.y, v) * area.height();
  };
  auto xTick = [&](double v, double len) {
    const double x = xAt(v);
    p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() - len));
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.top() + len));
  };
  auto yTick = [&](double v, double len) {
    const double y = yAt(v);
    p.drawLine(QPointF(area.left(), y), QPointF(area.left() + len, y));
    p.drawLine(QPointF(area.right(), y), QPointF(area.right() - len, y));
  };
  const double major = MajorTick * scale, minor = MinorTick * scale;
  for (double v : panel.x.minor)
    xTick(v, minor);
  for (double v : panel.y.minor)
    yTick(v, minor);
  // A label that would touch the one before it is left out (a narrow
  // inset): every other one then stands.
  double lastRight = -1e300;
  for (const Tick& t : panel.x.ticks) {
    xTick(t.value, major);
    if (!xLabels)
      continue;
    const QString s = qs(t.label);
    const double w = fm.horizontalAdvance(s);
    const double x = xAt(t.value) - w / 2;
    if (x < lastRight + fm.averageCharWidth())
      continue;
    p.drawText(QPointF(x, area.bottom() + Gap + fm.ascent()), s);
    lastRight = x + w;
  }
  // The residual panel's labels keep below the main panel's lowest one.
  double lastTop = 1e300;
  for (const Tick& t : panel.y.ticks) {
    yTick(t.value, major);
    const QString s = qs(t.label);
    const double w = fm.horizontalAdvance(s);
    const double base = yAt(t.value) + (fm.ascent() - fm.descent()) / 2;
    if (base > lastTop - 0.2 * fm.height() || base - fm.ascent() < labelsBelow)
      continue;
    p.drawText(QPointF(area.left() - Gap - w, base), s);
    lastTop = base - fm.ascent();
  }
  p.restore();
}

// A y title turned upright, centred on the panel's height, its baseline
// `x` from the left.
void drawYTitle(QPainter& p, const QString& s, const QRectF& area, double x)
{
  QFontMetricsF fm(p.font());
  p.save();
  p.translate(x, area.center().y() + fm.horizontalAdvance(s) / 2);
  p.rotate(-90);
  p.drawText(QPointF(0, 0), s);
  p.restore();
}

void drawLegend(QPainter& p,
                const Figure& f,
                const QRectF& box,
                const QRectF& main)
{
  if (box.isEmpty())
    return;
  p.save();
  p.setPen(QPen(QColor(160, 160, 160), 0.5));
  p.setBrush(Qt::white);
  p.drawRect(box);
  const QFont font = legendFont(f);
  p.setFont(font);
  QFontMetricsF fm(font);
  double width = 0;
  const std::vector<LegendEntry> entries =
    legendEntries(f, legendMaxWidth(main), width);
  const double sampleLeft = box.left() + Gap;
  double y = box.top() + Gap;
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const LegendEntry& e : entries) {
    const double mid = y + fm.height() / 2;
    if (e.kind == EntryKind::Data) {
      p.setPen(QPen(FigureDataColour, 0.9));
      p.setBrush(Qt::NoBrush);
      drawMarker(
        p, QPointF(sampleLeft + LegendSample / 2, mid), MarkerRadius, e.set);
    } else if (e.kind == EntryKind::Curve) {
      p.setPen(QPen(FigureCurveColour, 1.2));
      p.drawLine(QPointF(sampleLeft, mid),
                 QPointF(sampleLeft + LegendSample, mid));
    }
    const bool note = e.kind == EntryKind::Note;
    p.setPen(note ? QColor(120, 120, 120) : QColor(Qt::black));
    const double left = note ? sampleLeft : sampleLeft + LegendSample + Gap;
    for (const QString& line : e.lines) {
      p.drawText(QPointF(left, y + fm.ascent()), line);
      y += fm.lineSpacing();
    }
  }
  p.restore();
}

} // namespace

QPointF figurePoint(const FigurePanel& p,
                    const QRectF& area,
                    double x,
                    double y)
{
  return { area.left() + fraction(p.x, x) * area.width(),
           area.bottom() - fraction(p.y, y) * area.height() };
}

QPointF figureValue(const FigurePanel& p, const QRectF& area, QPointF at)
{
  return { fromFraction(p.x, (at.x() - area.left()) / area.width()),
           fromFraction(p.y, (area.bottom() - at.y()) / area.height()) };
}

FigureLayout layoutFigure(const Figure& f, QSizeF size)
{
  FigureLayout l;
  const QFont tick = figureFont(TickFontPt);
  const QFont title = figureFont(TitleFontPt);
  QFontMetricsF tm(tick), ttm(title);
  double labels = widestLabel(f.main.y, tick);
  if (f.residual)
    labels = std::max(labels, widestLabel(f.residual->y, tick));
  const double left = Gap + ttm.height() + Gap + labels + Gap;
  const double bottom = Gap + tm.height() + Gap + ttm.height() + Gap;
  // Half the last x label may stand beyond the frame.
  const double right =
    f.main.x.ticks.empty()
      ? 8
      : std::max(8.0,
                 tm.horizontalAdvance(qs(f.main.x.ticks.back().label)) / 2 + 2);
  const double top = 8;
  const QRectF plot(left,
                    top,
                    std::max(10.0, size.width() - left - right),
                    std::max(10.0, size.height() - top - bottom));
  if (f.residual) {
    const double rh = plot.height() * 0.26;
    l.main =
      QRectF(plot.left(), plot.top(), plot.width(), plot.height() - rh - Gap);
    l.residual = QRectF(plot.left(), plot.bottom() - rh, plot.width(), rh);
  } else {
    l.main = plot;
  }
  const double titleW = ttm.horizontalAdvance(qs(f.main.x.title));
  l.xTitle = QRectF(plot.center().x() - titleW / 2,
                    plot.bottom() + Gap + tm.height() + Gap,
                    titleW,
                    ttm.height());
  const double yTitleW = ttm.horizontalAdvance(qs(f.main.y.title));
  l.yTitle =
    QRectF(Gap, l.main.center().y() - yTitleW / 2, ttm.height(), yTitleW);
  // The inset where it hides the fewest points, the legend in the next
  // emptiest corner; a legend that would overlap the inset stands beside it
  // on the same side, further from the edge.
  constexpr double Pad = 5;
  auto fractions = [&](QSizeF s) {
    return std::pair((s.width() + Pad) / l.main.width(),
                     (s.height() + Pad) / l.main.height());
  };
  std::optional<Corner> taken;
  if (f.inset) {
    const QSizeF is(l.main.width() * 0.45, l.main.height() * 0.45);
    const auto [fw, fh] = fractions(is);
    taken = emptiestCorner(f.main, fw, fh);
    l.insetBox = cornerRect(l.main, *taken, is, Pad);
    l.inset = insetArea(f, l.insetBox);
  }
  const QSizeF ls = legendSize(f, l.main);
  if (!ls.isEmpty()) {
    const auto [fw, fh] = fractions(ls);
    const Corner c = emptiestCorner(f.main, fw, fh, taken);
    l.legend = cornerRect(l.main, c, ls, Pad);
    const bool sameRow =
      (c == Corner::TopLeft || c == Corner::TopRight) ==
      (taken && (*taken == Corner::TopLeft || *taken == Corner::TopRight));
    const double room = l.main.width() - ls.width() - 3 * Pad;
    if (l.legend.intersects(l.insetBox) && sameRow &&
        room >= 0.3 * l.main.width()) {
      // Side by side: the inset narrows to the room the legend leaves.
      l.insetBox =
        cornerRect(l.main, *taken, QSizeF(room, l.insetBox.height()), Pad);
      l.inset = insetArea(f, l.insetBox);
    }
    if (l.legend.intersects(l.insetBox)) {
      const bool upper =
        *taken == Corner::TopLeft || *taken == Corner::TopRight;
      const bool onLeft =
        *taken == Corner::TopLeft || *taken == Corner::BottomLeft;
      const double x =
        onLeft ? l.insetBox.left() : l.insetBox.right() - ls.width();
      const double y = upper ? l.insetBox.bottom() + Pad
                             : l.insetBox.top() - Pad - ls.height();
      l.legend = QRectF(QPointF(x, y), ls);
    }
  }
  return l;
}

// The part of the panel's height (from its edge) that the legend (and the
// inset, unless legendOnly) would need free of points: 0 when each found an
// empty corner.
static double headroomNeed(const Figure& a, QSizeF size, bool legendOnly)
{
  const FigureLayout l = layoutFigure(a, size);
  double need = 0;
  for (const QRectF& r : { l.legend, l.insetBox }) {
    if (r.isEmpty() || (legendOnly && r == l.insetBox))
      continue;
    // The corner region from the panel's edges to the far side of the box.
    const bool left = r.center().x() < l.main.center().x();
    const bool top = r.center().y() < l.main.center().y();
    const double fw =
      (left ? r.right() - l.main.left() : l.main.right() - r.left()) /
        l.main.width() +
      0.02;
    const double fh =
      (top ? r.bottom() - l.main.top() : l.main.bottom() - r.top()) /
        l.main.height() +
      0.02;
    const Corner c = top ? (left ? Corner::TopLeft : Corner::TopRight)
                         : (left ? Corner::BottomLeft : Corner::BottomRight);
    if (cornerCrowd(a.main, c, fw, fh) > 0)
      need = std::max(need, fh);
  }
  return need;
}

Figure arrangeFigure(const Figure& f, QSizeF size)
{
  Figure a = f;
  // A smaller legend first: it may find a corner the usual one does not.
  for (int pt = LegendFontPt; pt >= MinLegendFontPt; --pt) {
    a.legendFontPt = pt == LegendFontPt ? f.legendFontPt : pt;
    if (headroomNeed(a, size, true) == 0)
      break;
  }
  // Then, for a legend still without a corner or for the inset, some room
  // above the points: a quarter of the panel at most, so the range grows by
  // a third at most; the legend hides the fewest points it can in what is
  // left. Raising the top moves the labels and so the
  // boxes: a few rounds.
  for (int round = 0; round < 3 && a.autoscaled; ++round) {
    const double top = a.main.y.hi;
    makeHeadroom(a, std::min(headroomNeed(a, size, false), MaxHeadroom));
    if (a.main.y.hi == top)
      break;
  }
  return a;
}

QStringList legendLines(const Figure& f, QSizeF size)
{
  const FigureLayout l = layoutFigure(f, size);
  double width = 0;
  QStringList out;
  for (const LegendEntry& e : legendEntries(f, legendMaxWidth(l.main), width))
    out << e.lines;
  return out;
}

void paintFigure(QPainter& p, const Figure& f, QSizeF size)
{
  const FigureLayout l = layoutFigure(f, size);
  p.save();
  p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QFont tick = figureFont(TickFontPt);
  const QFont title = figureFont(TitleFontPt);
  drawPanel(p, f.main, l.main, tick, !f.residual, 1);
  if (f.residual)
    drawPanel(p,
              *f.residual,
              l.residual,
              tick,
              true,
              1,
              l.main.bottom() + QFontMetricsF(tick).height() / 2);

  p.setFont(title);
  p.setPen(Qt::black);
  QFontMetricsF ttm(title);
  p.drawText(QPointF(l.xTitle.left(), l.xTitle.top() + ttm.ascent()),
             qs(f.main.x.title));
  drawYTitle(p, qs(f.main.y.title), l.main, Gap + ttm.ascent());
  if (f.residual)
    drawYTitle(p, qs(f.residual->y.title), l.residual, Gap + ttm.ascent());

  if (f.inset) {
    const QFont small = figureFont(SmallFontPt);
    QFontMetricsF sm(small);
    const QRectF& a = l.inset;
    const double labelW = widestLabel(f.inset->y, small);
    const QRectF back = a.adjusted(
      -(labelW + Gap + sm.height() + 2), -Gap, Gap, sm.height() * 2 + Gap + 2);
    p.fillRect(back, Qt::white);
    drawPanel(p, *f.inset, a, small, true, 0.6);
    p.setFont(small);
    p.setPen(Qt::black);
    const QString xt = qs(f.inset->x.title);
    p.drawText(QPointF(a.center().x() - sm.horizontalAdvance(xt) / 2,
                       a.bottom() + Gap + sm.height() + sm.ascent()),
               xt);
    drawYTitle(p, qs(f.inset->y.title), a, back.left() + sm.ascent());
  }
  drawLegend(p, f, l.legend, l.main);
  p.restore();
}

bool exportFigure(const Figure& f,
                  const std::string& path,
                  const FigureSize& size,
                  std::string& error)
{
  // Every refusal names the file: a script may write several figures.
  auto refuse = [&](const std::string& why) {
    error = "cannot write " + path + ": " + why;
    return false;
  };
  const QString name = qs(path);
  const QString ext = QFileInfo(name).suffix().toLower();
  if (ext != "svg" && ext != "pdf" && ext != "png")
    return refuse("unknown figure format \"" +
                  (ext.isEmpty() ? std::string("(none)") : ext.toStdString()) +
                  "\": the name must end in .svg, .pdf or .png");
  if (!(size.widthMm >= 10 && size.widthMm <= 2000 && size.heightMm >= 10 &&
        size.heightMm <= 2000))
    return refuse("the figure size must be 10 to 2000 mm each way");
  if (size.dpi < 30 || size.dpi > 2400)
    return refuse("the resolution must be 30 to 2400 dpi");
  const QSizeF pt(size.widthMm / 25.4 * 72, size.heightMm / 25.4 * 72);
  const double px = size.dpi / 72.0;
  if (ext == "png" && pt.width() * px * pt.height() * px > 1e8)
    return refuse("a PNG of that size and resolution would have more than "
                  "100 million pixels");
  const Figure arranged = arrangeFigure(f, pt);
  // Drawn in memory, then written by the one safe writer, which also
  // decides what the name may point at.
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  bool ok = true;
  if (ext == "svg") {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    // The size in tenths of a point, so the width and height in mm come
    // out within 0.04 mm; the drawing's unit (the view box) is the point.
    svg.setResolution(720);
    svg.setSize((pt * 10).toSize());
    svg.setViewBox(QRectF(QPointF(0, 0), pt));
    svg.setTitle("KOVIRA figure");
    QPainter p;
    ok = p.begin(&svg);
    if (ok) {
      paintFigure(p, arranged, pt);
      ok = p.end();
    }
  } else if (ext == "pdf") {
    QPdfWriter pdf(&file);
    pdf.setCreator("KOVIRA");
    pdf.setResolution(720);
    pdf.setPageSize(QPageSize(QSizeF(size.widthMm, size.heightMm),
                              QPageSize::Millimeter,
                              QString(),
                              QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    ok = p.begin(&pdf);
    if (ok) {
      p.scale(720.0 / 72, 720.0 / 72);
      paintFigure(p, arranged, pt);
      ok = p.end();
    }
  } else {
    QImage image(std::max(1, qRound(pt.width() * px)),
                 std::max(1, qRound(pt.height() * px)),
                 QImage::Format_RGB32);
    if (image.isNull())
      return refuse("not enough memory for an image of that size");
    const int dpm = qRound(size.dpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(px, px);
    paintFigure(p, arranged, pt);
    p.end();
    ok = image.save(&file, "PNG");
  }
  file.close();
  if (!ok || file.data().isEmpty())
    return refuse("the figure could not be drawn");
  try {
    const QByteArray& bytes = file.data();
    writeFileSafely(path,
                    std::string_view(bytes.constData(),
                                     static_cast<std::size_t>(bytes.size())));
  } catch (const Failure& e) {
    error = e.what();
    return false;
  }
  return true;
}

} // namespace kovira
