#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "qtcontrols.h"
#include "ui/form.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kovira {

class GraphWidget;

// True for a name ending in ".fit" (any case): a model file.
bool isModelFileName(const std::string& path);

// The main window Form1: every control at its place, the one RunState of
// the run, and the click of each control turned into its command. The
// start-up sequence runs in the constructor; the first showing gives
// Option2 the focus and selects the 1/X view.
class MainWindow : public QWidget
{
  Q_OBJECT
public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  RunState& runState() { return *m_rs; }
  QtControls& controls() { return m_controls; }
  // The errors of chi of data read with them (Open data with errors, a
  // project), one per point. They belong to the points they came with:
  // once other data are read, none (empty).
  std::vector<float> dataSigma() const;
  void setDataSigma(std::vector<float> sigma);
  GraphWidget& graph() { return *m_graph; }

  // Runs the command of control c as its click would; ignored (not ok)
  // while a command is running. The window repaints when it ends.
  ClickResult clickControl(Ctl c);
  // Runs a menu's command on the form as a click runs its command: the one
  // catch point reports a failure in remark and puts everything back.
  ClickResult runMenuCommand(const std::function<void()>& command);
  // Answers the next file dialog with path, then clicks c.
  ClickResult clickWithAnswer(Ctl c, const std::string& path);
  // Files named on the command line, in order: a ".fit" name is loaded as
  // the model (the fitting panel opens), any other is read as data. A file
  // that fails is reported in remark after all of them ran (a later file's
  // messages would hide it); returns the failures' messages.
  std::vector<std::string> openFiles(const std::vector<std::string>& files);
  // Scales the whole form, every place, font and the graph's drawing, by
  // percent (100 = the design's size at 96 dots per inch).
  void setZoom(int percent);
  int zoom() const { return m_zoom; }
  // True when the window may close now; while a command runs, asks it to
  // stop and closes the top-level window once it has.
  bool requestClose();
  // Called after every command and at every refinement cycle, when the
  // form's state is whole (windows that follow the form).
  void addFollower(std::function<void()> f);
  // Called after each command a click ran (the menus' windows follow the
  // model through it).
  void setAfterCommand(std::function<void()> f)
  {
    m_afterCommand = std::move(f);
  }

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  void build();
  void layOut();
  void closeTopLevel();
  // One command at a time: body runs it; then followers, afterCommand and
  // a repaint.
  ClickResult whileRunning(const std::function<ClickResult()>& body);
  void notifyFollowers();

  std::unique_ptr<RunState> m_rs;
  // The errors, and the points they were read with.
  std::vector<float> m_sigma, m_sigmaT, m_sigmaChi;
  QtControls m_controls;
  GraphWidget* m_graph = nullptr;
  bool m_shown = false;
  int m_zoom = 100;
  bool m_running = false;
  bool m_closePending = false;
  std::vector<std::function<void()>> m_followers;
  std::function<void()> m_afterCommand;
};

} // namespace kovira
