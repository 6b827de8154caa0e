#include "graphimage.h"

#include "base/failure.h"
#include "io/resultsfile.h"
#include "ui/filenames.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QWidget>

namespace kovira {

namespace {

// Screen pixels at 96 dots per inch: PDF pages and SVG sizes follow them.
constexpr int ScreenDpi = 96;

bool writeBytes(const std::string& name,
                const QByteArray& bytes,
                std::string& error)
{
  try {
    writeFileSafely(name,
                    std::string_view(bytes.constData(),
                                     static_cast<std::size_t>(bytes.size())));
  } catch (const Failure& f) {
    error = f.what();
    return false;
  }
  return true;
}

QByteArray svgOf(QWidget& w)
{
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(w.size());
  svg.setViewBox(QRect(QPoint(0, 0), w.size()));
  svg.setResolution(ScreenDpi);
  svg.setTitle(w.window()->windowTitle());
  QPainter p(&svg);
  w.render(&p);
  p.end();
  return buffer.data();
}

QByteArray pdfOf(QWidget& w)
{
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setResolution(ScreenDpi);
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  // One page the size of the widget: 72 points to the inch.
  pdf.setPageSize(QPageSize(
    QSizeF(w.width() * 72.0 / ScreenDpi, w.height() * 72.0 / ScreenDpi),
    QPageSize::Point));
  QPainter p(&pdf);
  w.render(&p);
  p.end();
  return buffer.data();
}

QByteArray pixelsOf(QWidget& w, const char* format)
{
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  if (!w.grab().toImage().save(&buffer, format))
    return {};
  return buffer.data();
}

} // namespace

bool saveWidgetPicture(QWidget& widget,
                       const std::string& path,
                       std::string& error)
{
  PictureFormat format;
  try {
    format = pictureFormat(path);
  } catch (const Failure& f) {
    error = f.what();
    return false;
  }
  QByteArray bytes;
  switch (format) {
    case PictureFormat::Png:
      bytes = pixelsOf(widget, "PNG");
      break;
    case PictureFormat::Bmp:
      bytes = pixelsOf(widget, "BMP");
      break;
    case PictureFormat::Jpeg:
      bytes = pixelsOf(widget, "JPEG");
      break;
    case PictureFormat::Svg:
      bytes = svgOf(widget);
      break;
    case PictureFormat::Pdf:
      bytes = pdfOf(widget);
      break;
  }
  if (bytes.isEmpty()) {
    error = "the picture could not be made";
    return false;
  }
  return writeBytes(path, bytes, error);
}

} // namespace kovira
