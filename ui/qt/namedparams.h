#pragma once
#include "lsq/leastsquares.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace kovira {

class MainWindow;

// The loaded model's named parameters (a ".spin" centre's g, D, E or angle
// given by name) in the Least squares window, one row each: name, value,
// vary, lower and upper bound. A value typed sets the parameter as
// "param NAME VALUE" does, through the form's catch point (it takes effect
// at Fit); the bounds are those of "bound NAME LO HI" (both empty: the
// default, "none" or one side empty: open); a ticked row varies as
// "lsq NAME" does. A bad entry is refused with its reason in status(), the
// cell put back and nothing changed. Hidden when the model names none.
class NamedParamsTable : public QWidget
{
  Q_OBJECT
public:
  explicit NamedParamsTable(MainWindow& form, QWidget* parent = nullptr);

  // Follows the loaded model: a row per name (the tick and bounds of a name
  // kept while the model keeps it), values from the record.
  void refresh();
  // The named slots' bounds into s.bounds.
  void addBounds(LsqSetup& s) const;
  // With a row ticked, s.params lists what the run varies: the form's
  // ticked rows, as a run without names takes them, and the ticked names.
  // Untouched when no row is ticked.
  void addVaried(LsqSetup& s) const;
  // Puts the named slots' bounds of a saved setup back, and their ticks
  // (the named slots s.params lists).
  void setBounds(const LsqSetup& s);
  QTableWidget* table() const { return m_table; }
  QString status() const;

  // Columns of the table.
  enum Column
  {
    NameCol,
    ValueCol,
    VaryCol,
    LowCol,
    HighCol
  };

private:
  void edited(QTableWidgetItem* item);
  void showBound(int row);

  MainWindow& m_form;
  QTableWidget* m_table = nullptr;
  QLabel* m_status = nullptr;
  std::vector<std::string> m_names;
  std::vector<BoundSpec> m_bounds; // per row
  bool m_filling = false;          // the table is being written, not edited
};

} // namespace kovira
