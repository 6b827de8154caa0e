#pragma once
#include "model/evaluator.h"
#include "ui/figure.h"

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QSpinBox;

namespace kovira {

class MainWindow;

// Model > Zeeman diagram...: the levels of the loaded anisotropic model
// against the field B (T, 0 to a chosen largest field) along a lab
// direction (theta, phi in degrees), at the parameters chi uses; one line
// per level, energies above the lowest at zero field on a labelled axis in
// K, the field on one in T. A model that has no such diagram says why.
class ZeemanWindow : public QWidget
{
  Q_OBJECT
public:
  explicit ZeemanWindow(MainWindow& form, QWidget* parent = nullptr);

  // Recomputes from the form's model and the window's settings.
  void refresh();
  // The settings: direction (degrees), largest field (T), number of fields.
  void setSettings(double theta, double phi, double bmax, int n);
  const ZeemanDiagram& diagram() const { return m_diagram; }
  QString message() const;
  const FigureAxis& fieldAxis() const { return m_x; }
  const FigureAxis& energyAxis() const { return m_y; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  MainWindow& m_form;
  QDoubleSpinBox* m_theta;
  QDoubleSpinBox* m_phi;
  QDoubleSpinBox* m_bmax;
  QSpinBox* m_n;
  QLabel* m_message;
  ZeemanDiagram m_diagram;
  FigureAxis m_x, m_y;
};

} // namespace kovira
