#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace kovira {

// Model > Build cluster...: centres (name, spin, and optionally g, D, E and
// Euler angles, each a number or a parameter name, written as the centre
// line's keys; empty: not given) and bonds (two centres and a label J1..J4)
// typed in two tables, a convention box and a title; shows the state count
// or what is wrong (naming the centre or bond), and saves the cluster as a
// ".spin" file or, when it is isotropic and its energies are linear in the
// J's, as a cluster ".fit".
class BuildClusterDialog : public QDialog
{
  Q_OBJECT
public:
  explicit BuildClusterDialog(QWidget* parent = nullptr);

  // The ".spin" text of what the tables hold.
  QString spinText() const;
  // Fills the tables from a ".spin" text; false (tables unchanged) with the
  // reason in the status line when it is refused.
  bool setSpinText(const QString& text);
  QString status() const;

  // Reads a ".spin" file into the tables (Open .spin...); false with the
  // reason in the status line. The file's name is the one a ".fit" saved
  // afterwards says it was built from.
  bool openSpin(const QString& path);
  // Writes the file; false with the reason in the status line. A ".fit"
  // names the ".spin" last opened or saved as its source.
  bool saveSpin(const QString& path);
  bool saveFit(const QString& path);

private:
  void update();
  void addRow(QTableWidget* t, const QStringList& cells);
  // A reader's "line N: cause" for the tables' text, said of the row it
  // comes from ("centre Ni3: cause", "bond a-b: cause").
  QString explain(const std::exception& e) const;

  QLineEdit* m_title;
  QComboBox* m_convention;
  QTableWidget* m_centres;
  QTableWidget* m_bonds;
  QLabel* m_status;
  QString m_spinName; // the ".spin" last opened or saved; empty: none
};

} // namespace kovira
