// File > Import magnetometer data, offscreen: the menu entry opens the
// dialog; a fixture is read, its format and header shown, the fields typed,
// the preview follows, columns switch, and Write reads the new data file
// into the form as Read File does. A failing import writes nothing.
#include "core/controls.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/importdialog.h"
#include "ui/qt/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using kovira::AppWindow;
using kovira::ChiTPreview;
using kovira::Ctl;
using kovira::ImportDialog;

namespace {

QString fixture(const char* name)
{
  return QString(KOVIRA_SOURCE_DIR) + "/tests/data/import/" + name;
}

template<class T>
T* part(ImportDialog& d, const char* name)
{
  auto* w = d.findChild<T*>(name);
  if (!w)
    qWarning("no %s in the dialog", name);
  return w;
}

void type(ImportDialog& d, const char* field, const QString& text)
{
  auto* e = part<QLineEdit>(d, field);
  e->clear();
  QTest::keyClicks(e, text);
}

void choose(ImportDialog& d, const char* box, const QString& text)
{
  auto* c = part<QComboBox>(d, box);
  const int i = c->findText(text, Qt::MatchStartsWith);
  if (i < 0)
    qWarning("no item %s in %s", qPrintable(text), box);
  c->setCurrentIndex(i);
}

std::size_t previewPoints(ImportDialog& d)
{
  return part<ChiTPreview>(d, "preview")->pointCount();
}

// The dialog the File menu opens.
ImportDialog* openFromMenu(AppWindow& app)
{
  QAction* action = nullptr;
  for (QAction* a : app.fileMenu()->actions())
    if (a->objectName() == "actionImportMagnetometer")
      action = a;
  if (!action)
    return nullptr;
  if (action->text() != QString("Import magnetometer data…"))
    qWarning("menu text: %s", qPrintable(action->text()));
  action->trigger();
  return app.findChild<ImportDialog*>();
}

} // namespace

class ImportDialogTest : public QObject
{
  Q_OBJECT

private slots:
  void readsTypesPreviewsAndWrites();
  void switchesTheMomentColumn();
  void failedImportWritesAndChangesNothing();
  void fieldSweepsBecomeMhData();
  void openMagnetisationData();
  void molarTableWithoutHeading();
};

void ImportDialogTest::readsTypesPreviewsAndWrites()
{
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  ImportDialog* d = openFromMenu(app);
  QVERIFY(d);
  QVERIFY(d->isVisible());

  QVERIFY(d->loadFile(fixture("squid-old.dat")));
  QCOMPARE(part<QLabel>(*d, "formatLabel")->text(),
           QString("SQUID magnetometer, older generation, 14 rows, 7 columns"));
  QCOMPARE(part<QLabel>(*d, "headerLabel")->text(),
           QString("mass 12.3 mg; name CuSO4.5H2O; comment: eicosane 3.1"));
  QCOMPARE(part<QLineEdit>(*d, "massMg")->text(), QString("12.3"));
  QCOMPARE(part<QComboBox>(*d, "momentColumn")->currentText(),
           QString("Long Moment (emu)"));
  QCOMPARE(part<QComboBox>(*d, "errorColumn")->currentText(),
           QString("Long Scan Std Dev"));
  // No molar mass yet: nothing to preview or write.
  QVERIFY(d->message().startsWith("Error: no molar mass given (g/mol)"));
  QCOMPARE(previewPoints(*d), std::size_t(0));
  QVERIFY(!part<QPushButton>(*d, "writeButton")->isEnabled());

  type(*d, "molarMass", "249.68");
  QCOMPARE(previewPoints(*d), std::size_t(13));
  choose(*d, "holderKind", "eicosane");
  type(*d, "holderMass", "3.1");
  choose(*d, "diaKind", "formula");
  type(*d, "diaText", "Cu2+ SO42- 5H2O");
  QCOMPARE(part<QLabel>(*d, "diaValue")->text(),
           QString("χ_dia -0.0001161 emu/mol (Pascal's constants of Cu2+ "
                   "SO42- 5H2O); holder -5.41326e-05 emu/mol"));
  choose(*d, "branch", "run 1: rising 2-300 K");
  QCOMPARE(previewPoints(*d), std::size_t(8));
  QVERIFY(d->message().startsWith("14 rows, 1 without a moment, 5 on another "
                                  "branch; 8 pairs kept."));
  QVERIFY(d->reduction());
  // Curie-Weiss as the fixture was written: 0.125049 g^2 S(S+1)/(T - theta)
  // with g = 2.2, S = 1/2, theta = -0.5 K.
  const auto& first = d->reduction()->points.front();
  QCOMPARE(first.t, 2.0);
  QVERIFY(std::fabs(first.chi - 0.125049 * 2.2 * 2.2 * 0.75 / 2.5) < 1e-6);

  QTemporaryDir dir;
  const QString out = dir.filePath("cu.dat");
  QVERIFY(d->writeTo(out));
  QVERIFY(QFile::exists(out));
  auto& ui = app.form().controls();
  QCOMPARE(QString::fromStdString(ui.text(Ctl::remark)),
           QString("Data points read: 8"));
  QVERIFY(QString::fromStdString(ui.text(Ctl::comments))
            .startsWith("CuSO4.5H2O from squid-old.dat: 12.3 mg"));
  QCOMPARE(QString::fromStdString(ui.text(Ctl::Tmin)), QString("2"));
  QCOMPARE(QString::fromStdString(ui.text(Ctl::Tmax)), QString("300"));
  QCOMPARE(app.form().runState().npts, std::int16_t(8));
  QTRY_VERIFY(!app.findChild<ImportDialog*>()); // closed and deleted
}

void ImportDialogTest::switchesTheMomentColumn()
{
  AppWindow app;
  ImportDialog d(app.form());
  QVERIFY(d.loadFile(fixture("squid-new-dc.dat")));
  // Mass and molar mass come from this header.
  QCOMPARE(part<QLineEdit>(d, "molarMass")->text(), QString("290.79"));
  QCOMPARE(part<QComboBox>(d, "momentColumn")->currentText(),
           QString("DC Moment Free Ctr (emu)"));
  QVERIFY(d.reduction());
  const double free = d.reduction()->points.front().chi;
  choose(d, "momentColumn", "DC Moment Fixed Ctr (emu)");
  QCOMPARE(part<QComboBox>(d, "errorColumn")->currentText(),
           QString("DC Moment Err Fixed Ctr (emu)"));
  QVERIFY(d.reduction());
  // The fixed-centre fit was written 0.2 % higher.
  QVERIFY(std::fabs(d.reduction()->points.front().chi / free - 1.002) < 1e-5);
  // The blank VSM column leaves no rows.
  choose(d, "momentColumn", "Moment (emu)");
  QVERIFY(!d.reduction());
  QVERIFY(d.message().startsWith("Error: no rows left"));
  QCOMPARE(previewPoints(d), std::size_t(0));
}

void ImportDialogTest::failedImportWritesAndChangesNothing()
{
  AppWindow app;
  auto& ui = app.form().controls();
  const std::string remark = ui.text(Ctl::remark);
  ImportDialog d(app.form());
  // A plain table whose moment column is not chosen yet.
  QVERIFY(d.loadFile(fixture("table.csv")));
  QCOMPARE(d.message(),
           QString("Error: no known format: no moment column among the "
                   "columns found ('T (K)', 'H (Oe)', 'm (emu)', 'dm (emu)'); "
                   "choose it under Moment column"));
  QTemporaryDir dir;
  const QString out = dir.filePath("x.dat");
  QVERIFY(!d.writeTo(out));
  QVERIFY(!QFile::exists(out));
  QCOMPARE(ui.text(Ctl::remark), remark);
  QCOMPARE(app.form().runState().npts, std::int16_t(0));

  choose(d, "momentColumn", "m (emu)");
  type(d, "massMg", "7.5");
  type(d, "molarMass", "0");
  QCOMPARE(d.message(),
           QString("Error: the molar mass must be positive, not 0 g/mol"));
  QVERIFY(!d.writeTo(out));
  QVERIFY(!QFile::exists(out));

  QVERIFY(!d.loadFile(fixture("no-such-file.dat")));
  QVERIFY(d.message().startsWith("Error: cannot read "));
  QCOMPARE(ui.text(Ctl::remark), remark);
}

// Field sweeps: the rows become an M(H) file, read into the session beside
// the chi data; the temperature-sweep options are not offered.
void ImportDialogTest::fieldSweepsBecomeMhData()
{
  AppWindow app;
  ImportDialog* d = openFromMenu(app);
  QVERIFY(d);
  QVERIFY(d->loadFile(fixture("mh-brillouin.csv")));
  choose(*d, "sweepKind", "field sweeps");
  QVERIFY(!part<QComboBox>(*d, "branch")->isEnabled());
  QVERIFY(d->message().startsWith("Error: no sample mass given"));
  type(*d, "massMg", "8");
  type(*d, "molarMass", "300");
  QVERIFY2(d->message().startsWith("19 rows, 1 without a moment; 18 rows kept "
                                   "in 2 isotherms"),
           qPrintable(d->message()));
  QVERIFY(d->fieldSweeps() && !d->reduction());
  QTemporaryDir dir;
  QVERIFY(d->writeTo(dir.filePath("ni-mh.dat")));
  QVERIFY(app.mhData());
  QCOMPARE(app.mhData()->h.size(), std::size_t(18));
  QCOMPARE(app.form().runState().npts, std::int16_t(0));
  QVERIFY(QString::fromStdString(app.form().controls().text(Ctl::remark))
            .startsWith("M(H) rows read: 18 in 2 isotherms"));
}

// File > Open magnetisation data...: a good file is kept, a refused one
// leaves the kept one and says why in remark.
void ImportDialogTest::openMagnetisationData()
{
  AppWindow app;
  QTemporaryDir dir;
  auto write = [&dir](const char* name, const char* text) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return dir.filePath(name).toStdString();
  };
  const std::string good = write("good.dat", "c\nh\n0,0,2\n10000,0.8,2\n");
  const std::string bad = write("bad.dat", "c\nh\n0,0,2\n10000,0.8\n");
  auto* open = app.findChild<QAction*>("actionOpenMh");
  QVERIFY(open);
  auto& ui = app.form().controls();
  ui.queueAnswer(good);
  open->trigger();
  QVERIFY(app.mhData());
  QCOMPARE(app.mhData()->file, good);
  ui.queueAnswer(bad);
  open->trigger();
  QCOMPARE(app.mhData()->file, good);
  QVERIFY2(QString::fromStdString(ui.text(Ctl::remark))
             .contains("line 4: the last row has no temperature"),
           ui.text(Ctl::remark).c_str());
  ui.clearAnswers();
}

// A chi*T table without a heading: columns by position, no mass needed.
void ImportDialogTest::molarTableWithoutHeading()
{
  AppWindow app;
  ImportDialog d(app.form());
  QVERIFY(d.loadFile(fixture("chit-noheading.txt")));
  choose(d, "momentColumn", "2");
  choose(d, "quantity", "χT");
  QVERIFY2(d.message().startsWith("8 rows; 8 pairs kept"),
           qPrintable(d.message()));
  QVERIFY(d.reduction());
  // 0.125049 g^2 S(S+1) / (T - theta) at 300 K: g 2.1, S 1, theta -2 K.
  QCOMPARE(qRound(d.reduction()->points.back().chi * 1e7),
           qRound(0.125049 * 2.1 * 2.1 * 2 / 302 * 1e7));
}

QTEST_MAIN(ImportDialogTest)
#include "importdialog_test.moc"
