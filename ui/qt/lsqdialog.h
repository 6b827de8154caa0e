#pragma once
#include "io/mhfile.h"
#include "lsq/leastsquares.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace kovira {

class MainWindow;
class NamedParamsTable;

// The profile of one parameter drawn: SSR with the parameter held at v
// (the others refitted) against v, the best point, and the SSR limits of
// the 68 % and 95 % intervals as dashed lines.
class ProfilePlot : public QWidget
{
  Q_OBJECT
public:
  explicit ProfilePlot(QWidget* parent = nullptr);
  // The parameter's curve and the run's limits; an empty curve clears it.
  void setProfile(const LsqParam* param, double limit68, double limit95);
  const std::vector<std::array<double, 2>>& curve() const { return m_curve; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  std::vector<std::array<double, 2>> m_curve;
  std::string m_name;
  double m_best = 0;
  double m_limit68 = 0, m_limit95 = 0;
};

// The Least squares window (Fit > Least squares...): which parameters vary
// (the form's own tick boxes, TIP by Check3), their bounds, the number of
// starts and their seed, the weights (none, relative, 1/sigma^2 of the
// data's errors, temperature interval) and Open data with errors...,
// bootstrap replicates, the weight of the M(H) data in a joint fit; Run,
// Profile (the run with profile intervals), Interrupt (or Esc) with a progress
// bar; the results with the correlation matrix; the profile drawn; Save report.
// Modeless: the form stays usable between runs. Keeps every finished run of the
// session (Fit > Compare models...).
class LsqDialog : public QDialog
{
  Q_OBJECT
public:
  // Asks for a file of T, chi, sigma rows and reads it (File menu too).
  void openDataWithErrors();

  LsqDialog(MainWindow& form, QWidget* parent = nullptr);

  // Runs least squares with the dialog's settings (the Run button); with
  // `profile`, profile intervals as well (the Profile button).
  void run(bool profile = false);
  // Writes the report of the last run (Save report... without a dialog).
  // Returns false with the reason in the status line when it cannot.
  bool saveReportTo(const std::string& path);
  const std::optional<LsqResult>& lastResult() const { return m_last; }
  // The bounds, starts, seed and weights as the window shows them (a bound
  // that is not a number counts as open here; Run reports it), and putting
  // a saved setup and last run back (a project file).
  LsqSetup currentSetup() const;
  void restoreSetup(const LsqSetup& s, const std::optional<LsqResult>& last);
  // The session's finished runs, oldest first, and putting them back.
  const std::vector<LsqResult>& runs() const { return m_runs; }
  void setRuns(std::vector<LsqResult> runs) { m_runs = std::move(runs); }
  // Where the session's M(H) data are found (none: nullptr): the "M(H)
  // weight" entry (empty: chi alone; a number W >= 0: a joint fit; only:
  // M(H) alone) is enabled while there are some. Call updateMhEntry when
  // they change.
  void setMhSource(std::function<const MhData*()> source);
  void updateMhEntry();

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
  void setRunning(bool on);
  // Interrupt or Esc while running: presses the form's Interrupt and says
  // so in the progress.
  void interruptRun();
  void showProfile();

  MainWindow& m_form;
  std::array<QCheckBox*, ParamCount> m_vary{};
  std::array<QLineEdit*, ParamCount> m_lo{}, m_hi{};
  NamedParamsTable* m_named = nullptr; // the model's named parameters
  QSpinBox* m_starts = nullptr;
  QSpinBox* m_seed = nullptr;
  QComboBox* m_weights = nullptr; // none, relative, sigma, interval
  QPushButton* m_openErrors = nullptr;
  QSpinBox* m_bootstrap = nullptr;
  QLineEdit* m_mhWeight = nullptr;
  std::function<const MhData*()> m_mhSource;
  QPushButton* m_run = nullptr;
  QPushButton* m_profile = nullptr;
  QComboBox* m_profileParam = nullptr;
  ProfilePlot* m_profilePlot = nullptr;
  QPushButton* m_interrupt = nullptr;
  QPushButton* m_save = nullptr;
  QProgressBar* m_progress = nullptr;
  QPlainTextEdit* m_results = nullptr;
  bool m_running = false;
  bool m_stopping = false; // Interrupt pressed in this run
  std::optional<LsqResult> m_last;
  std::vector<LsqResult> m_runs;
};

} // namespace kovira
