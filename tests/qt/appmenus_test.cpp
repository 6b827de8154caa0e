// The File and Help menus, offscreen: the File entries that repeat a form
// button run its command (the file dialog answered beforehand), Quit closes
// the window, and Help shows the manual, the shortcuts and the About text.
#include "ui/qt/appmenus.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/mainwindow.h"

#include "kovira_version.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovira;

namespace {

const std::string Src = KOVIRA_SOURCE_DIR;

QAction* action(AppWindow& app, const char* name)
{
  return app.findChild<QAction*>(name);
}

// Triggers the entry with the next file dialog answered by path.
void triggerWithAnswer(AppWindow& app, const char* name, const QString& path)
{
  app.form().controls().queueAnswer(path.toStdString());
  QSignalSpy spy(action(app, name), &QAction::triggered);
  action(app, name)->trigger();
  QCOMPARE(spy.count(), 1);
  app.form().controls().clearAnswers();
}

QStringList texts(QMenu* m)
{
  QStringList out;
  for (QAction* a : m->actions())
    out << (a->isSeparator() ? "-" : a->text());
  return out;
}

} // namespace

class AppMenusTest : public QObject
{
  Q_OBJECT

private slots:
  void fileMenuRunsTheFormsCommands();
  void quitClosesTheWindow();
  void manualIsShownOrSaidMissing();
  void shortcutsAndAbout();
};

void AppMenusTest::fileMenuRunsTheFormsCommands()
{
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  QCOMPARE(texts(app.fileMenu()),
           (QStringList{ "&Open data…",
                         "Open data with &errors…",
                         "Open &magnetisation data…",
                         "Import magnetometer data…",
                         "&Load model…",
                         "&Save data…",
                         "Save sc&reen…",
                         "-",
                         "&Open project...",
                         "Save pro&ject...",
                         "&Recent",
                         "-",
                         "&Quit" }));
  RunState& rs = app.form().runState();
  QtControls& ui = app.form().controls();

  triggerWithAnswer(
    app,
    "actionOpenData",
    QString::fromStdString(Src + "/examples/data/cu_dimer_j-100.dat"));
  QVERIFY(rs.npts > 0);
  QVERIFY2(
    QString::fromStdString(ui.text(Ctl::remark)).startsWith("Data points read"),
    ui.text(Ctl::remark).c_str());

  // The fitting panel opens on the way, as Curve Fit opens it.
  QVERIFY(!ui.isVisible(Ctl::Fit_window));
  triggerWithAnswer(
    app,
    "actionLoadModel",
    QString::fromStdString(Src + "/examples/models/cu-dimer.fit"));
  QVERIFY(ui.isVisible(Ctl::Fit_window));
  QCOMPARE(QString::fromStdString(rs.modelTitle),
           QString("Cu(II) dimer, Bleaney-Bowers"));
  // A second time the panel is already open.
  triggerWithAnswer(
    app,
    "actionLoadModel",
    QString::fromStdString(Src + "/examples/models/cu-dimer.fit"));
  QVERIFY(ui.isVisible(Ctl::Fit_window));

  QTemporaryDir dir;
  triggerWithAnswer(app, "actionSaveData", dir.filePath("saved.txt"));
  QVERIFY(QFile::exists(dir.filePath("saved.txt")));
  triggerWithAnswer(app, "actionSaveScreen", dir.filePath("screen.png"));
  QVERIFY(QFile::exists(dir.filePath("screen.png")));
}

void AppMenusTest::quitClosesTheWindow()
{
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  QAction* quit = action(app, "actionQuit");
  QVERIFY(quit);
  QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->trigger();
  QVERIFY(!app.isVisible());
}

void AppMenusTest::manualIsShownOrSaidMissing()
{
  // The source folder is among the places looked in.
  QVERIFY(manualCandidates().contains(
    QDir(QString::fromStdString(Src)).filePath("README.md")));
  ManualWindow found(
    { "no-such-folder/README.md", QString::fromStdString(Src + "/README.md") });
  QCOMPARE(found.source(), QString::fromStdString(Src + "/README.md"));
  QVERIFY(found.text().contains("kovira-batch"));
  QVERIFY(found.text().contains("The window"));

  ManualWindow missing({ "no-such-folder/README.md" });
  QVERIFY(missing.source().isEmpty());
  QVERIFY(missing.text().contains("was not found"));
  QVERIFY(missing.text().contains("no-such-folder/README.md"));

  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  QCOMPARE(action(app, "actionManual")->shortcut(), QKeySequence(Qt::Key_F1));
  action(app, "actionManual")->trigger();
  auto* shown = app.findChild<ManualWindow*>("manualWindow");
  QVERIFY(shown && shown->isVisible());
  QVERIFY(!shown->source().isEmpty());
}

void AppMenusTest::shortcutsAndAbout()
{
  AppWindow app;
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  auto* help = app.menuBar()->findChild<QMenu*>("menuHelp");
  QVERIFY(help);
  action(app, "actionShortcuts")->trigger();
  auto* keys = app.findChild<ShortcutsDialog*>("shortcutsDialog");
  QVERIFY(keys && keys->isVisible());
  QStringList rows;
  for (int r = 0; r < keys->table()->rowCount(); ++r)
    rows << keys->table()->item(r, 0)->text() + " | " +
              keys->table()->item(r, 1)->text();
  const QString all = rows.join("\n");
  QVERIFY2(all.contains("Ctrl+Q | File ▸ Quit"), qPrintable(all));
  QVERIFY2(all.contains("F1 | Help ▸ Manual"), qPrintable(all));
  QVERIFY2(all.contains("Esc | "), qPrintable(all));

  action(app, "actionAbout")->trigger();
  auto* about = app.findChild<AboutDialog*>("aboutDialog");
  QVERIFY(about && about->isVisible());
  const QString text = about->text();
  QVERIFY2(text.contains(QString("KOVIRA ") + Version), qPrintable(text));
  for (const char* licence : { "LGPL-3.0",
                               "MPL-2.0",
                               "BSD-3-Clause",
                               "MIT",
                               "Apache-2.0",
                               "OpenBLAS",
                               "LAPACKE",
                               "nlohmann-json",
                               "GoogleTest" })
    QVERIFY2(text.contains(licence), licence);
}

QTEST_MAIN(AppMenusTest)
#include "appmenus_test.moc"
