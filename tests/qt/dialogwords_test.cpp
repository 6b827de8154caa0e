// What the dialogs say, offscreen: Build cluster names the ".spin" a ".fit"
// came from and the row an error is in, the energy levels have a labelled
// axis in K, the import dialog asks for the instrument's file.
#include "ui/qt/appwindow.h"
#include "ui/qt/buildclusterdialog.h"
#include "ui/qt/importdialog.h"
#include "ui/qt/levelswindow.h"
#include "ui/qt/mainwindow.h"

#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovira;

namespace {

const char* const Ring = "title Ni8 ring\nconvention -2J\n"
                         "centre Ni1 1\ncentre Ni2 1\ncentre Ni3 1\n"
                         "bond Ni1 Ni2 J1\nbond Ni2 Ni3 J1\n";

QByteArray readAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

} // namespace

class DialogWordsTest : public QObject
{
  Q_OBJECT

private slots:
  void fitNamesTheSpinItWasBuiltFrom();
  void tableErrorsNameTheRow();
  void levelsHaveAnEnergyAxis();
  void importAsksForTheInstrumentsFile();
};

void DialogWordsTest::fitNamesTheSpinItWasBuiltFrom()
{
  QTemporaryDir dir;
  const QString spin = dir.filePath("ni-ring8.spin");
  write(spin, Ring);
  BuildClusterDialog d;
  QVERIFY(d.openSpin(spin));
  QVERIFY(d.saveFit(dir.filePath("ring8.fit")));
  QByteArray fit = readAll(dir.filePath("ring8.fit"));
  QVERIFY2(fit.contains("Built from the spin file ni-ring8.spin "), fit);

  // Saved under another name: the ".fit" names that one.
  QVERIFY(d.saveSpin(dir.filePath("ring-copy.spin")));
  QVERIFY(d.saveFit(dir.filePath("ring8.fit")));
  fit = readAll(dir.filePath("ring8.fit"));
  QVERIFY2(fit.contains("Built from the spin file ring-copy.spin "), fit);

  // Typed in, never a file: no name is made up.
  QVERIFY(d.setSpinText(Ring));
  QVERIFY(d.saveFit(dir.filePath("typed.fit")));
  fit = readAll(dir.filePath("typed.fit"));
  QVERIFY2(fit.contains("(none: typed in Build cluster)") &&
             !fit.contains("typed.spin"),
           fit);

  QVERIFY(!d.openSpin(dir.filePath("no-such.spin")));
  QVERIFY(d.status().startsWith("Not opened"));
}

void DialogWordsTest::tableErrorsNameTheRow()
{
  BuildClusterDialog d;
  QVERIFY(d.setSpinText(Ring));
  auto* centres = d.findChild<QTableWidget*>("centres");
  auto* bonds = d.findChild<QTableWidget*>("bonds");
  QVERIFY(centres && bonds);

  centres->item(2, 1)->setText("2/3");
  QVERIFY2(d.status().startsWith("Not yet a cluster: centre Ni3: "),
           qPrintable(d.status()));
  QVERIFY(!d.status().contains("line "));
  centres->item(2, 1)->setText("1");
  QVERIFY2(d.status().contains("states"), qPrintable(d.status()));

  bonds->item(1, 1)->setText("Ni9");
  QVERIFY2(d.status().startsWith("Not yet a cluster: bond Ni2-Ni9 (row 2): "),
           qPrintable(d.status()));
  bonds->item(1, 1)->setText("Ni3");
  centres->item(1, 0)->setText("");
  QVERIFY2(d.status().startsWith("Not yet a cluster: centre in row 2: "),
           qPrintable(d.status()));

  // A text given whole still names its own lines.
  QVERIFY(!d.setSpinText("convention -J\ncentre a 2/3\n"));
  QVERIFY(d.status().contains("line 2"));
}

void DialogWordsTest::levelsHaveAnEnergyAxis()
{
  AppWindow w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  MainWindow& form = w.form();
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10,
                       std::string(KOVIRA_SOURCE_DIR) +
                         "/examples/models/cu-dimer.spin");
  form.controls().setText(Ctl::J1value, "-10");
  LevelsWindow& lv = w.levelsWindow();
  lv.refresh();
  lv.show();
  // Levels at 0 and 20 K: the axis from 0 over 20 in round steps.
  const FigureAxis& a = lv.energyAxis();
  QCOMPARE(a.title, std::string("E / K"));
  QCOMPARE(a.lo, 0.0);
  QVERIFY(a.hi >= 20);
  QVERIFY(a.ticks.size() >= 3);
  QCOMPARE(a.ticks.front().label, std::string("0"));
  // The axis is drawn: ink in the left margin beside the diagram.
  const QImage im = lv.grab().toImage();
  int ink = 0;
  for (int y = 60; y < im.height() - 60; ++y)
    for (int x = 0; x < 40; ++x)
      ink += qGray(im.pixel(x, y)) < 128;
  QVERIFY2(ink > 30, qPrintable(QString::number(ink)));
}

void DialogWordsTest::importAsksForTheInstrumentsFile()
{
  AppWindow app;
  ImportDialog d(app.form());
  const QString all = [&d] {
    QStringList words;
    for (QLabel* l : d.findChildren<QLabel*>())
      words << l->text();
    return words.join("\n");
  }();
  QVERIFY2(all.contains("Instrument file"), qPrintable(all));
  QVERIFY(!all.contains("Export file"));
  QVERIFY2(d.message().contains("instrument"), qPrintable(d.message()));
}

QTEST_MAIN(DialogWordsTest)
#include "dialogwords_test.moc"
