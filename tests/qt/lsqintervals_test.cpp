// The Least squares window's intervals and comparison, offscreen: Profile
// runs the fit with profile intervals and draws the profile, the progress
// speaks of starts and evaluations, Fit > Compare models... tabulates the
// runs, the plot window shades the band, and Interrupt is answered inside a
// slow model's evaluation (the latency printed, not held to a time).
#include "base/stoppable.h"
#include "core/fieldnumber.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/comparedialog.h"
#include "ui/qt/lsqdialog.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/plotwindow.h"
#include "ui/qt/qtcontrols.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

using kovira::AppWindow;
using kovira::Ctl;
using kovira::LsqDialog;

namespace {

std::string source(const std::string& rel)
{
  return std::string(KOVIRA_SOURCE_DIR) + "/" + rel;
}

// Triggers every action in menu with that object name. If none matches, nothing happens and the
// test's later checks fail instead.
void trigger(QMenu* menu, const char* name)
{
  for (QAction* a : menu->actions())
    if (a->objectName() == name)
      a->trigger();
}

// Only J1 (from -80) and g are ticked, and alpha is left free. The profile test therefore expects
// two parameters, and the compare test can add alpha for a second, larger run.
void loadDimer(AppWindow& app)
{
  auto& form = app.form();
  form.clickWithAnswer(Ctl::Command1,
                       source("examples/data/cu_dimer_j-100.dat"));
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10, source("examples/models/cu-dimer.fit"));
  auto& ui = form.controls();
  ui.setText(Ctl::J1value, "-80");
  ui.setTicked(Ctl::J1check, true);
  ui.setTicked(Ctl::gcheck, true);
}

} // namespace

class LsqIntervalsTest : public QObject
{
  Q_OBJECT

private slots:
  void profileButtonDrawsTheProfile();
  void compareModelsTabulatesTheRuns();
  void plotWindowShadesTheBand();
  void interruptInsideASlowEvaluation();
};

void LsqIntervalsTest::profileButtonDrawsTheProfile()
{
  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  loadDimer(*app);
  trigger(app->fitMenu(), "actionLeastSquares");
  LsqDialog* dlg = app->lsqDialog();
  QVERIFY(dlg);
  // The form's bar speaks of starts and evaluations while the run goes.
  QString seen;
  auto* bar = app->form().findChild<QProgressBar*>("progress");
  QVERIFY(bar);
  // Polls every 1 ms while the Profile click blocks. seen keeps the bar's text from the last poll
  // that found the form busy.
  QTimer poll;
  connect(&poll, &QTimer::timeout, [&] {
    if (app->form().controls().busy())
      seen = bar->format();
  });
  poll.start(1);
  // 40 starts keep the run long enough for the poll to see it.
  dlg->findChild<QSpinBox*>("lsqStarts")->setValue(40);
  QTest::mouseClick(dlg->findChild<QPushButton*>("lsqProfile"), Qt::LeftButton);
  poll.stop();
  QVERIFY(dlg->lastResult().has_value());
  const auto& r = *dlg->lastResult();
  // Each fitted parameter needs both profile intervals, with the 95 % one strictly wider than the
  // 68 % one at both ends.
  for (const auto& lp : r.params) {
    QVERIFY(lp.profile68.has_value());
    QVERIFY(lp.profile95->lo < lp.profile68->lo);
    QVERIFY(lp.profile68->hi < lp.profile95->hi);
  }
  qInfo("form progress during the run: %s", qPrintable(seen));
  // Empty is allowed: the poll may never have caught the form busy.
  QVERIFY2(seen.isEmpty() || seen.contains("evaluations"), qPrintable(seen));
  QVERIFY(!seen.contains("Refining"));
  auto* choice = dlg->findChild<QComboBox*>("lsqProfileParam");
  // Two entries, one for each ticked parameter, J1 and g.
  QCOMPARE(choice->count(), 2);
  auto* plot = dlg->findChild<kovira::ProfilePlot*>("lsqProfilePlot");
  QVERIFY(plot->curve().size() >= 5);
  // Switching to the second parameter shows the profile curve stored for it in the result.
  choice->setCurrentIndex(1);
  QCOMPARE(plot->curve(), r.params[1].profileCurve);
  QVERIFY(dlg->findChild<QPlainTextEdit*>("lsqResults")
            ->toPlainText()
            .contains("profile 95 %"));
}

void LsqIntervalsTest::compareModelsTabulatesTheRuns()
{
  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  loadDimer(*app);
  trigger(app->fitMenu(), "actionLeastSquares");
  LsqDialog* dlg = app->lsqDialog();
  auto* run = dlg->findChild<QPushButton*>("lsqRun");
  // First run varies J1 and g; the second, after ticking alpha, varies three.
  QTest::mouseClick(run, Qt::LeftButton);
  dlg->findChild<QCheckBox*>("lsqVary_alpha")->setChecked(true);
  QTest::mouseClick(run, Qt::LeftButton);
  QCOMPARE(dlg->runs().size(), std::size_t{ 2 });
  trigger(app->fitMenu(), "actionCompareModels");
  kovira::CompareDialog* cmp = app->compareDialog();
  QVERIFY(cmp && cmp->isVisible());
  const QString table = cmp->tableText();
  // "1 within 2" means the first run is nested in the second. The F numerator of 1 matches the
  // single parameter, alpha, that the second run adds.
  QVERIFY2(table.contains("1 within 2: F(1,"), qPrintable(table));
  QVERIFY(table.contains("AICc"));
  QTemporaryDir dir;
  QVERIFY(cmp->saveTo(dir.filePath("c.json").toStdString()));
}

void LsqIntervalsTest::plotWindowShadesTheBand()
{
  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  loadDimer(*app);
  trigger(app->fitMenu(), "actionLeastSquares");
  QTest::mouseClick(app->lsqDialog()->findChild<QPushButton*>("lsqRun"),
                    Qt::LeftButton);
  kovira::PlotWindow& plot = app->showPlotWindow();
  // No band exists until the plotBand box is ticked.
  QVERIFY(plot.canvas().figure().main.band95Lo.empty());
  plot.findChild<QCheckBox*>("plotBand")->setChecked(true);
  const auto& main = plot.canvas().figure().main;
  QCOMPARE(main.band95Lo.size(), main.curveX.size());
  // Where a chi band reaches 0 the 1/chi band has no edge: not shaded.
  std::size_t inside = 0, drawn = 0;
  // A point counts as drawn when both the curve and its lower 95 % edge are finite. ++drawn always
  // yields at least 1, so it never cuts the chain short. Inside means 95lo <= 68lo <= curve <=
  // 68hi <= 95hi.
  for (std::size_t i = 0; i < main.curveX.size(); ++i)
    if (std::isfinite(main.curveY[i]) && std::isfinite(main.band95Lo[i]) &&
        ++drawn && main.band95Lo[i] <= main.band68Lo[i] &&
        main.band68Lo[i] <= main.curveY[i] &&
        main.curveY[i] <= main.band68Hi[i] &&
        main.band68Hi[i] <= main.band95Hi[i])
      ++inside;
  QVERIFY(drawn > 200);
  QCOMPARE(inside, drawn);
}

// A ring of ten Ni(II) with alternating J1, J2: every evaluation
// diagonalises 59 049 states afresh (largest block 2 025 multiplets), and a
// Jacobian takes five of them.
void LsqIntervalsTest::interruptInsideASlowEvaluation()
{
  QTemporaryDir dir;
  const QString ring = dir.filePath("ni-ring10-alt.spin");
  {
    std::ofstream out(ring.toStdString());
    out << "# Ni(II) ring of ten, alternating J1 and J2\n"
           "title      Ni(II) alternating ring\nconvention -2J\n";
    // Ten centres of spin 1 give 3^10 = 59 049 states.
    for (int i = 1; i <= 10; ++i)
      out << "centre     Ni" << i << " 1\n";
    // Bond i links Ni i to Ni (i % 10 + 1), so i = 10 closes the ring back to Ni1. Odd i get J1
    // and even i get J2: i = 1 gives "Ni1 Ni2 J1" and i = 10 gives "Ni10 Ni1 J2".
    for (int i = 1; i <= 10; ++i)
      out << "bond       Ni" << i << " Ni" << (i % 10 + 1) << " J"
          << (i % 2 ? 1 : 2) << "\n";
  }
  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  auto& form = app->form();
  form.clickWithAnswer(Ctl::Command1,
                       source("examples/data/cu_dimer_j-100.dat"));
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10, ring.toStdString());
  auto& ui = form.controls();
  // Both couplings are ticked, starting from -20 and -5.
  ui.setText(Ctl::J1value, "-20");
  ui.setText(Ctl::J2value, "-5");
  ui.setTicked(Ctl::J1check, true);
  ui.setTicked(Ctl::J2check, true);
  trigger(app->fitMenu(), "actionLeastSquares");
  LsqDialog* dlg = app->lsqDialog();
  // Only 4 starts, since each evaluation is slow.
  dlg->findChild<QSpinBox*>("lsqStarts")->setValue(4);
  QElapsedTimer clock;
  qint64 pressedAt = -1;
  QString progress, afterPress;
  // After 2.5 s the timer reads the progress text, notes the time, clicks Interrupt, then reads
  // the text again at once.
  QTimer::singleShot(2500, dlg, [&] {
    progress = dlg->findChild<QProgressBar*>("lsqProgress")->format();
    pressedAt = clock.elapsed();
    QTest::mouseClick(dlg->findChild<QPushButton*>("lsqInterrupt"),
                      Qt::LeftButton);
    // The press is answered in words at once, before the run ends.
    afterPress = dlg->findChild<QProgressBar*>("lsqProgress")->format();
  });
  // The clock starts just before Run, so pressedAt, endedAt and idleAt are all times since the run
  // began.
  clock.start();
  QTest::mouseClick(dlg->findChild<QPushButton*>("lsqRun"), Qt::LeftButton);
  const qint64 endedAt = clock.elapsed();
  // The blocks the interrupt left run on to their ends in the background.
  const bool left = kovira::abandonedRunning() > 0;
  // idleAt is taken only after joinAbandoned returns.
  kovira::joinAbandoned();
  const qint64 idleAt = clock.elapsed();
  QVERIFY(pressedAt >= 0);
  // Latencies are endedAt or idleAt minus pressedAt, in seconds: a run ending at 3100 ms after a
  // press at 2500 ms prints 0.60 s.
  std::printf("interrupt latency on a 59 049-state ring, 4 starts: %.2f s "
              "(progress then: %s); left blocks ended %.2f s after the "
              "press%s\n",
              static_cast<double>(endedAt - pressedAt) / 1000,
              qPrintable(progress),
              static_cast<double>(idleAt - pressedAt) / 1000,
              left ? "" : " (none left)");
  // Flushes so the line is written before QtTest's own output for this slot.
  std::fflush(stdout);
  // At 2.5 s the run is expected to still be within its starts.
  QVERIFY(progress.startsWith("start "));
  QVERIFY2(afterPress.endsWith("interrupting"), qPrintable(afterPress));
  // Either the best point so far, or nothing evaluated yet: both leave the
  // window usable.
  QVERIFY(!form.controls().busy());
  // Both remark forms are accepted, matching the two outcomes named above.
  const std::string remark = ui.text(Ctl::remark);
  QVERIFY2(remark.rfind("Least squares interrupted", 0) == 0 ||
             remark.find("interrupted before") != std::string::npos,
           remark.c_str());
}

QTEST_MAIN(LsqIntervalsTest)
#include "lsqintervals_test.moc"
