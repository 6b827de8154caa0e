// Fit > Least squares... in the application window, offscreen: the menu
// entry opens the window, Run fits the ticked parameters of the form and
// fills its fields, the report is saved, and Esc interrupts a long run.
#include "base/conversions.h"
#include "core/fieldnumber.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/lsqdialog.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/qtcontrols.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

using kovira::AppWindow;
using kovira::Ctl;
using kovira::LsqDialog;

namespace {

// Joins rel onto the KOVIRA_SOURCE_DIR prefix with a slash, so "examples/models/cu-dimer.fit"
// becomes "<KOVIRA_SOURCE_DIR>/examples/models/cu-dimer.fit" whatever the working directory.
std::string source(const std::string& rel)
{
  return std::string(KOVIRA_SOURCE_DIR) + "/" + rel;
}

// Returns app.lsqDialog() whether or not an action named actionLeastSquares was found, so the
// caller's QVERIFY(dlg) is what catches a missing entry.
LsqDialog* openFromMenu(AppWindow& app)
{
  for (QAction* a : app.fitMenu()->actions())
    if (a->objectName() == "actionLeastSquares")
      a->trigger();
  return app.lsqDialog();
}

// Reads the data file with Command1 and the model with Command10, each through a queued answer,
// then starts J1 at -10 with J1, g and alpha ticked for fitting.
void loadDimer(AppWindow& app, const char* model)
{
  auto& form = app.form();
  form.clickWithAnswer(Ctl::Command1,
                       source("examples/data/cu_dimer_j-100.dat"));
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10, source(model));
  auto& ui = form.controls();
  ui.setText(Ctl::J1value, "-10");
  ui.setTicked(Ctl::J1check, true);
  ui.setTicked(Ctl::gcheck, true);
  ui.setTicked(Ctl::alphacheck, true);
}

} // namespace

class LsqDialogTest : public QObject
{
  Q_OBJECT

private slots:
  void menuEntryRunsLeastSquares();
  void escInterruptsARun();
};

void LsqDialogTest::menuEntryRunsLeastSquares()
{
  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  loadDimer(*app, "examples/models/cu-dimer.fit");
  LsqDialog* dlg = openFromMenu(*app);
  QVERIFY(dlg);
  QVERIFY(dlg->isVisible());
  // The vary boxes are the form's tick boxes; J2 is no row of this model.
  QVERIFY(dlg->findChild<QCheckBox*>("lsqVary_J1")->isChecked());
  QVERIFY(!dlg->findChild<QCheckBox*>("lsqVary_theta")->isChecked());
  QVERIFY(!dlg->findChild<QCheckBox*>("lsqVary_J2")->isEnabled());
  // Ticking TIP in the dialog ticks the form's Check3, so the two share one state. It is unticked
  // again so the run varies only J1, g and alpha, the three parameters the saved report must list.
  dlg->findChild<QCheckBox*>("lsqVary_TIP")->setChecked(true);
  QVERIFY(app->form().controls().isTicked(Ctl::Check3));
  dlg->findChild<QCheckBox*>("lsqVary_TIP")->setChecked(false);

  // The checks straight after the click rely on the run having ended by the time mouseClick
  // returns.
  QTest::mouseClick(dlg->findChild<QPushButton*>("lsqRun"), Qt::LeftButton);
  QVERIFY(dlg->lastResult().has_value());
  auto& ui = app->form().controls();
  // Starting from -10, J1 must end within 0.5 of -50.2.
  QVERIFY(std::fabs(kovira::strictdouble(ui.text(Ctl::J1value)) + 50.2) < 0.5);
  // The g uncertainty field has been written, so it no longer holds "Text1".
  QVERIFY(ui.text(Ctl::sigmag) != "Text1");
  // rfind with position 0 is a starts-with test: it can only match at the front.
  QVERIFY(ui.text(Ctl::remark).rfind("Least squares on XT", 0) == 0);
  const QString text =
    dlg->findChild<QPlainTextEdit*>("lsqResults")->toPlainText();
  QVERIFY(text.contains("correlation"));
  QVERIFY(dlg->findChild<QPushButton*>("lsqSave")->isEnabled());
  // The form is usable again.
  QVERIFY(!ui.busy());
  QVERIFY(ui.widget(Ctl::Command9)->isEnabled());

  QTemporaryDir dir;
  const std::string path = dir.filePath("r.json").toStdString();
  QVERIFY(dlg->saveReportTo(path));
  std::ifstream in(path);
  const auto j = nlohmann::json::parse(in);
  QCOMPARE(j["parameters"].size(), std::size_t{ 3 });
}

void LsqDialogTest::escInterruptsARun()
{
  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  // Uses the octamer model and, below, 5000 starts so that the run is still going when the 100 ms
  // timer fires.
  loadDimer(*app, "examples/models/kambe-octamer.fit");
  LsqDialog* dlg = openFromMenu(*app);
  QVERIFY(dlg);
  dlg->findChild<QSpinBox*>("lsqStarts")->setValue(5000);
  bool busySeen = false;
  // The timer can fire only while the blocking Run click processes events. It records whether the
  // form is busy at that moment and then presses Esc on the dialog.
  QTimer::singleShot(100, dlg, [&] {
    busySeen = app->form().controls().busy();
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  QTest::mouseClick(dlg->findChild<QPushButton*>("lsqRun"), Qt::LeftButton);
  // Proves the Esc came during the run and not after it.
  QVERIFY(busySeen);
  QVERIFY(dlg->lastResult().has_value());
  QVERIFY(dlg->lastResult()->interrupted);
  QVERIFY(dlg->isVisible()); // Esc stopped the run, not the window
  QVERIFY(app->form()
            .controls()
            .text(Ctl::remark)
            .rfind("Least squares interrupted", 0) == 0);
}

QTEST_MAIN(LsqDialogTest)
#include "lsqdialog_test.moc"
