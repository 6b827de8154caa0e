#pragma once
#include "io/mhimport.h"
#include "io/rawtable.h"
#include "io/reduction.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kovira {

class AppWindow;
class MainWindow;

// chi*T against T of the reduced points with their error bars, scaled to
// the points; empty when there are none.
class ChiTPreview : public QWidget
{
  Q_OBJECT
public:
  explicit ChiTPreview(QWidget* parent = nullptr);
  void setPoints(std::vector<ReducedPoint> points);
  std::size_t pointCount() const { return m_points.size(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  std::vector<ReducedPoint> m_points;
};

// File > Import magnetometer data: an instrument export is read, its format
// and header shown, the columns chosen (switchable), the masses and
// corrections typed, and the reduction previewed live as chi*T against T.
// Write saves the data file and reads it through the form's Read File
// command. With "field sweeps (M(H))" chosen, the rows become an M(H) file
// instead, read by the M(H) reader given (setMhReader). A failing
// reduction shows "Error: ..." in the dialog's own words and cannot be
// written.
class ImportDialog : public QDialog
{
  Q_OBJECT
public:
  explicit ImportDialog(MainWindow& form, QWidget* parent = nullptr);

  // Reads an export and fills the column choices and the header's facts.
  // False, with the reason shown, when it cannot be read.
  bool loadFile(const QString& path);
  // Writes the present reduction to path, reads it into the form as Read
  // File does and closes the dialog. False, with the reason shown, when
  // there is no reduction or the file cannot be written; then nothing is
  // written and the form is unchanged.
  bool writeTo(const QString& path);

  // The reduction of the present choices; empty when it fails.
  const std::optional<Reduction>& reduction() const { return m_reduction; }
  // The field sweeps of the present choices (M(H) chosen); empty when none.
  const std::optional<MhReduction>& fieldSweeps() const { return m_mh; }
  // Reads a written M(H) file into the session; false when it failed.
  void setMhReader(std::function<bool(const std::string&)> reader)
  {
    m_mhReader = std::move(reader);
  }
  // The summary of the rows, or "Error: ..." naming why there is none.
  QString message() const;

private:
  void build();
  void fillColumns();
  void recompute();
  void browse();
  void writeAsked();
  ReductionOptions options() const;

  MainWindow& m_form;
  QString m_path;
  std::optional<RawTable> m_table;
  std::optional<Reduction> m_reduction;
  std::optional<MhReduction> m_mh;
  std::function<bool(const std::string&)> m_mhReader;
  ReductionOptions m_options;
  bool m_filling = false;

  QLineEdit* m_file = nullptr;
  QLabel* m_format = nullptr;
  QComboBox* m_kind = nullptr;     // temperature or field sweeps
  QComboBox* m_quantity = nullptr; // moment, chi or chi*T in that column
  QLabel* m_header = nullptr;
  QComboBox* m_tColumn = nullptr;
  QComboBox* m_hColumn = nullptr;
  QComboBox* m_mColumn = nullptr;
  QComboBox* m_eColumn = nullptr;
  QLineEdit* m_sample = nullptr;
  QLineEdit* m_mass = nullptr;
  QLineEdit* m_molarMass = nullptr;
  QLineEdit* m_field = nullptr;
  QComboBox* m_holder = nullptr;
  QLineEdit* m_holderMass = nullptr;
  QLineEdit* m_holderChi = nullptr;
  QLineEdit* m_holderMolarMass = nullptr;
  QComboBox* m_diaKind = nullptr;
  QLineEdit* m_dia = nullptr;
  QLabel* m_diaValue = nullptr;
  QLineEdit* m_tmin = nullptr;
  QLineEdit* m_tmax = nullptr;
  QComboBox* m_branch = nullptr;
  QLineEdit* m_merge = nullptr;
  QSpinBox* m_max = nullptr;
  QCheckBox* m_log = nullptr;
  QLabel* m_summary = nullptr;
  ChiTPreview* m_preview = nullptr;
  QPushButton* m_write = nullptr;
};

// Puts "Import magnetometer data..." into the File menu; it opens the
// dialog over the form.
void addImportAction(AppWindow& app);

} // namespace kovira
