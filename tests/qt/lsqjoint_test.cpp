// The Least squares window with M(H) data, offscreen: the M(H) weight entry
// is enabled only with M(H) data loaded, a joint run reports both parts, a
// bad weight is refused in the results, and the plot window draws the
// model's M(H) over the data.
#include "ui/qt/appwindow.h"
#include "ui/qt/lsqdialog.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/plotwindow.h"
#include "ui/qt/qtcontrols.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <memory>

using namespace kovira;

class LsqJointTest : public QObject
{
  Q_OBJECT

private slots:
  void weightEntryFollowsTheMhDataAndRunsJointly();
};

void LsqJointTest::weightEntryFollowsTheMhDataAndRunsJointly()
{
  QTemporaryDir dir;
  // An S = 1 ion with fixed D and E; the form's g is the one to fit. The
  // data: a Curie law for g 2.1 and a Brillouin-like M, near enough for a
  // fit that only has to run.
  const std::string model = dir.filePath("ni.spin").toStdString();
  std::ofstream(model) << "convention -2J\ncentre Ni1 1 D=5 E=0.5\n";
  const std::string chi = dir.filePath("ni.dat").toStdString();
  {
    std::ofstream out(chi);
    out << "Ni\nT,chi\n";
    for (int i = 0; i < 12; ++i) {
      const double T = 10 + 25.0 * i;
      out << T << "," << 0.375 * 2.1 * 2.1 * 2 / 3 / T << "\n";
    }
  }
  const std::string mh = dir.filePath("ni-mh.dat").toStdString();
  {
    std::ofstream out(mh);
    out << "Ni M(H)\nH,M,T\n";
    for (double T : { 2.0, 5.0 })
      for (int k = 1; k <= 5; ++k)
        out << 10000.0 * k << "," << 2 * std::tanh(0.3 * k / T) << "," << T
            << "\n";
  }

  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  app->findChild<QAction*>("actionLeastSquares")->trigger();
  LsqDialog* dlg = app->lsqDialog();
  QVERIFY(dlg);
  auto* weight = dlg->findChild<QLineEdit*>("lsqMhWeight");
  QVERIFY(weight);
  QVERIFY(!weight->isEnabled());

  auto& form = app->form();
  form.clickWithAnswer(Ctl::Command1, chi);
  form.clickWithAnswer(Ctl::Command10, model);
  form.controls().setTicked(Ctl::gcheck, true);
  QVERIFY(app->openMhFile(mh));
  QVERIFY(weight->isEnabled());

  auto* results = dlg->findChild<QPlainTextEdit*>("lsqResults");
  auto* run = dlg->findChild<QPushButton*>("lsqRun");
  weight->setText("-1");
  QTest::mouseClick(run, Qt::LeftButton);
  QVERIFY(results->toPlainText().contains("the M(H) weight is a number"));
  QVERIFY(!dlg->lastResult());

  weight->setText("0.5");
  QTest::mouseClick(run, Qt::LeftButton);
  QVERIFY(dlg->lastResult().has_value());
  QCOMPARE(dlg->lastResult()->nMh, 10);
  QCOMPARE(dlg->lastResult()->mhWeight, 0.5);
  QCOMPARE(dlg->lastResult()->n, 22);
  QVERIFY(results->toPlainText().contains("joint fit with 10 M(H) rows"));
  QCOMPARE(dlg->currentSetup().mhWeight.value_or(-1), 0.5);

  // The plot window's M(H) view draws the model without a curve of its
  // own: one line per isotherm.
  auto* action = app->viewMenu()->findChild<QAction*>("actionPlotWindow");
  QVERIFY(action);
  action->trigger();
  PlotWindow* plot = app->plotWindow();
  QVERIFY(plot);
  auto* view = plot->findChild<QComboBox*>("plotView");
  view->setCurrentIndex(view->findText("M against H"));
  const Figure& fig = plot->canvas().figure();
  QCOMPARE(fig.view, FigureView::Mh);
  QCOMPARE(fig.main.curveY.size(), std::size_t{ 2 * (61 + 1) });
  QVERIFY(fig.note.empty());
}

QTEST_MAIN(LsqJointTest)
#include "lsqjoint_test.moc"
