#pragma once
#include "figurepainter.h"
#include "ui/figure.h"
#include "ui/mhfigure.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRubberBand;
class QSpinBox;

namespace kovira {

class MainWindow;

// Paints a figure at the widget's size (a point is logicalDpi/72 pixels)
// and turns the mouse into zoom requests on the main panel: the wheel
// zooms about the pointer, a drag with the left button draws a rubber band
// that becomes the new axis ranges.
class FigureCanvas : public QWidget
{
  Q_OBJECT
public:
  explicit FigureCanvas(QWidget* parent = nullptr);

  void setFigure(Figure f);
  // The figure as built, and as arranged for the present size.
  const Figure& figure() const { return m_source; }
  const Figure& arranged() const { return m_figure; }
  // The widget's size in points and where the figure's parts lie in it.
  QSizeF sizeInPoints() const;
  FigureLayout figureLayout() const;
  // Pixels per point.
  double scale() const;

signals:
  void zoomTo(kovira::FigureLimits limits);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  Figure m_source;
  Figure m_figure;
  QRubberBand* m_band = nullptr;
  QPoint m_origin;
};

// "View > Plot window": the session as a figure for print, in its own
// resizable window. It follows the form: after every command and at every
// refinement cycle it builds the figure again, without changing anything
// in the form. Home or R resets the zoom. Export writes SVG, PDF or PNG at
// the size and resolution chosen in the window.
class PlotWindow : public QWidget
{
  Q_OBJECT
public:
  explicit PlotWindow(MainWindow& form, QWidget* parent = nullptr);

  FigureOptions& options() { return m_options; }
  FigureCanvas& canvas() { return *m_canvas; }
  FigureSize exportSize() const;
  // Puts saved options and an export size into the window's controls (a
  // project file); the zoom's limits come back with them.
  void setSettings(const FigureOptions& options, const FigureSize& size);
  // Builds the figure again from the form (only while shown).
  void refresh();
  // Writes the figure shown now; false with the reason in `error`.
  bool exportTo(const std::string& path, std::string& error);
  void resetZoom();
  // Where the last least-squares run is found (none: nullptr); its sigmas
  // join the legend while the fields hold its values.
  void setLsqSource(std::function<const LsqResult*()> source)
  {
    m_lsqSource = std::move(source);
  }
  // Where the session's M(H) data are found (none: nullptr), for the views
  // M against H and M against H/T.
  void setMhSource(std::function<const MhData*()> source)
  {
    m_mhSource = std::move(source);
  }
  // The model's M(H) for those views, in place of the loaded model's own
  // (modelMhCurve, at the fields' parameters; markers only while the form is
  // busy, so that a refinement cycle does not wait for a powder average).
  void setMhCurve(MhCurve curve) { m_mhCurve = std::move(curve); }

protected:
  void showEvent(QShowEvent* e) override;

private:
  void exportWithDialog();
  void readOptions();

  MainWindow& m_form;
  std::function<const LsqResult*()> m_lsqSource;
  std::function<const MhData*()> m_mhSource;
  MhCurve m_mhCurve;
  FigureOptions m_options;
  FigureCanvas* m_canvas = nullptr;
  QComboBox* m_view = nullptr;
  QCheckBox* m_residuals = nullptr;
  QCheckBox* m_inset = nullptr;
  QCheckBox* m_logT = nullptr;
  QCheckBox* m_band = nullptr;
  QDoubleSpinBox* m_width = nullptr;
  QDoubleSpinBox* m_height = nullptr;
  QSpinBox* m_dpi = nullptr;
};

} // namespace kovira
