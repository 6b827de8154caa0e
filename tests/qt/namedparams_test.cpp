// The named parameters of a ".spin" model in the Least squares window,
// offscreen: a row per name, values typed set the record as "param" does,
// bad values and bounds are refused with the reason and change nothing,
// ticked rows vary in Run, and the run's values come back into the table.
#include "core/chicalc.h"
#include "model/evaluator.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/lsqdialog.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/namedparams.h"
#include "ui/qt/qtcontrols.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

using kovira::AppWindow;
using kovira::Ctl;
using kovira::LsqDialog;
using kovira::NamedParamsTable;

namespace {

std::string source(const std::string& rel)
{
  return std::string(KOVIRA_SOURCE_DIR) + "/" + rel;
}

// Select fitting function, with the fitting panel open.
void loadModel(AppWindow& app, const std::string& rel)
{
  if (!app.form().controls().widget(Ctl::Command10)->isVisibleTo(&app.form()))
    app.form().clickControl(Ctl::Command3);
  QVERIFY(app.form().clickWithAnswer(Ctl::Command10, source(rel)).ok);
}

void type(QTableWidget* t, int row, int col, const QString& text)
{
  t->item(row, col)->setText(text);
}

} // namespace

class NamedParamsTest : public QObject
{
  Q_OBJECT

private slots:
  void rowsFollowTheModel();
  void editsAreCheckedAndRefused();
  void runVariesTickedNames();
};

void NamedParamsTest::rowsFollowTheModel()
{
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  LsqDialog& dlg = app.lsqDialogMade();
  dlg.show();
  auto* named = dlg.findChild<NamedParamsTable*>("lsqNamedParams");
  QVERIFY(named);
  QVERIFY(named->isHidden()); // no model
  loadModel(app, "examples/models/ni-single-ion.spin");
  QVERIFY(named->isVisible());
  QTableWidget* t = named->table();
  QCOMPARE(t->rowCount(), 3);
  QCOMPARE(t->item(0, NamedParamsTable::NameCol)->text(), QString("gNi"));
  QCOMPARE(t->item(1, NamedParamsTable::NameCol)->text(), QString("DNi"));
  QCOMPARE(t->item(0, NamedParamsTable::ValueCol)->text(), QString("2"));
  // A tick and a bound survive a reload of a model with the same names.
  t->item(1, NamedParamsTable::VaryCol)->setCheckState(Qt::Checked);
  type(t, 1, NamedParamsTable::LowCol, "0");
  loadModel(app, "examples/models/ni-single-ion.spin");
  QCOMPARE(t->item(1, NamedParamsTable::VaryCol)->checkState(), Qt::Checked);
  QCOMPARE(t->item(1, NamedParamsTable::LowCol)->text(), QString("0"));
  const kovira::BoundSpec b =
    dlg.currentSetup().bounds[kovira::at(kovira::namedParam(1))];
  QCOMPARE(b.lo, 0.0);
  QCOMPARE(b.hi, std::numeric_limits<double>::infinity());
  // The setup a project saves lists the ticked name, and puts it back.
  const kovira::LsqSetup saved = dlg.currentSetup();
  QVERIFY(std::count(saved.params.begin(),
                     saved.params.end(),
                     kovira::namedParam(1)) == 1);
  t->item(1, NamedParamsTable::VaryCol)->setCheckState(Qt::Unchecked);
  dlg.restoreSetup(saved, std::nullopt);
  QCOMPARE(t->item(1, NamedParamsTable::VaryCol)->checkState(), Qt::Checked);
  QCOMPARE(t->item(0, NamedParamsTable::VaryCol)->checkState(), Qt::Unchecked);
  // A model without names hides the table.
  loadModel(app, "examples/models/cu-dimer.fit");
  QVERIFY(named->isHidden());
  QCOMPARE(t->rowCount(), 0);
}

void NamedParamsTest::editsAreCheckedAndRefused()
{
  AppWindow app;
  loadModel(app, "examples/models/ni-single-ion.spin");
  LsqDialog& dlg = app.lsqDialogMade();
  auto* named = dlg.findChild<NamedParamsTable*>("lsqNamedParams");
  QTableWidget* t = named->table();
  kovira::RunState& rs = app.form().runState();
  auto& ui = app.form().controls();

  type(t, 1, NamedParamsTable::ValueCol, " 7.5 ");
  QCOMPARE(rs.named[1], 7.5);
  QVERIFY(named->status().isEmpty());
  QCOMPARE(t->item(1, NamedParamsTable::ValueCol)->text(), QString("7.5"));

  // Refused values: the reason shown, the record and the cell as before.
  for (const char* bad : { "abc", "", "nan", "1e999" }) {
    type(t, 1, NamedParamsTable::ValueCol, bad);
    QCOMPARE(rs.named[1], 7.5);
    QVERIFY2(named->status().contains("DNi"), qPrintable(named->status()));
    QCOMPARE(t->item(1, NamedParamsTable::ValueCol)->text(), QString("7.5"));
    QVERIFY(ui.text(Ctl::remark).rfind("Error: ", 0) == 0);
  }

  // Bounds: both sides, one side open, "none", back to the default.
  const std::size_t d = kovira::at(kovira::namedParam(1));
  struct BoundCase
  {
    const char *lo, *hi;
    kovira::BoundSpec::Mode mode;
    double wantLo, wantHi;
  };
  constexpr double Inf = std::numeric_limits<double>::infinity();
  using M = kovira::BoundSpec::Mode;
  const BoundCase cases[] = { { "0", "20", M::Range, 0, 20 },
                              { "-5", "", M::Range, -5, Inf },
                              { "none", "none", M::Range, -Inf, Inf },
                              { "", "", M::Default, -Inf, Inf } };
  for (const BoundCase& c : cases) {
    type(t, 1, NamedParamsTable::LowCol, c.lo);
    type(t, 1, NamedParamsTable::HighCol, c.hi);
    const kovira::BoundSpec b = dlg.currentSetup().bounds[d];
    QCOMPARE(b.mode, c.mode);
    if (c.mode == M::Range) {
      QCOMPARE(b.lo, c.wantLo);
      QCOMPARE(b.hi, c.wantHi);
    }
    QVERIFY(named->status().isEmpty());
  }
  type(t, 1, NamedParamsTable::LowCol, "0");
  type(t, 1, NamedParamsTable::HighCol, "20");
  // Refused bounds keep the last good ones, in the cells too.
  for (const auto& bad :
       { std::pair<int, const char*>{ NamedParamsTable::LowCol, "x1" },
         { NamedParamsTable::HighCol, "-1" } }) {
    type(t, 1, bad.first, bad.second);
    QVERIFY2(named->status().startsWith("Error: ") &&
               named->status().contains("DNi"),
             qPrintable(named->status()));
    const kovira::BoundSpec b = dlg.currentSetup().bounds[d];
    QCOMPARE(b.lo, 0.0);
    QCOMPARE(b.hi, 20.0);
    QCOMPARE(t->item(1, NamedParamsTable::LowCol)->text(), QString("0"));
    QCOMPARE(t->item(1, NamedParamsTable::HighCol)->text(), QString("20"));
  }
}

// Synthetic chi of one ion at gNi 2.2, DNi 9 (written by the model itself),
// fitted from DNi 1 with gNi and DNi ticked in the table.
void NamedParamsTest::runVariesTickedNames()
{
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  auto& form = app.form();
  auto& ui = form.controls();
  loadModel(app, "examples/models/ni-single-ion.spin");
  LsqDialog& dlg = app.lsqDialogMade();
  dlg.show();
  QTableWidget* t = dlg.findChild<NamedParamsTable*>("lsqNamedParams")->table();
  ui.setText(Ctl::alpha, "0");
  type(t, 0, NamedParamsTable::ValueCol, "2.2");
  type(t, 1, NamedParamsTable::ValueCol, "9");
  QTemporaryDir dir;
  const std::string data = dir.filePath("ni.dat").toStdString();
  {
    std::ofstream out(data);
    out << "synthetic Ni(II)\nT,chi\n";
    out.precision(17);
    for (double T = 2; T < 300; T *= 1.25)
      out << T << "," << kovira::chicalc(form.runState(), ui, T) << "\n";
  }
  QVERIFY(form.clickWithAnswer(Ctl::Command1, data).ok);
  QCOMPARE(t->rowCount(), 3); // the model stays
  type(t, 1, NamedParamsTable::ValueCol, "1");
  type(t, 1, NamedParamsTable::LowCol, "0");
  type(t, 1, NamedParamsTable::HighCol, "50");
  for (Ctl c : { Ctl::gcheck, Ctl::thetacheck, Ctl::alphacheck, Ctl::Check3 })
    ui.setTicked(c, false);
  // Nothing ticked anywhere: the run says so.
  dlg.run();
  QVERIFY(!dlg.lastResult().has_value());
  t->item(0, NamedParamsTable::VaryCol)->setCheckState(Qt::Checked);
  t->item(1, NamedParamsTable::VaryCol)->setCheckState(Qt::Checked);
  dlg.run();
  QVERIFY(dlg.lastResult().has_value());
  QCOMPARE(dlg.lastResult()->params.size(), std::size_t{ 2 });
  const double g = t->item(0, NamedParamsTable::ValueCol)->text().toDouble();
  const double D = t->item(1, NamedParamsTable::ValueCol)->text().toDouble();
  QVERIFY2(std::fabs(g - 2.2) < 1e-5, qPrintable(QString::number(g)));
  QVERIFY2(std::fabs(D - 9) < 1e-3, qPrintable(QString::number(D)));
  QCOMPARE(form.runState().named[1], D);
}

QTEST_MAIN(NamedParamsTest)
#include "namedparams_test.moc"
