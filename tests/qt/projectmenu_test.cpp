// File > Save project... / Open project... / Recent in the application
// window, offscreen: a session saved in one window opens whole in another
// with its data and model files gone.
#include "ui/qt/appwindow.h"
#include "ui/qt/lsqdialog.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/plotwindow.h"
#include "ui/qt/projectmenu.h"
#include "ui/qt/qtcontrols.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

using kovira::AppWindow;
using kovira::Ctl;
using kovira::ProjectMenu;

namespace {

// Finds the menu by its object name; qFatal ends the whole test run when it is missing, so callers
// use the reference without a null check.
ProjectMenu& projectMenu(AppWindow& app)
{
  auto* m = app.findChild<ProjectMenu*>("projectMenu");
  if (!m)
    qFatal("no project menu");
  return *m;
}

// The project file less remark, which names the last command.
nlohmann::json saved(const QString& path)
{
  std::ifstream in(path.toStdString());
  nlohmann::json j = nlohmann::json::parse(in);
  // With the remark gone, two saves of the same session compare equal as JSON even when the last
  // command differs.
  j["controls"]["text"].erase("remark");
  return j;
}

} // namespace

class ProjectMenuTest : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void saveAndOpenRoundTrip();
  void damagedProjectChangesNothing();
  void keepsTheMhData();
};

void ProjectMenuTest::initTestCase()
{
  // Test mode points standard locations at test ones, and the recent-files key is cleared so the
  // recent list starts empty and its later count depends on this run alone.
  QStandardPaths::setTestModeEnabled(true);
  QSettings("KOVIRA", "kovira").remove("recentFiles");
}

void ProjectMenuTest::saveAndOpenRoundTrip()
{
  QTemporaryDir dir;
  const QString data = dir.filePath("dimer.dat");
  const QString model = dir.filePath("dimer.fit");
  // Data and model are copied into the temporary directory so they can be deleted once saved,
  // which shows that the project carries their contents.
  QVERIFY(
    QFile::copy(KOVIRA_SOURCE_DIR "/examples/data/cu_dimer_j-100.dat", data));
  QVERIFY(
    QFile::copy(KOVIRA_SOURCE_DIR "/examples/models/cu-dimer.fit", model));

  auto first = std::make_unique<AppWindow>();
  first->show();
  QVERIFY(QTest::qWaitForWindowExposed(first.get()));
  for (const char* name : { "actionSaveProject", "actionOpenProject" })
    QVERIFY(first->findChild<QAction*>(name));
  auto& form = first->form();
  form.clickWithAnswer(Ctl::Command1, data.toStdString());
  form.clickControl(Ctl::Command3);
  form.clickWithAnswer(Ctl::Command10, model.toStdString());
  form.controls().setText(Ctl::J1value, "-80");
  form.controls().setTicked(Ctl::J1check, true);
  form.controls().setTicked(Ctl::gcheck, true);
  form.clickControl(Ctl::Option3);
  // Bounds on g are typed into the dialog before the run; the reopened window must show the upper
  // bound and a last result.
  kovira::LsqDialog& lsq = first->lsqDialogMade();
  lsq.findChild<QLineEdit*>("lsqLower_g")->setText("1.9");
  lsq.findChild<QLineEdit*>("lsqUpper_g")->setText("2.4");
  lsq.run();
  QVERIFY(lsq.lastResult().has_value());
  kovira::PlotWindow& plot = first->showPlotWindow();
  // Residuals and a 120 mm export width are plot options the project must restore.
  plot.findChild<QCheckBox*>("plotResiduals")->setChecked(true);
  plot.findChild<QDoubleSpinBox*>("plotWidthMm")->setValue(120);
  // The data file read is the first recent file.
  QCOMPARE(projectMenu(*first).recent().value(0), data);

  const QString file = dir.filePath("session.kovira");
  // Saved under a name without extension while the check looks for "session.kovira", so saveTo
  // adds the extension; the saved project then heads the recent list in place of the data file.
  QVERIFY(projectMenu(*first).saveTo(dir.filePath("session").toStdString()));
  QVERIFY(QFile::exists(file));
  QCOMPARE(projectMenu(*first).recent().value(0), file);
  // With both source files removed, the second window can only rebuild the session from the
  // project file.
  QVERIFY(QFile::remove(data));
  QVERIFY(QFile::remove(model));

  auto second = std::make_unique<AppWindow>();
  second->show();
  QVERIFY(QTest::qWaitForWindowExposed(second.get()));
  QVERIFY(projectMenu(*second).openFrom(file.toStdString()));
  auto& ui = second->form().controls();
  QVERIFY(ui.text(Ctl::remark).rfind("Project opened: ", 0) == 0);
  QCOMPARE(ui.text(Ctl::J1value), form.controls().text(Ctl::J1value));
  QVERIFY(ui.isSelected(Ctl::Option3));
  QVERIFY(second->lsqDialog());
  QCOMPARE(second->lsqDialog()->findChild<QLineEdit*>("lsqUpper_g")->text(),
           QString("2.4"));
  QVERIFY(second->lsqDialog()->lastResult().has_value());
  QVERIFY(second->plotWindow());
  QVERIFY(second->plotWindow()->options().residuals);
  QCOMPARE(second->plotWindow()->exportSize().widthMm, 120.0);

  // Saved again, the second window holds what the first did.
  const QString again = dir.filePath("again.kovira");
  QVERIFY(projectMenu(*second).saveTo(again.toStdString()));
  // Comparing the two files, remarks aside, checks that opening and saving again loses and adds
  // nothing.
  QCOMPARE(saved(again), saved(file));

  // Recent: the newest first; its entry opens the project again.
  QMenu* recent = projectMenu(*second).recentMenu();
  // Recent files live in the shared settings, so the second window's menu also lists what the
  // first window read and saved.
  QCOMPARE(recent->actions().size(), 3);
  // J1value is set to 1 first so that triggering the second entry is seen to reload the saved
  // value of -80.
  ui.setText(Ctl::J1value, "1");
  recent->actions().at(1)->trigger();
  QCOMPARE(ui.text(Ctl::J1value), form.controls().text(Ctl::J1value));
}

void ProjectMenuTest::damagedProjectChangesNothing()
{
  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.kovira");
  {
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The format name is right but the version is higher than any this build reads, so the open
    // must fail before touching the form.
    f.write("{\"format\": \"kovira-project\", \"version\": 99}");
  }
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  auto& form = app.form();
  form.clickWithAnswer(Ctl::Command1,
                       KOVIRA_SOURCE_DIR "/examples/data/cu_dimer_j-100.dat");
  const kovira::ControlsState before = form.controls().snapshot();
  const auto npts = form.runState().npts;
  QVERIFY(!projectMenu(app).openFrom(bad.toStdString()));
  auto& ui = form.controls();
  QVERIFY(ui.text(Ctl::remark).find("newer KOVIRA") != std::string::npos);
  kovira::ControlsState after = ui.snapshot();
  // Only the remark may change; it is copied back so the whole snapshot can be compared field by
  // field.
  after.text[kovira::index(Ctl::remark)] =
    before.text[kovira::index(Ctl::remark)];
  QVERIFY(after.text == before.text);
  QVERIFY(after.visible == before.visible);
  QVERIFY(after.on == before.on);
  // The point count read from the data file must also survive the failed open.
  QCOMPARE(form.runState().npts, npts);
}

// The window's M(H) data go into the project and come back; a project
// without any clears them.
void ProjectMenuTest::keepsTheMhData()
{
  QTemporaryDir dir;
  const QString mh = dir.filePath("ni.dat");
  {
    QFile f(mh);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Three rows at two temperatures, 2 K and 5 K.
    f.write("Ni\nH,M,T\n0,0,2\n20000,1.4,2\n20000,0.7,5\n");
  }
  AppWindow first;
  QVERIFY(first.openMhFile(mh.toStdString()));
  const std::string with = dir.filePath("with.kovira").toStdString();
  QVERIFY(projectMenu(first).saveTo(with));
  // A window that never opened M(H) data saves a project without any.
  AppWindow empty;
  const std::string without = dir.filePath("without.kovira").toStdString();
  QVERIFY(projectMenu(empty).saveTo(without));

  AppWindow second;
  QVERIFY(projectMenu(second).openFrom(with));
  QVERIFY(second.mhData());
  QCOMPARE(second.mhData()->file, mh.toStdString());
  QCOMPARE(second.mhData()->m, first.mhData()->m);
  // Opening that project in a window that holds M(H) data clears them rather than keeping the old
  // ones.
  QVERIFY(projectMenu(second).openFrom(without));
  QVERIFY(!second.mhData());
}

QTEST_MAIN(ProjectMenuTest)
#include "projectmenu_test.moc"
