#pragma once
#include "io/mhfile.h"

#include <QMainWindow>

#include <optional>

class QLabel;
class QMenu;
class QScrollArea;

namespace kovira {

class CompareDialog;
class LsqDialog;
class BuildClusterDialog;
class LevelsWindow;
class MainWindow;
class PlotWindow;
class ZeemanWindow;

// The application's top-level window: a menu bar over the form Form1, which
// keeps its size and every control's place. Features beyond the form live
// behind the menus (File, Model, Fit, View, Help). The window takes the
// form's size where the screen has room for it; on a smaller screen (or a
// zoom larger than it) it fits the screen and the form scrolls.

class AppWindow : public QMainWindow
{
  Q_OBJECT
public:
  explicit AppWindow(QWidget* parent = nullptr);

  MainWindow& form() { return *m_form; }
  QMenu* fileMenu() const { return m_file; }
  QMenu* modelMenu() const { return m_model; }
  QMenu* fitMenu() const { return m_fit; }
  QMenu* viewMenu() const { return m_view; }
  // The Least squares window, once Fit > Least squares... has opened it.
  LsqDialog* lsqDialog() const { return m_lsq; }
  CompareDialog* compareDialog() const { return m_compare; }
  // The Least squares window and the plot window, made (not shown) when
  // they are not yet: a project opened puts its settings into them.
  LsqDialog& lsqDialogMade();
  PlotWindow& plotWindowMade();
  // View > Plot window: made at its first showing.
  PlotWindow& showPlotWindow();
  PlotWindow* plotWindow() const { return m_plot; }
  // Model > Build cluster... and Model > Energy levels... (made on first use).
  BuildClusterDialog& buildCluster();
  LevelsWindow& levelsWindow();
  // Model > Zeeman diagram... (made on first use).
  ZeemanWindow& zeemanWindow();
  // The scroll area around the form.
  QScrollArea* formScroll() const { return m_scroll; }
  // Sizes the window to the form, within the screen's free area.
  void fitToForm();
  // The session's magnetisation data beside the form's chi data (File >
  // Open magnetisation data..., a project); the plot window follows it.
  const std::optional<MhData>& mhData() const { return m_mh; }
  void setMhData(std::optional<MhData> d);
  // Reads the M(H) file at path as File > Open magnetisation data... does:
  // false (remark says why, nothing changed) when it is refused.
  bool openMhFile(const std::string& path);

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  MainWindow* m_form = nullptr;
  QScrollArea* m_scroll = nullptr;
  QMenu* m_file = nullptr;
  QMenu* m_model = nullptr;
  QMenu* m_fit = nullptr;
  QMenu* m_view = nullptr;
  LsqDialog* m_lsq = nullptr;
  CompareDialog* m_compare = nullptr;
  PlotWindow* m_plot = nullptr;
  BuildClusterDialog* m_build = nullptr;
  LevelsWindow* m_levels = nullptr;
  ZeemanWindow* m_zeeman = nullptr;
  QLabel* m_convention = nullptr; // under the J rows: a spin model's convention
  std::optional<MhData> m_mh;

  void afterCommand();
  void addOpenMhAction();
};

} // namespace kovira
