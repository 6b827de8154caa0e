#pragma once
#include "lsq/leastsquares.h"

#include <QDialog>

#include <array>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace kovira {

class MainWindow;

// The Least squares window (Fit > Least squares...): which parameters vary
// (the form's own tick boxes, TIP by Check3), their bounds, the number of
// starts and their seed, the weights (none, relative, 1/sigma^2 of the
// data's errors, temperature interval) and Open data with errors...; Run,
// Interrupt (or Esc) with a progress bar; the results with the correlation
// matrix; Save report.
// Modeless: the form stays usable between runs.
class LsqDialog : public QDialog
{
  Q_OBJECT
public:
  LsqDialog(MainWindow& form, QWidget* parent = nullptr);

  // Runs least squares with the dialog's settings (the Run button).
  void run();
  // Writes the report of the last run (Save report... without a dialog).
  // Returns false with the reason in the status line when it cannot.
  bool saveReportTo(const std::string& path);
  const std::optional<LsqResult>& lastResult() const { return m_last; }
  // The bounds, starts, seed and weights as the window shows them (a bound
  // that is not a number counts as open here; Run reports it), and putting
  // a saved setup and last run back (a project file).
  LsqSetup currentSetup() const;
  void restoreSetup(const LsqSetup& s, const std::optional<LsqResult>& last);

signals:
  // A run ended (done, interrupted or failed): windows that show its
  // results follow.
  void runEnded();

protected:
  void showEvent(QShowEvent* e) override;
  void reject() override; // Esc: interrupt a run, else close
  void closeEvent(QCloseEvent* e) override;

private:
  void syncTicks();
  LsqSetup setup(std::string& error) const;
  void saveReport();
  void openDataWithErrors();
  void setRunning(bool on);

  MainWindow& m_form;
  std::array<QCheckBox*, ParamCount> m_vary{};
  std::array<QLineEdit*, ParamCount> m_lo{}, m_hi{};
  QSpinBox* m_starts = nullptr;
  QSpinBox* m_seed = nullptr;
  QComboBox* m_weights = nullptr; // none, relative, sigma, interval
  QPushButton* m_openErrors = nullptr;
  QPushButton* m_run = nullptr;
  QPushButton* m_interrupt = nullptr;
  QPushButton* m_save = nullptr;
  QProgressBar* m_progress = nullptr;
  QPlainTextEdit* m_results = nullptr;
  bool m_running = false;
  std::optional<LsqResult> m_last;
};

} // namespace kovira
