// The application window on a screen smaller than the zoomed form,
// offscreen: the window keeps within the screen and the form scrolls; tick
// boxes and option buttons grow with the zoom.
#include "ui/qt/appwindow.h"
#include "ui/qt/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovira;

namespace {

QRect indicator(QAbstractButton* b, QStyle::SubElement e)
{
  QStyleOptionButton o;
  o.initFrom(b);
  return b->style()->subElementRect(e, &o, b);
}

} // namespace

class WindowScrollTest : public QObject
{
  Q_OBJECT

private slots:
  void zoomedFormScrollsWithinTheScreen();
};

void WindowScrollTest::zoomedFormScrollsWithinTheScreen()
{
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  const QSize screen = app.screen()->availableGeometry().size();
  QCOMPARE(screen, QSize(1280, 800));
  MainWindow& form = app.form();
  QScrollArea* scroll = app.formScroll();
  QVERIFY(scroll);
  // At 100 % the whole form shows, unscrolled.
  QCOMPARE(form.size(), QSize(951, 631));
  QVERIFY(!scroll->horizontalScrollBar()->isVisible());
  QVERIFY(!scroll->verticalScrollBar()->isVisible());
  QVERIFY(app.width() >= form.width());
  auto* tick = qobject_cast<QCheckBox*>(form.controls().widget(Ctl::gcheck));
  auto* option =
    qobject_cast<QRadioButton*>(form.controls().widget(Ctl::Option1));
  const QRect tick100 = indicator(tick, QStyle::SE_CheckBoxIndicator);
  const QRect option100 = indicator(option, QStyle::SE_RadioButtonIndicator);

  app.findChild<QAction*>("zoom200")->trigger();
  QCOMPARE(form.size(), QSize(1902, 1262));
  QVERIFY2(app.width() <= screen.width() && app.height() <= screen.height(),
           qPrintable(QString("%1 x %2").arg(app.width()).arg(app.height())));
  QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
  QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
  // Scrolling brings the far corner of the form into view.
  scroll->horizontalScrollBar()->setValue(
    scroll->horizontalScrollBar()->maximum());
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  const QPoint corner =
    form.mapTo(scroll->viewport(), QPoint(form.width() - 1, form.height() - 1));
  QVERIFY(scroll->viewport()->rect().contains(corner));

  const QRect tick200 = indicator(tick, QStyle::SE_CheckBoxIndicator);
  const QRect option200 = indicator(option, QStyle::SE_RadioButtonIndicator);
  QVERIFY2(
    std::abs(tick200.width() - 2 * tick100.width()) <= 1,
    qPrintable(QString("%1 -> %2").arg(tick100.width()).arg(tick200.width())));
  QVERIFY(std::abs(option200.height() - 2 * option100.height()) <= 1);

  // Back at 100 % the window holds the form again, the indicators as before.
  app.findChild<QAction*>("zoom100")->trigger();
  QVERIFY(app.width() >= form.width());
  QCOMPARE(indicator(tick, QStyle::SE_CheckBoxIndicator), tick100);
}

// A screen of 1280 x 800, smaller than the form at 200 %.
int main(int argc, char** argv)
{
  QTemporaryDir dir;
  const QString config = dir.filePath("screen.json");
  QFile f(config);
  if (!f.open(QIODevice::WriteOnly))
    return 1;
  f.write(R"({ "screens": [ { "name": "small", "x": 0, "y": 0,
      "width": 1280, "height": 800, "logicalDpi": 96,
      "logicalBaseDpi": 96 } ] })");
  f.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  QApplication app(argc, argv);
  WindowScrollTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "windowscroll_test.moc"
