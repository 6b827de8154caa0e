#include "appwindow.h"

#include "appmenus.h"
#include "buildclusterdialog.h"
#include "comparedialog.h"
#include "core/spinload.h"
#include "importdialog.h"
#include "levelswindow.h"
#include "lsqdialog.h"
#include "mainwindow.h"
#include "model/modelkind.h"
#include "model/spinmodel.h"
#include "plotwindow.h"
#include "projectmenu.h"
#include "ui/mhcommands.h"
#include "zeemanwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>

namespace kovira {

AppWindow::AppWindow(QWidget* parent)
  : QMainWindow(parent)
  , m_form(new MainWindow(this))
{
  setObjectName("KoviraApp");
  setWindowTitle(m_form->windowTitle());
  m_file = menuBar()->addMenu("&File");
  m_file->setObjectName("menuFile");
  m_model = menuBar()->addMenu("&Model");
  m_model->setObjectName("menuModel");
  m_fit = menuBar()->addMenu("F&it");
  m_fit->setObjectName("menuFit");
  m_view = menuBar()->addMenu("&View");
  m_view->setObjectName("menuView");
  QAction* lsq = m_fit->addAction("&Least squares...");
  lsq->setObjectName("actionLeastSquares");
  connect(lsq, &QAction::triggered, this, [this] {
    lsqDialogMade().show();
    m_lsq->raise();
  });
  QAction* compare = m_fit->addAction("&Compare models...");
  compare->setObjectName("actionCompareModels");
  compare->setToolTip("The session's least-squares runs on these data side "
                      "by side: AICc, Akaike weights, BIC, F-tests");
  connect(compare, &QAction::triggered, this, [this] {
    if (!m_compare)
      m_compare = new CompareDialog(this);
    m_compare->setRuns(m_lsq ? m_lsq->runs() : std::vector<LsqResult>{});
    m_compare->show();
    m_compare->raise();
  });
  // View > Zoom scales the whole form; 100 % is the design's size.
  QMenu* zoom = m_view->addMenu("&Zoom");
  zoom->setObjectName("menuZoom");
  auto* zoomGroup = new QActionGroup(this);
  for (int percent : { 100, 125, 150, 200 }) {
    QAction* a = zoom->addAction(QString("%1 %").arg(percent));
    a->setObjectName(QString("zoom%1").arg(percent));
    a->setCheckable(true);
    a->setChecked(percent == 100);
    zoomGroup->addAction(a);
    connect(a, &QAction::triggered, this, [this, percent] {
      m_form->setZoom(percent);
      fitToForm(); // the window takes the form's new size now
    });
  }
  QAction* plot =
    m_view->addAction("&Plot window", this, [this] { showPlotWindow(); });
  plot->setObjectName("actionPlotWindow");
  plot->setToolTip("A figure of the data and the model for print: "
                   "SVG, PDF or PNG");
  addImportAction(*this);
  addFormFileActions(*this);
  addOpenMhAction();
  addProjectActions(*this);
  addHelpMenu(*this);
  // The form has a fixed size; the window follows it as far as the screen
  // lets it, and scrolls beyond.
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName("formScroll");
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(false);
  m_scroll->setWidget(m_form);
  setCentralWidget(m_scroll);
  fitToForm();

  QAction* build = m_model->addAction("Build cluster...");
  build->setObjectName("actionBuildCluster");
  connect(build, &QAction::triggered, this, [this] {
    buildCluster().show();
    buildCluster().raise();
  });
  QAction* levels = m_model->addAction("Energy levels...");
  levels->setObjectName("actionEnergyLevels");
  connect(levels, &QAction::triggered, this, [this] {
    levelsWindow().refresh();
    levelsWindow().show();
    levelsWindow().raise();
  });
  QAction* zeeman = m_model->addAction("Zeeman diagram...");
  zeeman->setObjectName("actionZeemanDiagram");
  zeeman->setToolTip("Levels of an anisotropic model against the field "
                     "along a direction");
  connect(zeeman, &QAction::triggered, this, [this] {
    zeemanWindow().refresh();
    zeemanWindow().show();
    zeemanWindow().raise();
  });

  // The convention of a spin model, in the free strip under the J rows.
  QWidget* j4 = m_form->controls().widget(Ctl::J4txt);
  m_convention = new QLabel(j4->parentWidget());
  m_convention->setObjectName("spinConvention");
  QFont small = m_convention->font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  m_convention->setFont(small);
  const int y = j4->geometry().bottom() + 1;
  m_convention->setGeometry(j4->x(),
                            y,
                            j4->parentWidget()->width() - j4->x() - 4,
                            j4->parentWidget()->height() - y - 1);
  m_convention->hide();
  m_form->setAfterCommand([this] { afterCommand(); });
}

void AppWindow::addOpenMhAction()
{
  // After Open data..., the other file of measured data.
  QAction* before = nullptr;
  for (QAction* a : m_file->actions())
    if (a->objectName() == "actionImportMagnetometer")
      before = a;
  auto* open = new QAction("Open &magnetisation data…", this);
  open->setObjectName("actionOpenMh");
  open->setToolTip("Read M(H) data: H (Oe), M (μB per formula unit), T (K)");
  m_file->insertAction(before, open);
  // Data with their errors, for weights by 1/sigma^2: the Least squares
  // window reads them, so the errors stay tied to their points there.
  auto* errors = new QAction("Open data with &errors…", this);
  errors->setObjectName("actionOpenErrors");
  m_file->insertAction(open, errors);
  connect(errors, &QAction::triggered, this, [this] {
    lsqDialogMade().openDataWithErrors();
  });
  connect(open, &QAction::triggered, this, [this] {
    const std::string name = m_form->controls().askOpen(
      "M(H) files(*.dat)|*.dat|Comma delimited(*.csv)|*.csv|Files(*.*)|*.*",
      "*.dat");
    openMhFile(name);
  });
}

bool AppWindow::openMhFile(const std::string& path)
{
  std::optional<MhData> mh = m_mh;
  const ClickResult r = m_form->runMenuCommand(
    [this, &mh, &path] { cmdReadMh(m_form->controls(), mh, path); });
  if (r.ok)
    setMhData(std::move(mh));
  return r.ok;
}

void AppWindow::setMhData(std::optional<MhData> d)
{
  m_mh = std::move(d);
  if (m_lsq)
    m_lsq->updateMhEntry();
  if (m_plot)
    m_plot->refresh();
}

void AppWindow::fitToForm()
{
  m_form->adjustSize();
  const int bar =
    menuBar()->isVisible() || !isVisible() ? menuBar()->sizeHint().height() : 0;
  const QSize whole = m_form->size() + QSize(0, bar);
  // Never larger than the form; the frame the window system adds counts
  // against the screen's free area.
  setMaximumSize(whole);
  QSize room = whole;
  if (const QScreen* s = screen()) {
    const QSize frame = frameGeometry().size() - geometry().size();
    room = s->availableGeometry().size() - frame;
  }
  resize(whole.boundedTo(room));
}

BuildClusterDialog& AppWindow::buildCluster()
{
  if (!m_build)
    m_build = new BuildClusterDialog(this);
  return *m_build;
}

LevelsWindow& AppWindow::levelsWindow()
{
  if (!m_levels)
    m_levels = new LevelsWindow(*m_form, this);
  return *m_levels;
}

ZeemanWindow& AppWindow::zeemanWindow()
{
  if (!m_zeeman)
    m_zeeman = new ZeemanWindow(*m_form, this);
  return *m_zeeman;
}

void AppWindow::afterCommand()
{
  const RunState& rs = m_form->runState();
  const bool spin = kindOf(rs.fitkind) == ModelKind::Spin && rs.spinModel;
  if (spin)
    m_convention->setText(
      QString("convention %1: %2")
        .arg(conventionName(rs.spinModel->file().convention))
        .arg(QString::fromStdString(
          hamiltonianText(rs.spinModel->file().convention))));
  m_convention->setVisible(spin);
  if (m_levels && m_levels->isVisible())
    m_levels->refresh();
  if (m_zeeman && m_zeeman->isVisible())
    m_zeeman->followForm();
}

void AppWindow::closeEvent(QCloseEvent* e)
{
  if (m_form->requestClose()) {
    e->accept();
    if (m_plot)
      m_plot->close();
  } else
    e->ignore();
}

LsqDialog& AppWindow::lsqDialogMade()
{
  if (!m_lsq) {
    m_lsq = new LsqDialog(*m_form, this);
    m_lsq->setMhSource(
      [this]() -> const MhData* { return m_mh ? &*m_mh : nullptr; });
    // The plot window's legend carries the run's sigmas.
    connect(m_lsq, &LsqDialog::runEnded, this, [this] {
      if (m_plot)
        m_plot->refresh();
    });
  }
  return *m_lsq;
}

PlotWindow& AppWindow::plotWindowMade()
{
  if (!m_plot) {
    m_plot = new PlotWindow(*m_form, this);
    PlotWindow* plot = m_plot;
    plot->setLsqSource([this]() -> const LsqResult* {
      return m_lsq && m_lsq->lastResult() ? &*m_lsq->lastResult() : nullptr;
    });
    plot->setMhSource(
      [this]() -> const MhData* { return m_mh ? &*m_mh : nullptr; });
    m_form->addFollower([plot] { plot->refresh(); });
  }
  return *m_plot;
}

PlotWindow& AppWindow::showPlotWindow()
{
  plotWindowMade();
  m_plot->show();
  m_plot->raise();
  m_plot->activateWindow();
  return *m_plot;
}

} // namespace kovira
