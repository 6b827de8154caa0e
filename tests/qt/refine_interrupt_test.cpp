// Refine in the real window, offscreen: the window is busy while it runs
// (every control but Interrupt disabled, progress shown), Interrupt, Esc or
// closing the window is noticed at the once-per-cycle poll, and in the esd
// phase a second Interrupt or a close stops the searches.
#include "core/chicalc.h"
#include "core/controls.h"
#include "model/modelkind.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/qtcontrols.h"
#include "ui/qt/qtsurface.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using kovira::Ctl;
using kovira::MainWindow;

namespace {

template<class T>
T* child(MainWindow& w, Ctl c)
{
  return w.findChild<T*>(kovira::name(c));
}

// A single point at 300 K that wants |J1| = 1000 K from a model even in J1:
// J1 moves at every cycle from 0, so the search would run 155 cycles.
void setUpLongRefinement(MainWindow& w)
{
  auto& rs = w.runState();
  auto& ui = w.controls();
  rs.fitkind = kovira::kindCode(kovira::ModelKind::Power);
  rs.nterms = 2;
  rs.nJ = 1;
  rs.pcoef[1][1] = 0.75f;
  rs.pcoef[1][2] = 1;
  rs.pcoef[2][2] = 1;
  rs.Jval[1] = 1000;
  rs.npts = 1;
  rs.tdat[1] = 300;
  rs.xdat[1] = static_cast<float>(kovira::chicalc(rs, ui, 300));
  ui.setText(Ctl::J1value, "0");
  ui.setVisible(Ctl::J1check, true);
  ui.setVisible(Ctl::J1value, true);
  ui.setTicked(Ctl::J1check, true);
  ui.select(Ctl::Option7);
}

// A model the measure does not depend on: the cycles settle at once and
// each esd search would run to its step limit unless stopped.
void setUpEndlessEsd(MainWindow& w)
{
  auto& rs = w.runState();
  auto& ui = w.controls();
  rs.fitkind = 0;
  rs.nJ = 1;
  rs.npts = 2;
  rs.tdat[1] = 50;
  rs.tdat[2] = 100;
  rs.xdat[1] = 0.02f;
  rs.xdat[2] = 0.01f;
  ui.setText(Ctl::TIP, "0.01");
  ui.setText(Ctl::J1value, "3");
  ui.setVisible(Ctl::J1check, true);
  ui.setVisible(Ctl::J1value, true);
  ui.setTicked(Ctl::J1check, true);
  ui.setTicked(Ctl::gcheck, true);
  ui.select(Ctl::Option7);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject
{
  int paints = 0;
  bool eventFilter(QObject* o, QEvent* e) override
  {
    paints += e->type() == QEvent::Paint;
    return QObject::eventFilter(o, e);
  }
};

} // namespace

class RefineInterruptTest : public QObject
{
  Q_OBJECT

private slots:
  void interruptAtThePoll_data();
  void interruptAtThePoll();
  void stopInTheEsdPhase_data();
  void stopInTheEsdPhase();
};

void RefineInterruptTest::interruptAtThePoll_data()
{
  QTest::addColumn<QString>("how");
  QTest::newRow("Interrupt button") << "button";
  QTest::newRow("Esc key") << "esc";
  QTest::newRow("closing the window") << "close";
}

void RefineInterruptTest::interruptAtThePoll()
{
  QFETCH(QString, how);
  auto w = std::make_unique<MainWindow>();
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  QTest::mouseClick(child<QPushButton>(*w, Ctl::Command3), Qt::LeftButton);
  setUpLongRefinement(*w);

  // Runs at the first moment the refinement lets events through.
  bool checked = false;
  QTimer::singleShot(0, w.get(), [&] {
    checked = true;
    QVERIFY(w->controls().busy());
    QVERIFY(!child<QPushButton>(*w, Ctl::Command9)->isEnabled());
    QVERIFY(!child<QPushButton>(*w, Ctl::Command11)->isEnabled());
    QVERIFY(!child<QLineEdit>(*w, Ctl::g_value)->isEnabled());
    QVERIFY(child<QPushButton>(*w, Ctl::interrupt)->isEnabled());
    auto* bar = w->findChild<QProgressBar*>("progress");
    QVERIFY(bar && bar->isVisible());
    if (how == "button")
      QTest::mouseClick(child<QPushButton>(*w, Ctl::interrupt), Qt::LeftButton);
    else if (how == "esc")
      QTest::keyClick(w.get(), Qt::Key_Escape);
    else {
      w->close();
      QVERIFY(w->isVisible()); // closed only once the refinement ends
    }
  });
  QTest::mouseClick(child<QPushButton>(*w, Ctl::Command9), Qt::LeftButton);

  QVERIFY(checked);
  auto& ui = w->controls();
  QVERIFY(!ui.busy());
  // Stopped at the first poll: one cycle, one step down, steps not halved;
  // the esd search still ran.
  QCOMPARE(QString::fromStdString(ui.text(Ctl::J1value)), QString("-12"));
  QCOMPARE(QString::fromStdString(ui.text(Ctl::remark)),
           QString("Tolerance in J:  12 K; in g .05"));
  QVERIFY(ui.text(Ctl::sigmaJ1) != "Text1");
  // Busy no more: the controls back as they were, the progress hidden, and
  // a close asked for during the run done now.
  QVERIFY(child<QPushButton>(*w, Ctl::Command9)->isEnabled());
  QVERIFY(child<QPushButton>(*w, Ctl::Command1)->isEnabled());
  QVERIFY(!child<QWidget>(*w, Ctl::Option8)->isEnabled());
  QVERIFY(w->findChild<QProgressBar*>("progress")->isHidden());
  QCOMPARE(w->isVisible(), how != "close");
}

void RefineInterruptTest::stopInTheEsdPhase_data()
{
  QTest::addColumn<QString>("how");
  QTest::newRow("second Interrupt") << "second";
  QTest::newRow("closing the window") << "close";
}

// The esd phase shows its own progress; a second Interrupt, or a close,
// ends the search under way and the ones after it, whose fields then say
// "stopped"; the note of how the run ended stays readable after it.
void RefineInterruptTest::stopInTheEsdPhase()
{
  QFETCH(QString, how);
  auto w = std::make_unique<MainWindow>();
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  QTest::mouseClick(child<QPushButton>(*w, Ctl::Command3), Qt::LeftButton);
  setUpEndlessEsd(*w);
  auto* bar = w->findChild<QProgressBar*>("progress");
  QVERIFY(bar);

  QStringList seen; // the progress texts, in order, without repeats
  bool firstPressed = false, stopped = false;
  auto* timer = new QTimer(w.get());
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (!w->controls().busy() || stopped)
      return;
    const QString f = bar->format();
    if (seen.isEmpty() || seen.back() != f)
      seen << f;
    if (how == "second" && !firstPressed && f.startsWith("Cycle")) {
      firstPressed = true;
      QTest::mouseClick(child<QPushButton>(*w, Ctl::interrupt), Qt::LeftButton);
    }
    if (f == "esd of J1: step 5") {
      stopped = true;
      if (how == "second")
        QTest::mouseClick(child<QPushButton>(*w, Ctl::interrupt),
                          Qt::LeftButton);
      else
        w->close();
    }
  });
  timer->start(0);
  QTest::mouseClick(child<QPushButton>(*w, Ctl::Command9), Qt::LeftButton);
  timer->stop();

  QVERIFY2(stopped, qPrintable(seen.join(" | ")));
  QVERIFY(seen.contains("esd of J1: step 1"));
  auto& ui = w->controls();
  QVERIFY(!ui.busy());
  QCOMPARE(QString::fromStdString(ui.text(Ctl::sigmaJ1)), QString("stopped"));
  QCOMPARE(QString::fromStdString(ui.text(Ctl::sigmag)), QString("stopped"));
  QCOMPARE(QString::fromStdString(ui.text(Ctl::g_value)), QString("2"));
  if (how == "close") {
    QVERIFY(!w->isVisible());
    return;
  }
  // The remark ends with the tolerance line; the note keeps the news.
  QVERIFY(QString::fromStdString(ui.text(Ctl::remark))
            .startsWith("Tolerance in J: "));
  auto* note = w->findChild<QLabel*>("runNote");
  QVERIFY(note && note->isVisible());
  QCOMPARE(note->text(),
           QString("Refinement interrupted after 2 cycles; esd searches "
                   "stopped"));
  QVERIFY(bar->isHidden());

  // The window paints its final state without waiting for input.
  PaintCounter counter;
  w->graph().installEventFilter(&counter);
  QTRY_VERIFY(counter.paints > 0);

  // The next command clears the note.
  QTest::mouseClick(child<QPushButton>(*w, Ctl::Command11), Qt::LeftButton);
  QVERIFY(note->isHidden());
}

QTEST_MAIN(RefineInterruptTest)
#include "refine_interrupt_test.moc"
