// The Least squares window with the data's errors, offscreen: Open data
// with errors... reads a file of T, chi, sigma rows, the weights by
// 1/sigma^2 run on it, and plain data read after leave no errors behind.
#include "ui/qt/appwindow.h"
#include "ui/qt/lsqdialog.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/qtcontrols.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

using kovira::AppWindow;
using kovira::Ctl;
using kovira::LsqDialog;

class LsqWeightsTest : public QObject
{
  Q_OBJECT

private slots:
  void errorsWeightTheRun();
};

void LsqWeightsTest::errorsWeightTheRun()
{
  QTemporaryDir dir;
  // Curie-Weiss, C = 0.375 emu K/mol (g = 2), theta = -2 K, errors of 1 %.
  const std::string withErrors = dir.filePath("cw.dat").toStdString();
  {
    // Writes 20 rows at T = 10, 25, …, 295 K. chi is 0.375/(T + 2) with a 0.3 % sine ripple, and
    // sigma is 1 % of chi. At T = 10, for example, chi is about 0.375/12 = 0.03125.
    std::ofstream out(withErrors);
    out << "Curie-Weiss with errors\nT,chi,sigma\n";
    char buf[96];
    for (int i = 0; i < 20; ++i) {
      const double T = 10 + 15.0 * i;
      const double chi = 0.375 / (T + 2) * (1 + 0.003 * std::sin(3.1 * T));
      // %.9g keeps nine significant digits, so the file's values stay close to the computed ones.
      std::snprintf(buf, sizeof buf, "%.9g,%.9g,%.9g\n", T, chi, 0.01 * chi);
      out << buf;
    }
  }
  const std::string model = dir.filePath("cw.fit").toStdString();
  std::ofstream(model) << "Curie-Weiss S = 1/2\nPICT: \nKIND: cluster\nHAM: "
                          "none\nNMON:1\nSPIN:0.5\nNJ:  1\nNST: 1\nS m E\n"
                          "0.5 1 0\n{END}\n";

  auto app = std::make_unique<AppWindow>();
  app->show();
  QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  for (QAction* a : app->fitMenu()->actions())
    if (a->objectName() == "actionLeastSquares")
      a->trigger();
  LsqDialog* dlg = app->lsqDialog();
  QVERIFY(dlg);
  auto& form = app->form();
  auto& ui = form.controls();
  // The queued answer is the file name that the lsqOpenErrors button asks for.
  ui.queueAnswer(withErrors);
  QTest::mouseClick(dlg->findChild<QPushButton*>("lsqOpenErrors"),
                    Qt::LeftButton);
  // Reading the file sets both the point count and one sigma per row.
  QCOMPARE(form.runState().npts, std::int16_t{ 20 });
  QCOMPARE(form.dataSigma().size(), std::size_t{ 20 });
  auto* weights = dlg->findChild<QComboBox*>("lsqWeights");
  // After data with errors is read, the weights choice is expected to be "sigma".
  QCOMPARE(weights->currentData().toString(), QString("sigma"));

  // Reads the Curie-Weiss model and ticks g and theta, so both are fitted under 1/sigma^2 weights.
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10, model);
  ui.setTicked(Ctl::gcheck, true);
  ui.setTicked(Ctl::thetacheck, true);
  QTest::mouseClick(dlg->findChild<QPushButton*>("lsqRun"), Qt::LeftButton);
  QVERIFY(dlg->lastResult().has_value());
  QCOMPARE(QString::fromStdString(dlg->lastResult()->weights),
           QString("sigma"));
  // The first parameter's unscaled uncertainty must be a finite number.
  QVERIFY(std::isfinite(dlg->lastResult()->params[0].sigmaUnscaled));
  QVERIFY(dlg->findChild<QPlainTextEdit*>("lsqResults")
            ->toPlainText()
            .contains("unscaled"));

  // Plain data: the errors are gone, and a run by sigma is refused.
  const std::string plain = dir.filePath("plain.dat").toStdString();
  std::ofstream(plain) << "plain\nT chi\n10 0.08\n20 0.045\n30 0.031\n";
  // Reading plain data through Command1 must clear the stored sigmas.
  form.clickWithAnswer(Ctl::Command1, plain);
  QVERIFY(form.dataSigma().empty());
  // The weights choice is still "sigma", so this run must be refused with a message in the
  // results.
  QTest::mouseClick(dlg->findChild<QPushButton*>("lsqRun"), Qt::LeftButton);
  QVERIFY(dlg->findChild<QPlainTextEdit*>("lsqResults")
            ->toPlainText()
            .contains("weights=sigma needs data with errors"));
}

QTEST_MAIN(LsqWeightsTest)
#include "lsqweights_test.moc"
