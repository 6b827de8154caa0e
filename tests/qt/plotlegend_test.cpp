// The plot window's content, offscreen: the data as soon as they are read
// or imported, the least-squares sigmas and alpha in the legend, and a
// figure at journal size that keeps its y range and the model's whole
// title.
#include "core/fieldnumber.h"
#include "headless/memorycontrols.h"
#include "ui/form.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/figurepainter.h"
#include "ui/qt/importdialog.h"
#include "ui/qt/lsqdialog.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/plotwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kovira;

namespace {

const std::string Src = KOVIRA_SOURCE_DIR;

std::unique_ptr<AppWindow> shownApp()
{
  auto app = std::make_unique<AppWindow>();
  app->show();
  if (!QTest::qWaitForWindowExposed(app.get()))
    qWarning("window not exposed");
  return app;
}

QString legend(const Figure& f)
{
  QStringList lines;
  for (const std::string& s : f.paramLines)
    lines << QString::fromStdString(s);
  return lines.join("\n");
}

} // namespace

class PlotLegendTest : public QObject
{
  Q_OBJECT

private slots:
  void showsDataAsSoonAsReadOrImported();
  void legendCarriesLeastSquaresSigmasAndAlpha();
  void journalSizeKeepsTheRangeAndTheTitle();
};

void PlotLegendTest::showsDataAsSoonAsReadOrImported()
{
  auto app = shownApp();
  PlotWindow& plot = app->showPlotWindow();
  QVERIFY(plot.canvas().figure().main.dataX.empty());
  app->form().controls().queueAnswer(Src + "/examples/data/cu_dimer_j-100.dat");
  app->findChild<QAction*>("actionOpenData")->trigger();
  QCOMPARE(plot.canvas().figure().main.dataX.size(), std::size_t(28));
  QCOMPARE(plot.canvas().figure().dataLabel, std::string("cu_dimer_j-100.dat"));

  // An instrument's file through the import dialog: 13 points.
  ImportDialog d(app->form(), app.get());
  QVERIFY(d.loadFile(
    QString::fromStdString(Src + "/tests/data/import/squid-old.dat")));
  d.findChild<QLineEdit*>("molarMass")->setText("249.68");
  QTemporaryDir dir;
  QVERIFY(d.writeTo(dir.filePath("imported.dat")));
  QCOMPARE(plot.canvas().figure().main.dataX.size(), std::size_t(13));
  QCOMPARE(plot.canvas().figure().dataLabel, std::string("imported.dat"));
}

void PlotLegendTest::legendCarriesLeastSquaresSigmasAndAlpha()
{
  auto app = shownApp();
  MainWindow& form = app->form();
  QtControls& ui = form.controls();
  form.clickWithAnswer(Ctl::Command1,
                       Src + "/examples/data/cu_dimer_j-100.dat");
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10, Src + "/examples/models/cu-dimer.fit");
  ui.setText(Ctl::J1value, "-10");
  ui.setText(Ctl::alpha, "0");
  ui.setTicked(Ctl::alphacheck, false);
  PlotWindow& plot = app->showPlotWindow();
  // Alpha's value even when it is zero and not varied.
  QVERIFY2(legend(plot.canvas().figure()).contains("\xCE\xB1 = 0"),
           qPrintable(legend(plot.canvas().figure())));

  ui.setTicked(Ctl::J1check, true);
  ui.setTicked(Ctl::gcheck, true);
  ui.setTicked(Ctl::alphacheck, true);
  app->findChild<QAction*>("actionLeastSquares")->trigger();
  LsqDialog* lsq = app->lsqDialog();
  QVERIFY(lsq);
  QTest::mouseClick(lsq->findChild<QPushButton*>("lsqRun"), Qt::LeftButton);
  QVERIFY(lsq->lastResult().has_value());
  double alphaSigma = 0;
  for (const LsqParam& p : lsq->lastResult()->params)
    if (p.which == Param::Alpha)
      alphaSigma = p.sigma;
  QVERIFY(alphaSigma > 0);
  // Alpha has no esd field: its sigma comes from the run.
  const QString after = legend(plot.canvas().figure());
  const QString alphaLine = QString::fromStdString(
    "\xCE\xB1 = " +
    valueWithSigma(strictdouble(ui.text(Ctl::alpha), "alpha"), alphaSigma));
  QVERIFY2(after.contains(alphaLine), qPrintable(after + "\n" + alphaLine));
  QVERIFY(after.contains("g = ") && after.contains("\xC2\xB1"));

  // A field edited since: the run's sigmas no longer belong to it.
  ui.setText(Ctl::alpha, "0.05");
  form.clickControl(Ctl::Command11); // Fit: draws with the fields
  const QString edited = legend(plot.canvas().figure());
  QVERIFY2(edited.contains("\xCE\xB1 = 0.05") &&
             !edited.contains("\xCE\xB1 = 0.05 \xC2\xB1"),
           qPrintable(edited));
}

void PlotLegendTest::journalSizeKeepsTheRangeAndTheTitle()
{
  auto rs = std::make_unique<RunState>();
  MemoryControls ui;
  startup(*rs, ui);
  firstShown(*rs, ui);
  ui.queueAnswer(Src + "/examples/data/cu_dimer_j-100.dat");
  QVERIFY(click(*rs, ui, Ctl::Command1).ok);
  QVERIFY(click(*rs, ui, Ctl::Command3).ok);
  ui.queueAnswer(Src + "/examples/models/cu-dimer.fit");
  QVERIFY(click(*rs, ui, Ctl::Command10).ok);
  ui.setText(Ctl::g_value, "2.1");
  ui.setText(Ctl::J1value, "-50");
  ui.setText(Ctl::alpha, "0.02");
  const std::string title =
    "Cu(II) dimer, Bleaney-Bowers, with a monomeric impurity fraction";
  const FigureSize journal; // 85 x 65 mm, one column
  const QSizeF pt(journal.widthMm / 25.4 * 72, journal.heightMm / 25.4 * 72);
  for (FigureView v : { FigureView::Chi, FigureView::InvChi, FigureView::ChiT })
    for (bool residuals : { false, true }) {
      FigureOptions o;
      o.view = v;
      o.residuals = residuals;
      const Figure f =
        buildFigure(*rs, ui, o, { rs->dataName, title, std::nullopt });
      const Figure a = arrangeFigure(f, pt);
      const QString row =
        QString("view %1 residuals %2").arg(int(v)).arg(residuals);
      // The range grows by a third at most, and then to the next round
      // tick: never doubled.
      const double grown =
        (a.main.y.hi - a.main.y.lo) / (f.main.y.hi - f.main.y.lo);
      QVERIFY2(grown <= 1.5 + 1e-9,
               qPrintable(row + QString(" grown %1").arg(grown)));
      // Every word of the title stands in the legend, which stays inside
      // the panel.
      const QString lines = legendLines(a, pt).join(" ");
      for (const QString& word : QString::fromStdString(title).split(' '))
        QVERIFY2(lines.contains(word), qPrintable(row + ": " + lines));
      QVERIFY(!lines.contains(QChar(0x2026)));
      const FigureLayout l = layoutFigure(a, pt);
      QVERIFY2(l.main.contains(l.legend), qPrintable(row));
    }
}

QTEST_MAIN(PlotLegendTest)
#include "plotlegend_test.moc"
