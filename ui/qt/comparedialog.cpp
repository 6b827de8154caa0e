/*
 * A non-modal dialog shows a fixed-width text table built by compareRuns and compareText from
 * least-squares runs, with a Save button that writes them through saveComparison. setRuns keeps
 * its own copy of the runs, so a later save writes the same set the table shows. When comparing
 * throws a Failure, its message replaces the table and Save is disabled.
 */
#include "comparedialog.h"

#include "base/failure.h"
#include "lsq/compare.h"
#include "ui/lsqcommand.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kovira {

CompareDialog::CompareDialog(QWidget* parent)
  : QDialog(parent)
{
  setObjectName("CompareDialog");
  setWindowTitle("Compare models");
  setModal(false);
  auto* top = new QVBoxLayout(this);
  m_table = new QPlainTextEdit;
  m_table->setObjectName("compareTable");
  m_table->setReadOnly(true);
  m_table->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_table->setMinimumSize(720, 240);
  top->addWidget(m_table);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_save = new QPushButton("Save...");
  m_save->setObjectName("compareSave");
  buttons->addWidget(m_save);
  top->addLayout(buttons);
  connect(m_save, &QPushButton::clicked, this, [this] {
    const QString name =
      QFileDialog::getSaveFileName(this,
                                   "Save comparison",
                                   "comparison.txt",
                                   "Text table (*.txt);;JSON (*.json)");
    // Cancelling the file chooser gives an empty name, so nothing is saved.
    if (!name.isEmpty())
      saveTo(name.toStdString());
  });
}

void CompareDialog::setRuns(const std::vector<LsqResult>& runs)
{
  m_runs = runs;
  try {
    m_table->setPlainText(
      QString::fromStdString(compareText(compareRuns(m_runs))));
    m_save->setEnabled(true);
  } catch (const Failure& f) {
    m_table->setPlainText(QString::fromStdString(f.what()));
    m_save->setEnabled(false);
  }
}

bool CompareDialog::saveTo(const std::string& path)
{
  try {
    saveComparison(m_runs, path);
    return true;
  } catch (const std::exception& e) {
    // The error is appended below the table, so the table stays visible above it.
    m_table->appendPlainText(
      QString::fromStdString(std::string("\nError: ") + e.what()));
    return false;
  }
}

QString CompareDialog::tableText() const
{
  return m_table->toPlainText();
}

} // namespace kovira
