// View > Plot window, offscreen: it opens from the menu, follows the form
// after each command and at each refinement cycle without changing what
// the commands compute, zooms with the wheel and a rubber band, and exports.
#include "ui/qt/appwindow.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/plotwindow.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace kovira;

namespace {

const std::string Src = KOVIRA_SOURCE_DIR;

// The dimer data and model, with starting values a refinement improves.
void loadDimer(MainWindow& form)
{
  form.clickWithAnswer(Ctl::Command1,
                       Src + "/examples/data/cu_dimer_j-100.dat");
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10, Src + "/examples/models/cu-dimer.fit");
  QtControls& ui = form.controls();
  ui.setText(Ctl::g_value, "1.9");
  ui.setText(Ctl::J1value, "-5");
  ui.setText(Ctl::alpha, "0.02");
  ui.setTicked(Ctl::J1check, true);
  ui.setTicked(Ctl::gcheck, true);
}

std::unique_ptr<AppWindow> shownApp()
{
  auto app = std::make_unique<AppWindow>();
  app->show();
  if (!QTest::qWaitForWindowExposed(app.get()))
    qWarning("window not exposed");
  return app;
}

PlotWindow* openPlot(AppWindow& app)
{
  auto* action = app.viewMenu()->findChild<QAction*>("actionPlotWindow");
  if (!action)
    return nullptr;
  action->trigger();
  return app.plotWindow();
}

} // namespace

class PlotWindowTest : public QObject
{
  Q_OBJECT

private slots:
  void opensFromTheViewMenuAsItsOwnWindow();
  void followsEveryCommandAndEveryCycleWithoutChangingTheResults();
  void zoomsAndResets();
  void exportsAndClosesWithTheApplication();
  void showsMagnetisationPerIsotherm();
};

void PlotWindowTest::opensFromTheViewMenuAsItsOwnWindow()
{
  auto app = shownApp();
  PlotWindow* plot = openPlot(*app);
  QVERIFY(plot);
  QVERIFY(plot->isVisible());
  QVERIFY(plot->isWindow());
  QVERIFY(plot->minimumSize() != plot->maximumSize()); // resizable
  const QSize before = plot->size();
  plot->resize(before + QSize(200, 100));
  QCOMPARE(plot->size(), before + QSize(200, 100));
  // A second trigger shows the same window.
  QCOMPARE(openPlot(*app), plot);
}

void PlotWindowTest::followsEveryCommandAndEveryCycleWithoutChangingTheResults()
{
  auto withPlot = shownApp();
  PlotWindow* plot = openPlot(*withPlot);
  QVERIFY(plot);
  MainWindow& form = withPlot->form();

  loadDimer(form);
  const Figure& f = plot->canvas().figure();
  QCOMPARE(f.main.dataX.size(), static_cast<std::size_t>(form.runState().npts));
  QCOMPARE(f.view, FigureView::InvChi); // the form's view at start
  form.clickControl(Ctl::Option3);
  QCOMPARE(plot->canvas().figure().view, FigureView::ChiT);
  QVERIFY(!plot->canvas().figure().main.curveX.empty());

  // The curves the window shows while the refinement runs.
  std::vector<std::vector<double>> curves;
  form.addFollower([&] {
    if (form.controls().busy())
      curves.push_back(plot->canvas().figure().main.curveY);
  });
  form.clickControl(Ctl::Command9);
  QVERIFY2(curves.size() >= 5, qPrintable(QString::number(curves.size())));
  int changes = 0;
  for (std::size_t i = 1; i < curves.size(); ++i)
    changes += curves[i] != curves[i - 1];
  QVERIFY2(changes >= 3, qPrintable(QString::number(changes)));
  // After the command the figure is the one of the final values.
  FigureOptions o;
  const Figure fresh = buildFigure(form.runState(), form.controls(), o, {});
  QCOMPARE(plot->canvas().figure().main.curveY, fresh.main.curveY);

  // The same session without the plot window ends in the same fields.
  auto without = shownApp();
  loadDimer(without->form());
  without->form().clickControl(Ctl::Option3);
  without->form().clickControl(Ctl::Command9);
  const ControlsState a = form.controls().snapshot();
  const ControlsState b = without->form().controls().snapshot();
  for (std::size_t i = 0; i < CtlCount; ++i)
    QVERIFY2(a.text[i] == b.text[i],
             qPrintable(QString("%1: %2 / %3")
                          .arg(name(ctlAt(i)))
                          .arg(QString::fromStdString(a.text[i]))
                          .arg(QString::fromStdString(b.text[i]))));
}

void PlotWindowTest::zoomsAndResets()
{
  auto app = shownApp();
  PlotWindow* plot = openPlot(*app);
  QVERIFY(plot);
  QVERIFY(QTest::qWaitForWindowExposed(plot));
  loadDimer(app->form());
  FigureCanvas& canvas = plot->canvas();
  const FigureAxis x0 = canvas.arranged().main.x;

  // One notch of the wheel in the middle of the panel zooms in about it.
  const FigureLayout l = canvas.figureLayout();
  const QPointF centre = l.main.center() * canvas.scale();
  QWheelEvent wheel(centre,
                    canvas.mapToGlobal(centre),
                    QPoint(),
                    QPoint(0, 120),
                    Qt::NoButton,
                    Qt::NoModifier,
                    Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(&canvas, &wheel);
  QVERIFY(plot->options().limits);
  const FigureLimits z = *plot->options().limits;
  const double mid = (x0.lo + x0.hi) / 2;
  QVERIFY(qAbs((z.tHi - z.tLo) - (x0.hi - x0.lo) / 1.2) < 1e-6 * x0.hi);
  QVERIFY(qAbs((z.tLo + z.tHi) / 2 - mid) < 0.01 * (x0.hi - x0.lo));
  QCOMPARE(canvas.arranged().main.x.lo, z.tLo);

  // R resets.
  QTest::keyClick(plot, Qt::Key_R);
  QVERIFY(!plot->options().limits);
  QCOMPARE(canvas.arranged().main.x.lo, x0.lo);

  // A rubber band from a quarter to the middle of the panel.
  const QRectF m = canvas.figureLayout().main;
  const QPoint from =
    (QPointF(m.left() + m.width() / 4, m.top() + m.height() / 4) *
     canvas.scale())
      .toPoint();
  const QPoint to = (m.center() * canvas.scale()).toPoint();
  QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&canvas, to);
  QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, to);
  QVERIFY(plot->options().limits);
  const FigureLimits band = *plot->options().limits;
  QVERIFY(band.tLo < band.tHi && band.yLo < band.yHi);
  QVERIFY(band.tHi - band.tLo < (x0.hi - x0.lo) / 3);
  QVERIFY(qAbs(band.tLo - (x0.lo + (x0.hi - x0.lo) / 4)) <
          0.02 * (x0.hi - x0.lo));
  // A click is not a band.
  QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, to);
  QCOMPARE(plot->options().limits->tLo, band.tLo);
  QTest::keyClick(plot, Qt::Key_Home);
  QVERIFY(!plot->options().limits);
}

void PlotWindowTest::exportsAndClosesWithTheApplication()
{
  auto app = shownApp();
  PlotWindow* plot = openPlot(*app);
  QVERIFY(plot);
  loadDimer(app->form());
  QTemporaryDir dir;
  std::string error;
  const QString svg = dir.filePath("plot.svg");
  QVERIFY2(plot->exportTo(svg.toStdString(), error), error.c_str());
  QFile f(svg);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(f.readAll().contains("<svg"));
  QVERIFY(!plot->exportTo(dir.filePath("plot.gif").toStdString(), error));

  app->close();
  QVERIFY(!plot->isVisible());
}

// M against H and against H/T: one marker set per isotherm, the M(H) data
// the session holds (a model's curve through the hook), and the view kept
// by a project.
void PlotWindowTest::showsMagnetisationPerIsotherm()
{
  auto app = shownApp();
  PlotWindow* plot = openPlot(*app);
  QVERIFY(plot);
  auto* view = plot->findChild<QComboBox*>("plotView");
  view->setCurrentIndex(view->findText("M against H"));
  QCOMPARE(plot->canvas().figure().view, FigureView::Mh);
  QVERIFY(plot->canvas().figure().main.dataX.empty());
  QVERIFY(plot->canvas().figure().note.find("no M(H) data") == 0);

  QTemporaryDir dir;
  QFile f(dir.filePath("ni.dat"));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("Ni\nH,M,T\n0,0,2\n20000,1.4,2\n20000,0.7,5\n40000,1.2,5\n");
  f.close();
  plot->setMhCurve([](double t, const std::vector<double>& h) {
    std::vector<double> m;
    for (double x : h)
      m.push_back(2 * std::tanh(x / 20000 / t));
    return m;
  });
  QVERIFY(app->openMhFile(dir.filePath("ni.dat").toStdString()));
  const Figure& fig = plot->canvas().figure();
  QCOMPARE(fig.setLabels, (std::vector<std::string>{ "2 K", "5 K" }));
  QCOMPARE(fig.main.dataSet, (std::vector<int>{ 0, 0, 1, 1 }));
  QVERIFY(!fig.main.curveX.empty());
  QCOMPARE(fig.dataLabel, std::string("ni.dat"));

  view->setCurrentIndex(view->findText("M against H/T"));
  QCOMPARE(plot->canvas().figure().view, FigureView::MhT);
  QCOMPARE(plot->canvas().figure().main.dataX[3], 8.0);
  QTemporaryDir out;
  std::string error;
  QVERIFY2(plot->exportTo(out.filePath("mht.svg").toStdString(), error),
           error.c_str());
}

QTEST_MAIN(PlotWindowTest)
#include "plotwindow_test.moc"
