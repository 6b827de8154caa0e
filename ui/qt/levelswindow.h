#pragma once
#include "ui/figure.h"
#include "ui/spincommands.h"

#include <QWidget>

#include <vector>

class QDoubleSpinBox;
class QLabel;

namespace kovira {

class MainWindow;

// Model > Energy levels...: the loaded cluster's levels at the J fields as a
// diagram (one column per spin, a bar per level, energies above the lowest
// on a labelled axis in K) with the Boltzmann populations at a chosen
// temperature.
class LevelsWindow : public QWidget
{
  Q_OBJECT
public:
  explicit LevelsWindow(MainWindow& form, QWidget* parent = nullptr);

  // Recomputes from the form's model and J fields.
  void refresh();
  const std::vector<LevelRow>& levels() const { return m_levels; }
  QString message() const;
  // The energy axis: round ticks from 0 over the highest level, in K.
  const FigureAxis& energyAxis() const { return m_axis; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  MainWindow& m_form;
  QDoubleSpinBox* m_T;
  QLabel* m_message;
  std::vector<LevelRow> m_levels;
  FigureAxis m_axis;
};

} // namespace kovira
