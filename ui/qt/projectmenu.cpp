/*
 * Adds project and Recent entries to the File menu and keeps the recent list in the application's
 * QSettings. Saving gathers the parts of the session held outside the form: data sigma, the
 * least-squares dialog's setup, result and runs, plot settings and M(H) data. It writes them with
 * the form's state inside the form's menu-command wrapper. Opening reads a file the same way and
 * hands those parts back, making a window only when the project needs it. A follower on the form
 * adds each newly read data file to Recent.
 */
#include "projectmenu.h"

#include "appwindow.h"
#include "base/failure.h"
#include "lsqdialog.h"
#include "mainwindow.h"
#include "plotwindow.h"
#include "ui/filenames.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace kovira {

namespace {

const char* const RecentKey = "recentFiles";
const char* const ProjectFilter = "KOVIRA project (*.kovira);;All files (*)";

// Each call opens the same organisation and application store, so the list persists between
// sessions.
QSettings settings()
{
  return QSettings("KOVIRA", "kovira");
}

bool isProjectName(const QString& path)
{
  return path.endsWith(".kovira", Qt::CaseInsensitive);
}

} // namespace

ProjectMenu::ProjectMenu(AppWindow& app)
  : QObject(&app)
  , m_app(app)
{
  setObjectName("projectMenu");
  QMenu* file = app.fileMenu();
  // In their own group before Quit (at the end when there is none).
  QAction* before = nullptr;
  const QList<QAction*> items = file->actions();
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->objectName() == "actionQuit")
      before = i > 0 && items[i - 1]->isSeparator() ? items[i - 1] : items[i];
  auto place = [&](QAction* a) {
    if (before)
      file->insertAction(before, a);
    else
      file->addAction(a);
  };
  if (before)
    file->insertSeparator(before);
  auto* open = new QAction("&Open project...", file);
  place(open);
  open->setObjectName("actionOpenProject");
  connect(open, &QAction::triggered, this, [this] {
    const QString name = QFileDialog::getOpenFileName(
      &m_app, "Open project", QString(), ProjectFilter);
    if (!name.isEmpty())
      openFrom(name.toStdString());
  });
  auto* save = new QAction("Save pro&ject...", file);
  place(save);
  save->setObjectName("actionSaveProject");
  connect(save, &QAction::triggered, this, [this] {
    const QString name = QFileDialog::getSaveFileName(
      &m_app, "Save project", "session.kovira", ProjectFilter);
    if (!name.isEmpty())
      saveTo(name.toStdString());
  });
  m_recent = new QMenu("&Recent", file);
  place(m_recent->menuAction());
  m_recent->setObjectName("menuRecent");
  fillRecent();
  // A data file read by any command joins the list.
  m_lastData = app.form().runState().dataPath;
  app.form().addFollower([this] {
    const std::string& data = m_app.form().runState().dataPath;
    // Only a change of path counts, so a file joins Recent once however often the follower runs. A
    // path changed while a project opens, or while the form is busy, is noted but not listed.
    if (data != m_lastData) {
      m_lastData = data;
      if (!data.empty() && !m_opening && !m_app.form().controls().busy())
        addRecent(QString::fromStdString(data));
    }
  });
}

SessionExtras ProjectMenu::extras() const
{
  SessionExtras x;
  x.sigma = m_app.form().dataSigma();
  if (LsqDialog* lsq = m_app.lsqDialog()) {
    x.lsqSetup = lsq->currentSetup();
    x.lsq = lsq->lastResult();
    x.runs = lsq->runs();
  }
  if (PlotWindow* plot = m_app.plotWindow())
    x.plot = PlotSettings{ plot->options(), plot->exportSize() };
  x.mh = m_app.mhData();
  return x;
}

bool ProjectMenu::saveTo(const std::string& path)
{
  const std::string name = withExtension(path, ".kovira");
  MainWindow& form = m_app.form();
  // The extras are gathered before the command runs, from the windows as they are now.
  const SessionExtras x = extras();
  const ClickResult r = form.runMenuCommand([&] {
    saveProject(name, form.runState(), form.controls(), x);
    form.controls().setText(Ctl::remark, "Project saved: " + name);
  });
  // Only a written file joins Recent, under its name with the extension.
  if (r.ok)
    addRecent(QString::fromStdString(name));
  return r.ok;
}

bool ProjectMenu::openFrom(const std::string& path)
{
  MainWindow& form = m_app.form();
  SessionExtras x = extras();
  // While this is set, the follower does not list the data file the project names; it is reset
  // whether or not the project opened.
  m_opening = true;
  const ClickResult r = form.runMenuCommand([&] {
    const Project p = readProject(path);
    applyProject(p, path, form.runState(), form.controls(), x);
  });
  m_opening = false;
  if (!r.ok)
    return false;
  form.setDataSigma(x.sigma);
  // The dialog is made only when the project has a result or runs, or when a dialog already
  // exists, so an open dialog is also brought to the project's setup.
  if (x.lsq || !x.runs.empty() || m_app.lsqDialog()) {
    m_app.lsqDialogMade().restoreSetup(x.lsqSetup, x.lsq);
    m_app.lsqDialogMade().setRuns(x.runs);
  }
  m_app.setMhData(x.mh);
  if (x.plot)
    m_app.plotWindowMade().setSettings(x.plot->options, x.plot->size);
  addRecent(QString::fromStdString(path));
  return true;
}

QStringList ProjectMenu::recent() const
{
  return settings().value(RecentKey).toStringList();
}

void ProjectMenu::addRecent(const QString& path)
{
  // Paths are stored absolute, so removeAll drops an earlier entry for the same file and re-adding
  // it moves it to the front. A ninth path pushes the oldest of eight off the end.
  const QString full = QFileInfo(path).absoluteFilePath();
  QStringList list = recent();
  list.removeAll(full);
  list.prepend(full);
  while (list.size() > RecentCount)
    list.removeLast();
  settings().setValue(RecentKey, list);
  fillRecent();
}

void ProjectMenu::fillRecent()
{
  m_recent->clear();
  const QStringList list = recent();
  for (int i = 0; i < list.size(); ++i) {
    const QString path = list[i];
    // The number before each path also serves as its keyboard accelerator.
    QAction* a = m_recent->addAction(QString("&%1 %2").arg(i + 1).arg(path));
    a->setObjectName(QString("recentFile%1").arg(i));
    connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
  }
  m_recent->setEnabled(!list.isEmpty());
}

void ProjectMenu::openRecent(const QString& path)
{
  // Files ending in .kovira open as projects; any other path goes to Command1 as its answer.
  if (isProjectName(path))
    openFrom(path.toStdString());
  else
    m_app.form().clickWithAnswer(Ctl::Command1, path.toStdString());
}

void addProjectActions(AppWindow& app)
{
  // The menu is a QObject child of the app window, which owns it.
  new ProjectMenu(app);
}

} // namespace kovira
