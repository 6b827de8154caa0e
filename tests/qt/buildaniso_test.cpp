// Model > Build cluster... with anisotropic centres, offscreen: the g, D,
// E and Euler columns become the centre line's keys (empty: not given),
// a ".spin" read fills them, bad entries are refused naming the centre,
// and the file saved is read back with the same values.
#include "spin/spinfile.h"
#include "ui/qt/buildclusterdialog.h"

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using kovira::BuildClusterDialog;

namespace {

// Types a centre row: name, spin, g, D, E, Euler.
void typeCentre(BuildClusterDialog& d, const QStringList& cells)
{
  auto* t = d.findChild<QTableWidget*>("centres");
  const int r = t->rowCount();
  t->insertRow(r);
  for (int c = 0; c < cells.size(); ++c)
    t->setItem(r, c, new QTableWidgetItem(cells[c]));
}

} // namespace

class BuildAnisoTest : public QObject
{
  Q_OBJECT
private slots:
  void columnsBecomeKeys();
  void badEntriesNameTheCentre();
  void savedFileReadsBack();
};

void BuildAnisoTest::columnsBecomeKeys()
{
  BuildClusterDialog d; // empty tables, convention -2J
  typeCentre(d, { "Co1", "3/2", "2.3 2.4, 2.6", "-20", "2", "10,20, 30" });
  typeCentre(d, { "Ni1", "1", "gNi", "DNi", "", "" });
  typeCentre(d, { "Cu1", "1/2", "", "", "", "" });
  QCOMPARE(d.spinText(),
           QString("convention -2J\n"
                   "centre Co1 3/2 g=2.3,2.4,2.6 D=-20 E=2 euler=10,20,30\n"
                   "centre Ni1 1 g=gNi D=DNi\n"
                   "centre Cu1 1/2\n"));
  QVERIFY2(d.status().startsWith("24 states"), qPrintable(d.status()));
  QVERIFY2(d.status().contains("anisotropic"), qPrintable(d.status()));

  // A file read fills the columns and gives its own text back; a zero
  // left at its default stays empty.
  const QString text = "title pair\nconvention -J\n"
                       "centre a 1 g=2.1 D=8 E=0.8\n"
                       "centre b 3/2 g=gB D=DB euler=0,90,thetaB\n"
                       "centre c 1/2\n"
                       "bond a b J1\nbond b c J1\n";
  QVERIFY(d.setSpinText(text));
  QCOMPARE(d.spinText(), text);
  QVERIFY(d.setSpinText("convention -J\ncentre a 1 E=0 D=0\n"));
  QCOMPARE(d.spinText(), QString("convention -J\ncentre a 1 D=0\n"));
}

void BuildAnisoTest::badEntriesNameTheCentre()
{
  struct Case
  {
    QStringList cells;
    const char* says;
  };
  const Case cases[] = {
    { { "Ni1", "1", "-2", "", "", "" }, "centre Ni1: g -2 is not positive" },
    { { "Ni1", "1", "2,2", "", "", "" }, "centre Ni1: g takes 1 or 3 values" },
    { { "Ni1", "1", "", "1e999", "", "" }, "centre Ni1: D '1e999'" },
    { { "Ni1", "1", "", "", "J1", "" }, "centre Ni1: " },
    { { "Ni1", "1", "", "", "", "1,2" }, "centre Ni1: euler takes 3 angles" },
    { { "Ni1", "1", "", "8x", "", "" }, "centre Ni1: D '8x'" },
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    BuildClusterDialog d;
    QVERIFY(d.setSpinText("convention -2J\ncentre Cu1 1/2\n"));
    typeCentre(d, c.cells);
    QVERIFY(!d.saveSpin(dir.filePath("bad.spin")));
    QVERIFY2(d.status().startsWith(QString("Not saved: ") + c.says),
             qPrintable(d.status()));
    QVERIFY(!QFile::exists(dir.filePath("bad.spin")));
  }
}

void BuildAnisoTest::savedFileReadsBack()
{
  BuildClusterDialog d; // empty tables, convention -2J
  typeCentre(d, { "Ni1", "1", "2.1,2.2,2.3", "DNi", "0.5", "10 20 30" });
  typeCentre(d, { "Ni2", "1", "", "", "", "" });
  QTemporaryDir dir;
  const QString path = dir.filePath("ni2.spin");
  QVERIFY2(d.saveSpin(path), qPrintable(d.status()));
  std::ifstream in(path.toStdString());
  const kovira::SpinFile f = kovira::readSpinFile(in);
  QVERIFY(f.anisotropic);
  QCOMPARE(f.anisotropy.size(), std::size_t{ 2 });
  const kovira::CentreAnisotropy& a = f.anisotropy[0];
  QCOMPARE(a.g.size(), std::size_t{ 3 });
  QCOMPARE(a.g[2].value, 2.3);
  QCOMPARE(a.D.name, std::string("DNi"));
  QCOMPARE(a.E.value, 0.5);
  QCOMPARE(a.euler[1].value, 20.0);
  QVERIFY(f.anisotropy[1].g.empty()); // the form's g
  QCOMPARE(f.params, std::vector<std::string>{ "DNi" });
  // An anisotropic cluster has no ".fit" form.
  QVERIFY(!d.saveFit(dir.filePath("ni2.fit")));
  QVERIFY(!QFile::exists(dir.filePath("ni2.fit")));
}

QTEST_MAIN(BuildAnisoTest)
#include "buildaniso_test.moc"
