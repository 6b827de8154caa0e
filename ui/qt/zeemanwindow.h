#pragma once
#include "model/evaluator.h"
#include "ui/figure.h"

#include <QWidget>

#include <memory>
#include <string>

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
  // After a command: recomputes only when the model, its parameters or the
  // settings changed, and then only when the last diagram was quick; a slow
  // one (a large cluster: one diagonalisation per field) is marked out of
  // date instead, so that the window does not stall every command.
  void followForm();
  // Seconds a diagram may take and still be recomputed after a command.
  void setQuickSeconds(double s) { m_quickSeconds = s; }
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

  // What the diagram on show was computed from.
  struct Inputs
  {
    std::int16_t fitkind = 0;
    std::shared_ptr<const SpinModel> model;
    ParamValues params{};
    std::string words;
    bool known = false; // false where the fields could not be read
    bool operator==(const Inputs& o) const
    {
      return known && o.known && fitkind == o.fitkind && model == o.model &&
             params == o.params && words == o.words;
    }
  };
  Inputs inputs() const;
  std::string words() const;
  Inputs m_inputs;
  double m_seconds = 0; // the last computation's
  double m_quickSeconds = 1;
};

} // namespace kovira
