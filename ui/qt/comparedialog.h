#pragma once
#include "lsq/leastsquares.h"

#include <QDialog>

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace kovira {

// Fit > Compare models...: the session's least-squares runs on the data and
// window of the last one, side by side (model, parameters, n, p, SSR,
// reduced chi2, AICc, delta AICc, Akaike weight, BIC, F-tests of nested
// pairs), and Save... for the table (JSON or text).
class CompareDialog : public QDialog
{
  Q_OBJECT
public:
  explicit CompareDialog(QWidget* parent = nullptr);
  // Shows the table of these runs, or why there is none.
  void setRuns(const std::vector<LsqResult>& runs);
  // Writes the table (Save... without a dialog); false when it cannot,
  // with the reason shown.
  bool saveTo(const std::string& path);
  QString tableText() const;

private:
  std::vector<LsqResult> m_runs;
  QPlainTextEdit* m_table = nullptr;
  QPushButton* m_save = nullptr;
};

} // namespace kovira
