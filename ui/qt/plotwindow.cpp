/*
 * Draws the session as a print figure in its own window and lets the wheel and mouse narrow the
 * axes. FigureCanvas keeps the figure as built and a copy arranged for the widget's size in
 * points. It arranges the copy again at every resize and paints it scaled to pixels, and the wheel
 * and drags become zoomTo signals carrying axis values. PlotWindow turns its controls into
 * FigureOptions, accepts only finite, non-empty zoom limits, and rebuilds the figure from the
 * form's run state in refresh. refresh does nothing while the window is hidden, so showEvent
 * catches up. Export writes the figure as built, at the size chosen in the spin boxes.
 */
#include "plotwindow.h"

#include "mainwindow.h"
#include "ui/anisocommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kovira {

FigureCanvas::FigureCanvas(QWidget* parent)
  : QWidget(parent)
  , m_band(new QRubberBand(QRubberBand::Rectangle, this))
{
  setObjectName("figureCanvas");
  setMinimumSize(320, 240);
  setFocusPolicy(Qt::StrongFocus);
}

// The unarranged figure is kept so that a resize can arrange it again for the new size; export
// also takes this one.
void FigureCanvas::setFigure(Figure f)
{
  m_source = std::move(f);
  m_figure = arrangeFigure(m_source, sizeInPoints());
  update();
}

void FigureCanvas::resizeEvent(QResizeEvent* e)
{
  QWidget::resizeEvent(e);
  // Qt repaints after a resize, so only the arrangement needs redoing here; paintEvent then draws
  // it at the new size.
  m_figure = arrangeFigure(m_source, sizeInPoints());
}

double FigureCanvas::scale() const
{
  // At a logical 96 dpi a point is 96/72 = 1.333 pixels, so a canvas 640 pixels wide is 480 points
  // wide.
  return logicalDpiX() / 72.0;
}

QSizeF FigureCanvas::sizeInPoints() const
{
  return QSizeF(width() / scale(), height() / scale());
}

FigureLayout FigureCanvas::figureLayout() const
{
  return layoutFigure(m_figure, sizeInPoints());
}

void FigureCanvas::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  // The painter works in points, the units the figure was arranged in, and the scale turns them
  // into pixels.
  p.scale(scale(), scale());
  paintFigure(p, m_figure, sizeInPoints());
}

void FigureCanvas::wheelEvent(QWheelEvent* e)
{
  // Positions are taken in points, as the layout is; a wheel turned outside the main panel zooms
  // about the panel's centre.
  const QRectF area = figureLayout().main;
  QPointF at = e->position() / scale();
  if (!area.contains(at))
    at = area.center();
  // A notch (120) zooms in by a fifth about the pointer.
  const double k = std::pow(1.2, -e->angleDelta().y() / 120.0);
  // fx is the pointer's fraction of the width from the left, and fy its fraction of the height
  // from the bottom, because the y axis rises upwards.
  const double fx = (at.x() - area.left()) / area.width();
  const double fy = (area.bottom() - at.y()) / area.height();
  // The new range spans k of the old one and keeps the pointer at the same fraction. With fx = 0.5
  // and one notch forward (k = 1/1.2 ≈ 0.833), the left edge moves to 0.083 and the right edge to
  // 0.917 of the old width. A notch back (k = 1.2) reaches beyond the old edges and zooms out.
  const QPointF lo =
    figureValue(m_figure.main,
                area,
                QPointF(area.left() + (fx - fx * k) * area.width(),
                        area.bottom() - (fy - fy * k) * area.height()));
  const QPointF hi =
    figureValue(m_figure.main,
                area,
                QPointF(area.left() + (fx + (1 - fx) * k) * area.width(),
                        area.bottom() - (fy + (1 - fy) * k) * area.height()));
  // The limits go out as axis values read from the two corners through figureValue; the window
  // decides whether to take them.
  emit zoomTo({ lo.x(), hi.x(), lo.y(), hi.y() });
  e->accept();
}

void FigureCanvas::mousePressEvent(QMouseEvent* e)
{
  if (e->button() != Qt::LeftButton)
    return;
  // The band starts as an empty rectangle at the press and grows in mouseMoveEvent; only a visible
  // band is moved or turned into a zoom.
  m_origin = e->position().toPoint();
  m_band->setGeometry(QRect(m_origin, QSize()));
  m_band->show();
}

void FigureCanvas::mouseMoveEvent(QMouseEvent* e)
{
  if (m_band->isVisible())
    m_band->setGeometry(QRect(m_origin, e->position().toPoint()).normalized());
}

void FigureCanvas::mouseReleaseEvent(QMouseEvent* e)
{
  if (e->button() != Qt::LeftButton || !m_band->isVisible())
    return;
  m_band->hide();
  // normalized() turns a drag in any direction into a rectangle whose top left lies above and left
  // of its bottom right.
  const QRect r = QRect(m_origin, e->position().toPoint()).normalized();
  if (r.width() < 5 || r.height() < 5)
    return; // a click, not a band
  const QRectF area = figureLayout().main;
  // The screen's top edge holds the high y value, so a gives the band's left and top axis values
  // and b its right and bottom. Hence yLo comes from b and yHi from a.
  const QPointF a =
    figureValue(m_figure.main, area, QPointF(r.topLeft()) / scale());
  const QPointF b =
    figureValue(m_figure.main, area, QPointF(r.bottomRight()) / scale());
  emit zoomTo({ a.x(), b.x(), b.y(), a.y() });
}

PlotWindow::PlotWindow(MainWindow& form, QWidget* parent)
  : QWidget(parent, Qt::Window)
  , m_form(form)
{
  setObjectName("plotWindow");
  setWindowTitle("KOVIRA plot");
  // Closing this window does not end the application, even when it is the last one shown.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(720, 560);

  m_view = new QComboBox(this);
  m_view->setObjectName("plotView");
  // The order of the views here is the index mapping that both readOptions and setSettings rely
  // on.
  m_view->addItems({ "View of the main window",
                     QString::fromUtf8("\xCF\x87 against T"),
                     QString::fromUtf8("1/\xCF\x87 against T"),
                     QString::fromUtf8("\xCF\x87T against T"),
                     "M against H",
                     "M against H/T" });
  m_residuals = new QCheckBox("Residuals", this);
  m_residuals->setObjectName("plotResiduals");
  m_inset = new QCheckBox("Inset", this);
  m_inset->setObjectName("plotInset");
  m_logT = new QCheckBox("Log T", this);
  m_logT->setObjectName("plotLogT");
  m_band = new QCheckBox("Band", this);
  m_band->setObjectName("plotBand");
  m_band->setToolTip(
    "The 68 % and 95 % confidence band of the least-squares curve");
  auto* reset = new QPushButton("Reset zoom", this);
  reset->setObjectName("plotResetZoom");
  reset->setToolTip("Home or R");

  m_width = new QDoubleSpinBox(this);
  m_width->setObjectName("plotWidthMm");
  m_height = new QDoubleSpinBox(this);
  m_height->setObjectName("plotHeightMm");
  for (QDoubleSpinBox* s : { m_width, m_height }) {
    s->setRange(10, 2000);
    s->setDecimals(0);
    s->setSuffix(" mm");
  }
  // A default FigureSize gives the starting export size and resolution.
  const FigureSize defaults;
  m_width->setValue(defaults.widthMm);
  m_height->setValue(defaults.heightMm);
  m_dpi = new QSpinBox(this);
  m_dpi->setObjectName("plotDpi");
  m_dpi->setRange(30, 2400);
  m_dpi->setValue(defaults.dpi);
  m_dpi->setSuffix(" dpi");
  auto* exportButton = new QPushButton("Export...", this);
  exportButton->setObjectName("plotExport");
  exportButton->setToolTip("Save the figure as SVG, PDF or PNG");

  m_canvas = new FigureCanvas(this);

  auto* top = new QHBoxLayout;
  top->addWidget(m_view);
  top->addWidget(m_residuals);
  top->addWidget(m_inset);
  top->addWidget(m_logT);
  top->addWidget(m_band);
  top->addStretch(1);
  top->addWidget(reset);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Export size", this));
  bottom->addWidget(m_width);
  bottom->addWidget(new QLabel(QString::fromUtf8("\xC3\x97"), this));
  bottom->addWidget(m_height);
  bottom->addWidget(m_dpi);
  bottom->addStretch(1);
  bottom->addWidget(exportButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_canvas, 1);
  layout->addLayout(bottom);

  // Any change of view or tick reads all the controls again and rebuilds. The zoom limits are not
  // read from controls, so they survive a change of view.
  auto changed = [this] {
    readOptions();
    refresh();
  };
  connect(m_view, &QComboBox::currentIndexChanged, this, changed);
  for (QCheckBox* c : { m_residuals, m_inset, m_logT, m_band })
    connect(c, &QCheckBox::toggled, this, changed);
  connect(reset, &QPushButton::clicked, this, &PlotWindow::resetZoom);
  connect(
    exportButton, &QPushButton::clicked, this, &PlotWindow::exportWithDialog);
  connect(m_canvas, &FigureCanvas::zoomTo, this, [this](FigureLimits l) {
    // Limits with a NaN or infinite value, or with a range that is empty or reversed, leave the
    // zoom as it is. The negated comparisons also fail for NaN.
    if (!std::isfinite(l.tLo) || !std::isfinite(l.tHi) ||
        !std::isfinite(l.yLo) || !std::isfinite(l.yHi) || !(l.tHi > l.tLo) ||
        !(l.yHi > l.yLo))
      return;
    m_options.limits = l;
    refresh();
  });
  for (QKeySequence k : { QKeySequence(Qt::Key_Home), QKeySequence(Qt::Key_R) })
    connect(new QShortcut(k, this),
            &QShortcut::activated,
            this,
            &PlotWindow::resetZoom);
}

void PlotWindow::readOptions()
{
  const int v = m_view->currentIndex();
  // No view (index 0) stands for the main window's view.
  m_options.view = v == 1   ? std::optional(FigureView::Chi)
                   : v == 2 ? std::optional(FigureView::InvChi)
                   : v == 3 ? std::optional(FigureView::ChiT)
                   : v == 4 ? std::optional(FigureView::Mh)
                   : v == 5 ? std::optional(FigureView::MhT)
                            : std::nullopt;
  m_options.residuals = m_residuals->isChecked();
  m_options.inset = m_inset->isChecked();
  m_options.logT = m_logT->isChecked();
  m_options.band = m_band->isChecked();
}

void PlotWindow::setSettings(const FigureOptions& options,
                             const FigureSize& size)
{
  {
    // Signals are blocked so that setting five controls does not read the options and rebuild five
    // times; a single readOptions and refresh follow.
    const QSignalBlocker b1(m_view), b2(m_residuals), b3(m_inset), b4(m_logT),
      b5(m_band);
    m_view->setCurrentIndex(!options.view                         ? 0
                            : *options.view == FigureView::Chi    ? 1
                            : *options.view == FigureView::InvChi ? 2
                            : *options.view == FigureView::ChiT   ? 3
                            : *options.view == FigureView::Mh     ? 4
                                                                  : 5);
    m_residuals->setChecked(options.residuals);
    m_inset->setChecked(options.inset);
    m_logT->setChecked(options.logT);
    m_band->setChecked(options.band);
  }
  m_width->setValue(size.widthMm);
  m_height->setValue(size.heightMm);
  m_dpi->setValue(size.dpi);
  readOptions();
  // The saved limits are set after readOptions, which leaves limits alone, so the saved zoom comes
  // back with the options.
  m_options.limits = options.limits;
  refresh();
}

FigureSize PlotWindow::exportSize() const
{
  return { m_width->value(), m_height->value(), m_dpi->value() };
}

void PlotWindow::resetZoom()
{
  // With no limits the figure is built without a zoom.
  m_options.limits.reset();
  refresh();
}

void PlotWindow::showEvent(QShowEvent* e)
{
  QWidget::showEvent(e);
  // refresh does nothing while the window is hidden, so showing it builds the figure from the
  // present state.
  refresh();
}

void PlotWindow::refresh()
{
  if (!isVisible())
    return;
  RunState& rs = m_form.runState();
  // At each refinement cycle a third of the line's points: enough on the
  // screen, and the figure costs the refinement less (see figure_bench).
  FigureOptions o = m_options;
  if (m_form.controls().busy())
    o.curvePoints = 81;
  FigureLabels labels;
  labels.data = rs.dataName;
  labels.model = rs.modelTitle;
  const LsqResult* lsq = m_lsqSource ? m_lsqSource() : nullptr;
  labels.fitResult = legendParameters(rs, m_form.controls(), lsq);
  labels.lsq = lsq;
  // The M(H) views use labels of their own: the model title and, only when data are present, the
  // fit result. No data name or least-squares result goes in.
  if (o.view && isMhView(*o.view)) {
    const MhData* mh = m_mhSource ? m_mhSource() : nullptr;
    FigureLabels mhLabels;
    mhLabels.model = rs.modelTitle;
    Figure f;
    if (mh) {
      mhLabels.fitResult = labels.fitResult;
      // Each field of the line is a powder average: fewer of them than a
      // chi line has are as smooth on the screen.
      o.curvePoints = std::min(o.curvePoints, 61);
      // A curve set with setMhCurve is used as it is. Otherwise the loaded model's curve is
      // computed, except while the form is busy, when an empty curve is passed instead.
      const MhCurve curve = m_mhCurve ? m_mhCurve
                            : m_form.controls().busy()
                              ? MhCurve()
                              : modelMhCurve(rs, m_form.controls());
      f = buildMhFigure(*mh, o, mhLabels, curve);
    } else {
      // Without M(H) data an empty figure still shows, with a note telling where such data are
      // opened.
      f = buildMhFigure(MhData(), o, mhLabels, MhCurve());
      f.note = "no M(H) data: File > Open magnetisation data...";
    }
    m_canvas->setFigure(std::move(f));
    return;
  }
  m_canvas->setFigure(buildFigure(rs, m_form.controls(), o, labels));
}

bool PlotWindow::exportTo(const std::string& path, std::string& error)
{
  // Exports the figure as last built by refresh, at the chosen export size and resolution rather
  // than the window's.
  return exportFigure(m_canvas->figure(), path, exportSize(), error);
}

void PlotWindow::exportWithDialog()
{
  QString name = QFileDialog::getSaveFileName(
    this, "Export figure", QString(), "SVG (*.svg);;PDF (*.pdf);;PNG (*.png)");
  // An empty name means the dialog was cancelled, and nothing is written.
  if (name.isEmpty())
    return;
  std::string error;
  if (!exportTo(name.toStdString(), error))
    QMessageBox::warning(
      this,
      "Export figure",
      QString::fromStdString("The figure was not saved: " + error));
}

} // namespace kovira
