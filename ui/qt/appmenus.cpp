#include "appmenus.h"

#include "appwindow.h"
#include "kovira_version.h"
#include "mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kovira {

namespace {

QAction* formAction(AppWindow& app,
                    const char* text,
                    const char* name,
                    const char* tip)
{
  auto* a = new QAction(QString::fromUtf8(text), &app);
  a->setObjectName(name);
  a->setToolTip(QString::fromUtf8(tip));
  a->setStatusTip(a->toolTip());
  return a;
}

// A dialog that deletes itself when closed, shown without blocking.
void showOwned(QDialog* d)
{
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->show();
  d->raise();
}

QDialogButtonBox* closeButton(QDialog* d)
{
  auto* box = new QDialogButtonBox(QDialogButtonBox::Close, d);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return box;
}

} // namespace

void addFormFileActions(AppWindow& app)
{
  QMenu* file = app.fileMenu();
  MainWindow& form = app.form();
  QAction* import = nullptr;
  for (QAction* a : file->actions())
    if (a->objectName() == "actionImportMagnetometer")
      import = a;

  QAction* open = formAction(
    app, "&Open data…", "actionOpenData", "Read a data file (Read File)");
  QObject::connect(open, &QAction::triggered, &app, [&form] {
    form.clickControl(Ctl::Command1);
  });
  file->insertAction(import, open);

  QAction* model = formAction(app,
                              "&Load model…",
                              "actionLoadModel",
                              "Choose a fitting function (Curve Fit, then "
                              "Select fitting function)");
  QObject::connect(model, &QAction::triggered, &app, [&form] {
    // The model is chosen from the fitting panel, so open it first.
    if (!form.controls().isVisible(Ctl::Fit_window))
      form.clickControl(Ctl::Command3);
    if (form.controls().isVisible(Ctl::Fit_window))
      form.clickControl(Ctl::Command10);
  });
  QAction* save = formAction(
    app,
    "&Save data…",
    "actionSaveData",
    "Save the data with the curve fit and its parameters (Save Data)");
  QObject::connect(save, &QAction::triggered, &app, [&form] {
    form.clickControl(Ctl::Command4);
  });
  QAction* screen = formAction(app,
                               "Save sc&reen…",
                               "actionSaveScreen",
                               "Save an image of the graph (Save screen)");
  QObject::connect(screen, &QAction::triggered, &app, [&form] {
    form.clickControl(Ctl::Command2);
  });
  QAction* quit = formAction(app, "&Quit", "actionQuit", "End this program");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setShortcutContext(Qt::ApplicationShortcut);
  QObject::connect(quit, &QAction::triggered, &app, [&app, &form] {
    // A running command refuses clicks; closing asks it to stop first.
    if (form.controls().busy())
      app.close();
    else
      form.clickControl(Ctl::Command5);
  });
  file->addAction(model);
  file->addAction(save);
  file->addAction(screen);
  file->addSeparator();
  file->addAction(quit);
}

void addHelpMenu(AppWindow& app)
{
  QMenu* help = app.menuBar()->addMenu("&Help");
  help->setObjectName("menuHelp");
  QAction* manual = help->addAction("&Manual");
  manual->setObjectName("actionManual");
  manual->setShortcut(QKeySequence(Qt::Key_F1));
  manual->setShortcutContext(Qt::ApplicationShortcut);
  QObject::connect(manual, &QAction::triggered, &app, [&app] {
    showOwned(new ManualWindow(manualCandidates(), &app));
  });
  QAction* keys = help->addAction("&Keyboard shortcuts");
  keys->setObjectName("actionShortcuts");
  QObject::connect(keys, &QAction::triggered, &app, [&app] {
    showOwned(new ShortcutsDialog(app));
  });
  help->addSeparator();
  QAction* about = help->addAction("&About KOVIRA");
  about->setObjectName("actionAbout");
  QObject::connect(about, &QAction::triggered, &app, [&app] {
    showOwned(new AboutDialog(&app));
  });
}

QStringList manualCandidates()
{
  const QDir exe(QCoreApplication::applicationDirPath());
  QStringList out{ exe.filePath("README.md"),
                   QDir::cleanPath(exe.filePath("../README.md")) };
#ifdef KOVIRA_DOC_DIR
  out << QDir(QString::fromUtf8(KOVIRA_DOC_DIR)).filePath("README.md");
#endif
  out.removeDuplicates();
  return out;
}

ManualWindow::ManualWindow(const QStringList& candidates, QWidget* parent)
  : QDialog(parent)
  , m_text(new QTextBrowser(this))
{
  setObjectName("manualWindow");
  setWindowTitle("KOVIRA manual");
  m_text->setObjectName("manualText");
  m_text->setOpenExternalLinks(true);
  for (const QString& c : candidates) {
    QFile f(c);
    if (!QFileInfo(c).isFile() || !f.open(QIODevice::ReadOnly))
      continue;
    m_source = c;
    // Pictures and links in the manual are relative to its folder.
    m_text->setSearchPaths({ QFileInfo(c).absolutePath() });
    m_text->setMarkdown(QString::fromUtf8(f.readAll()));
    break;
  }
  if (m_source.isEmpty()) {
    QString page = "# Manual not found\n\nThe manual (README.md) was not "
                   "found. It was looked for here:\n\n";
    for (const QString& c : candidates)
      page += "- `" + c + "`\n";
    page += "\nCopy README.md beside the program to read it here.\n";
    m_text->setMarkdown(page);
  }
  auto* v = new QVBoxLayout(this);
  v->addWidget(m_text);
  v->addWidget(closeButton(this));
  resize(760, 640);
}

QString ManualWindow::text() const
{
  return m_text->toPlainText();
}

ShortcutsDialog::ShortcutsDialog(AppWindow& app)
  : QDialog(&app)
  , m_table(new QTableWidget(0, 2, this))
{
  setObjectName("shortcutsDialog");
  setWindowTitle("Keyboard shortcuts");
  m_table->setObjectName("shortcutsTable");
  m_table->setHorizontalHeaderLabels({ "Keys", "Does" });
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->verticalHeader()->setVisible(false);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto row = [this](const QString& keys, const QString& does) {
    const int r = m_table->rowCount();
    m_table->insertRow(r);
    m_table->setItem(r, 0, new QTableWidgetItem(keys));
    m_table->setItem(r, 1, new QTableWidgetItem(does));
  };
  // The menus' own, read from them so that a new entry shows here too.
  for (QAction* top : app.menuBar()->actions()) {
    QMenu* menu = top->menu();
    if (!menu)
      continue;
    const QString where = menu->title().remove('&');
    for (QAction* a : menu->actions())
      if (!a->shortcut().isEmpty())
        row(a->shortcut().toString(QKeySequence::NativeText),
            where + " ▸ " + a->text().remove('&'));
  }
  row("Alt+letter", "Open a menu by its underlined letter");
  row("Esc", "Interrupt a running Refine or least-squares run");
  row("Home or R", "Plot window: reset the zoom");
  row("Wheel, drag", "Plot window: zoom about the pointer, zoom to a box");
  m_table->resizeColumnsToContents();
  m_table->horizontalHeader()->setStretchLastSection(true);
  auto* v = new QVBoxLayout(this);
  v->addWidget(m_table);
  v->addWidget(closeButton(this));
  resize(480, 300);
}

AboutDialog::AboutDialog(QWidget* parent)
  : QDialog(parent)
  , m_text(new QTextBrowser(this))
{
  setObjectName("aboutDialog");
  setWindowTitle("About KOVIRA");
  m_text->setObjectName("aboutText");
  m_text->setOpenExternalLinks(true);
  m_text->setMarkdown(
    QString("# KOVIRA %1\n\n"
            "Magnetic susceptibility against temperature: data, magnetic "
            "models and their fits.\n\n"
            "## Libraries\n\n"
            "| library | licence | used for |\n"
            "|---|---|---|\n"
            "| Qt %2 (Widgets, SVG) | LGPL-3.0 (or GPL-2.0) | the window, "
            "pictures, SVG and PDF |\n"
            "| Eigen 3 | MPL-2.0 | least squares' linear algebra |\n"
            "| OpenBLAS | BSD-3-Clause | BLAS and LAPACK under the spin "
            "solver |\n"
            "| LAPACKE | BSD-3-Clause | the C interface to LAPACK's "
            "eigensolver |\n"
            "| nlohmann-json | MIT | JSON reports and dumps |\n\n"
            "Only for the tests and the benchmarks, not part of the "
            "programs: GoogleTest (BSD-3-Clause), Google Benchmark "
            "(Apache-2.0).\n")
      .arg(Version, qVersion()));
  auto* v = new QVBoxLayout(this);
  v->addWidget(m_text);
  v->addWidget(closeButton(this));
  resize(560, 420);
}

QString AboutDialog::text() const
{
  return m_text->toPlainText();
}

} // namespace kovira
