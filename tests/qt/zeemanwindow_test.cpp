// Model > Zeeman diagram..., offscreen: the levels of an anisotropic ion
// against B with labelled axes, and what it says for other models.
#include "base/physconst.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/zeemanwindow.h"

#include <QAction>
#include <QtTest>

#include <cmath>

using kovira::Ctl;

class ZeemanWindowTest : public QObject
{
  Q_OBJECT
private slots:
  void drawsTheLevelsOfAnIon();
};

void ZeemanWindowTest::drawsTheLevelsOfAnIon()
{
  kovira::AppWindow w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  kovira::MainWindow& form = w.form();
  // No model: the window says what it needs.
  w.findChild<QAction*>("actionZeemanDiagram")->trigger();
  kovira::ZeemanWindow& z = w.zeemanWindow();
  QVERIFY(z.isVisible());
  QVERIFY(z.diagram().B.empty());
  QVERIFY2(z.message().contains("anisotropic"), qPrintable(z.message()));

  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10,
                       std::string(KOVIRA_SOURCE_DIR) +
                         "/examples/models/ni-single-ion.spin");
  form.runState().named[1] = 10; // DNi, K
  z.setSettings(0, 0, 20, 11);
  // S = 1 along z: M = +1 at 10 + 2 mu_B B / k_B at the top of the axis.
  QCOMPARE(z.diagram().B.size(), std::size_t{ 11 });
  QCOMPARE(z.diagram().E.back().size(), std::size_t{ 3 });
  QVERIFY(std::fabs(z.diagram().E.back()[2] -
                    (10 + 2 * kovira::MuBOverKB * 20)) < 1e-8);
  QVERIFY2(z.message().startsWith("3 levels at 11 fields"),
           qPrintable(z.message()));
  QCOMPARE(QString::fromStdString(z.fieldAxis().title), QString("B / T"));
  QVERIFY(QString::fromStdString(z.energyAxis().title).startsWith("E / K"));
  QCOMPARE(z.fieldAxis().lo, 0.0);
  QCOMPARE(z.fieldAxis().hi, 20.0);
  // The lowest level dips below zero once M = -1 crosses M = 0.
  QVERIFY(z.energyAxis().lo <= z.diagram().E.back()[0]);
  QVERIFY(z.energyAxis().hi >= z.diagram().E.back()[2]);
  QVERIFY(z.energyAxis().ticks.size() >= 3);
  QVERIFY(!z.grab().isNull());

  // A command that leaves the model and its parameters alone keeps the
  // diagram; one that changes them recomputes it while diagrams are quick,
  // and otherwise only says it is out of date until Refresh.
  const double top = z.diagram().E.back()[2];
  form.clickControl(Ctl::Command3);
  QCOMPARE(z.diagram().E.back()[2], top);
  QVERIFY2(z.message().startsWith("3 levels"), qPrintable(z.message()));
  form.runState().named[1] = 12;
  form.clickControl(Ctl::Command3);
  QVERIFY(std::fabs(z.diagram().E.back()[2] - (top + 2)) < 1e-8);
  z.setQuickSeconds(-1); // every diagram counts as slow
  form.runState().named[1] = 14;
  form.clickControl(Ctl::Command3);
  QVERIFY(std::fabs(z.diagram().E.back()[2] - (top + 2)) < 1e-8);
  QVERIFY2(z.message().contains("Refresh recomputes it"),
           qPrintable(z.message()));
  z.refresh();
  QVERIFY(std::fabs(z.diagram().E.back()[2] - (top + 4)) < 1e-8);
  z.setQuickSeconds(1);
  // A field that cannot be read: the command goes on, the window says why.
  form.controls().setText(Ctl::g_value, "two");
  form.clickControl(Ctl::Command3);
  QVERIFY(z.diagram().B.empty());
  QVERIFY2(z.message().contains("two"), qPrintable(z.message()));
  form.controls().setText(Ctl::g_value, "2");

  // An isotropic cluster has none: the window says so and draws nothing.
  form.clickWithAnswer(Ctl::Command10,
                       std::string(KOVIRA_SOURCE_DIR) +
                         "/examples/models/cu-dimer.spin");
  QVERIFY(z.diagram().B.empty()); // followed the new model
  QVERIFY2(z.message().contains("anisotropic"), qPrintable(z.message()));
}

QTEST_MAIN(ZeemanWindowTest)
#include "zeemanwindow_test.moc"
