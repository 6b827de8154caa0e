#pragma once
#include "ui/figure.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <string>

class QPainter;

namespace kovira {

// The figure's colours: the data markers' outline and the model line.
const QColor FigureDataColour(31, 79, 191);
const QColor FigureCurveColour(214, 39, 40);

// Where the parts of a figure of `size` points (1/72 inch) go, in points
// from the top left corner. Rects of absent parts are empty.
struct FigureLayout
{
  QRectF main;     // the main panel's plot area (inside the frame)
  QRectF residual; // the residual panel's plot area
  QRectF inset;    // the inset's plot area
  QRectF insetBox; // the inset with its labels
  QRectF legend;   // the legend's box
  QRectF xTitle;   // the temperature axis title's box
  QRectF yTitle;   // the main y title's box (before turning it upright)
};

FigureLayout layoutFigure(const Figure& f, QSizeF size);

// The point (in the same units as `area`) where value (x, y) of a panel
// lies when its plot area is `area`; log axes are mapped by logarithm.
QPointF figurePoint(const FigurePanel& p,
                    const QRectF& area,
                    double x,
                    double y);
// The value at a point of the plot area: the inverse of figurePoint.
QPointF figureValue(const FigurePanel& p, const QRectF& area, QPointF at);

// The figure as it is drawn at `size`: when the legend finds no empty
// corner, its text is made smaller (down to 6 pt); when it still finds
// none, or the inset finds none, an autoscaled main panel's top is raised
// to free at most a quarter of its height (a third more range, then to a
// round tick; see makeHeadroom), never doubled, and the legend stands over
// the fewest points. layoutFigure and paintFigure
// take the arranged figure.
Figure arrangeFigure(const Figure& f, QSizeF size);

// The legend's lines as drawn at `size`: each entry wrapped at word
// breaks to the legend's width, never cut short.
QStringList legendLines(const Figure& f, QSizeF size);

// Draws the figure on a painter whose units are points, over
// (0, 0, size.width, size.height), white behind it. Text is drawn as text.
void paintFigure(QPainter& painter, const Figure& f, QSizeF size);

// Arranges the figure for its size and writes it to `path`, in the format its
// extension names (".svg" Scalable Vector Graphics, ".pdf", ".png"; any case),
// the vector formats with their text as text. Written by writeFileSafely: a
// failure leaves no partial file. False with the reason in `error` ("cannot
// write PATH: ...") for an unknown extension, a size outside 10..2000 mm or
// 30..2400 dpi, a raster image of more than 100 million pixels, or a file that
// cannot be written.
bool exportFigure(const Figure& f,
                  const std::string& path,
                  const FigureSize& size,
                  std::string& error);

} // namespace kovira
