// Exported figures as another program sees them: the SVG rendered by
// librsvg's rsvg-convert, the PDF by poppler's pdftoppm, the PNG as
// written. Markers, the model line and the axis titles must be found where
// the layout puts them, and the vector files must hold their text as text.
#include "core/runstate.h"
#include "headless/memorycontrols.h"
#include "ui/figure.h"
#include "ui/form.h"
#include "ui/qt/figurepainter.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace kovira;

namespace {

constexpr int Dpi = 150;
const FigureSize Size{ 100, 75, Dpi };

QString qs(const std::string& s)
{
  return QString::fromStdString(s);
}

bool isBlue(QRgb c)
{
  return qBlue(c) > 120 && qBlue(c) > qRed(c) + 50 && qBlue(c) > qGreen(c) + 30;
}

bool isRed(QRgb c)
{
  return qRed(c) > 150 && qRed(c) > qGreen(c) + 80 && qRed(c) > qBlue(c) + 80;
}

bool isDark(QRgb c)
{
  return qGray(c) < 110;
}

// Whether a pixel of the kind lies within `r` pixels of `at`.
bool near(const QImage& im, QPointF at, int r, bool (*kind)(QRgb))
{
  const int cx = qRound(at.x()), cy = qRound(at.y());
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x)
      if (im.valid(x, y) && kind(im.pixel(x, y)))
        return true;
  return false;
}

int count(const QImage& im, const QRect& r, bool (*kind)(QRgb))
{
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (im.valid(x, y) && kind(im.pixel(x, y)))
        ++n;
  return n;
}

QString run(const QString& program, const QStringList& args)
{
  const QString exe = QStandardPaths::findExecutable(program);
  if (exe.isEmpty())
    return program + " is not installed (tools/deps.sh lists it)";
  QProcess p;
  p.start(exe, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return program +
           " failed: " + QString::fromLocal8Bit(p.readAllStandardError());
  return {};
}

} // namespace

class FigureExportTest : public QObject
{
  Q_OBJECT

  std::unique_ptr<RunState> m_rs = std::make_unique<RunState>();
  MemoryControls m_ui;
  Figure m_figure;
  QTemporaryDir m_dir;

  QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
  void initTestCase();
  void landsWhereTheLayoutSays_data();
  void landsWhereTheLayoutSays();
  void vectorFormatsHoldText();
  void refusals();
};

void FigureExportTest::initTestCase()
{
  QVERIFY(m_dir.isValid());
  startup(*m_rs, m_ui);
  firstShown(*m_rs, m_ui);
  const std::string src = KOVIRA_SOURCE_DIR;
  m_ui.queueAnswer(src + "/examples/data/cu_dimer_j-100.dat");
  QVERIFY(click(*m_rs, m_ui, Ctl::Command1).ok);
  QVERIFY(click(*m_rs, m_ui, Ctl::Command3).ok);
  m_ui.queueAnswer(src + "/examples/models/cu-dimer.fit");
  QVERIFY(click(*m_rs, m_ui, Ctl::Command10).ok);
  m_ui.setText(Ctl::g_value, "2.1");
  m_ui.setText(Ctl::J1value, "-50");
  m_ui.setText(Ctl::alpha, "0.02");
  FigureOptions o;
  o.view = FigureView::ChiT;
  o.residuals = true;
  o.inset = true;
  m_figure = buildFigure(
    *m_rs, m_ui, o, { m_rs->dataName, m_rs->modelTitle, std::nullopt });
  QVERIFY(!m_figure.main.curveX.empty());

  std::string error;
  for (const char* name : { "f.svg", "f.pdf", "f.png" })
    QVERIFY2(exportFigure(m_figure, path(name).toStdString(), Size, error),
             error.c_str());
  QCOMPARE(run("rsvg-convert",
               { "-d",
                 QString::number(Dpi),
                 "-p",
                 QString::number(Dpi),
                 "-b",
                 "white",
                 path("f.svg"),
                 "-o",
                 path("svg.png") }),
           QString());
  QCOMPARE(run("pdftoppm",
               { "-r",
                 QString::number(Dpi),
                 "-png",
                 "-singlefile",
                 path("f.pdf"),
                 path("pdf") }),
           QString());
}

void FigureExportTest::landsWhereTheLayoutSays_data()
{
  QTest::addColumn<QString>("image");
  QTest::newRow("SVG through rsvg-convert") << "svg.png";
  QTest::newRow("PDF through pdftoppm") << "pdf.png";
  QTest::newRow("PNG as written") << "f.png";
}

void FigureExportTest::landsWhereTheLayoutSays()
{
  QFETCH(QString, image);
  QImage im(path(image));
  QVERIFY2(!im.isNull(), qPrintable(image));
  im = im.convertToFormat(QImage::Format_RGB32);
  // 100 x 75 mm at 150 dpi.
  QVERIFY(qAbs(im.width() - 100 / 25.4 * Dpi) <= 2);
  QVERIFY(qAbs(im.height() - 75 / 25.4 * Dpi) <= 2);

  const QSizeF pt(Size.widthMm / 25.4 * 72, Size.heightMm / 25.4 * 72);
  const Figure f = arrangeFigure(m_figure, pt);
  const FigureLayout l = layoutFigure(f, pt);
  const double sx = im.width() / pt.width(), sy = im.height() / pt.height();
  auto px = [&](QPointF p) { return QPointF(p.x() * sx, p.y() * sy); };
  auto pxRect = [&](const QRectF& r, double grow) {
    return QRectF(px(r.topLeft()), px(r.bottomRight()))
      .adjusted(-grow, -grow, grow, grow);
  };
  const QRectF main = pxRect(l.main, 0);
  const QRectF legend = pxRect(l.legend, 6);
  const QRectF inset = pxRect(l.insetBox, 6);
  auto hidden = [&](QPointF p) {
    return !main.adjusted(3, 3, -3, -3).contains(p) || legend.contains(p) ||
           inset.contains(p);
  };

  // Every visible marker: a blue ring around its point.
  int markers = 0, found = 0;
  for (std::size_t i = 0; i < f.main.dataX.size(); ++i) {
    const QPointF p =
      px(figurePoint(f.main, l.main, f.main.dataX[i], f.main.dataY[i]));
    if (hidden(p))
      continue;
    ++markers;
    found += near(im, p, 7, isBlue);
  }
  QVERIFY2(markers >= 15, qPrintable(QString::number(markers)));
  QCOMPARE(found, markers);

  // The model line: red at its points away from the markers.
  int samples = 0, red = 0;
  for (std::size_t i = 0; i < f.main.curveX.size(); ++i) {
    const QPointF p =
      px(figurePoint(f.main, l.main, f.main.curveX[i], f.main.curveY[i]));
    if (hidden(p) || near(im, p, 8, isBlue))
      continue;
    ++samples;
    red += near(im, p, 2, isRed);
  }
  QVERIFY2(samples >= 15, qPrintable(QString::number(samples)));
  QVERIFY2(red >= samples * 95 / 100,
           qPrintable(QString("%1 of %2").arg(red).arg(samples)));

  // Residual markers in the lower panel.
  int residuals = 0;
  for (std::size_t i = 0; i < f.residual->dataX.size(); ++i)
    residuals += near(
      im,
      px(figurePoint(
        *f.residual, l.residual, f.residual->dataX[i], f.residual->dataY[i])),
      7,
      isBlue);
  QCOMPARE(residuals, static_cast<int>(f.residual->dataX.size()));

  // Neither colour outside the panels, the legend and the inset: the
  // curve is clipped, and nothing strays.
  // (A marker just inside the frame may reach over it by its radius.)
  const QRectF residual = pxRect(l.residual, 6);
  const QRectF panel = main.adjusted(-6, -6, 6, 6);
  int stray = 0;
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x) {
      const QPointF p(x, y);
      if (panel.contains(p) || residual.contains(p) || legend.contains(p) ||
          inset.contains(p))
        continue;
      const QRgb c = im.pixel(x, y);
      stray += isRed(c) || isBlue(c);
    }
  QCOMPARE(stray, 0);

  // The axis titles: ink in their boxes, centred on the panels.
  const QRect xTitle = pxRect(l.xTitle, 2).toRect();
  QVERIFY(count(im, xTitle, isDark) > 40);
  double sumX = 0;
  int n = 0;
  for (int y = xTitle.top(); y <= xTitle.bottom(); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (isDark(im.pixel(x, y))) {
        sumX += x;
        ++n;
      }
  QVERIFY(n > 40);
  QVERIFY(qAbs(sumX / n - main.center().x()) < 0.05 * main.width());
  const QRect yTitle = pxRect(l.yTitle, 2).toRect();
  QVERIFY(count(im, yTitle, isDark) > 60);
  // The y title stands left of every tick label.
  QVERIFY(yTitle.right() < main.left() - 10);
  // Below the x title there is nothing but paper.
  QCOMPARE(count(im,
                 QRect(0,
                       xTitle.bottom() + 3,
                       im.width(),
                       im.height() - xTitle.bottom() - 3),
                 isDark),
           0);
}

void FigureExportTest::vectorFormatsHoldText()
{
  QFile svg(path("f.svg"));
  QVERIFY(svg.open(QIODevice::ReadOnly));
  const QString s = QString::fromUtf8(svg.readAll());
  // Qt writes a run of another script (the Greek letters) as a text
  // element of its own: the texts in order, joined, read as drawn.
  QString joined;
  const QRegularExpression text(">([^<]*)</text>");
  for (auto m = text.globalMatch(s); m.hasNext();)
    joined += m.next().captured(1);
  QVERIFY(s.contains(">T / K</text>"));
  QVERIFY2(joined.contains(qs(viewTitle(FigureView::ChiT))),
           qPrintable(joined));
  QVERIFY(s.contains("width=\"100") && s.contains("mm\""));

  QCOMPARE(run("pdftotext", { path("f.pdf"), path("f.txt") }), QString());
  QFile txt(path("f.txt"));
  QVERIFY(txt.open(QIODevice::ReadOnly));
  // pdftotext guesses the blanks from the glyphs' places: compare without.
  const QString t = QString::fromUtf8(txt.readAll()).remove(' ');
  QVERIFY2(t.contains("T/K"), qPrintable(t));
  QVERIFY2(t.contains(qs(viewTitle(FigureView::ChiT)).remove(' ')),
           qPrintable(t));
  QVERIFY2(t.contains("cu_dimer_j-100.dat"), qPrintable(t));
}

void FigureExportTest::refusals()
{
  struct Case
  {
    const char* name;
    FigureSize size;
    const char* error;
  };
  const Case cases[] = {
    { "f.bmp", Size, ".svg, .pdf or .png" },
    { "noextension", Size, ".svg, .pdf or .png" },
    { "small.svg", { 5, 75, Dpi }, "10 to 2000 mm" },
    { "coarse.png", { 100, 75, 10 }, "30 to 2400 dpi" },
    { "huge.png", { 2000, 2000, 2400 }, "100 million pixels" },
    { "no-such-folder/f.pdf", Size, "" },
  };
  for (const Case& c : cases) {
    std::string error;
    const QString p = path(c.name);
    QVERIFY2(!exportFigure(m_figure, p.toStdString(), c.size, error), c.name);
    QVERIFY2(qs(error).contains(c.error) && !error.empty(), error.c_str());
    QVERIFY(!QFile::exists(p));
    // Every refusal names the file: a script may write several figures.
    QVERIFY2(qs(error).startsWith("cannot write " + p + ": "), error.c_str());
  }
  // A FIFO of that name is refused and stays a FIFO; a link to a file
  // stays a link, its target replaced by the figure.
  const QString fifo = path("fifo.svg");
  QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0666), 0);
  std::string error;
  QVERIFY(!exportFigure(m_figure, fifo.toStdString(), Size, error));
  QVERIFY2(qs(error).contains("it is a FIFO"), error.c_str());
  QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
  const QString link = path("link.svg");
  QVERIFY(QFile::link(path("f.svg"), link));
  QVERIFY2(exportFigure(m_figure, link.toStdString(), Size, error),
           error.c_str());
  QVERIFY(QFileInfo(link).isSymLink());
}

QTEST_MAIN(FigureExportTest)
#include "figureexport_test.moc"
