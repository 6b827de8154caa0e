#pragma once
#include "core/controls.h"

#include <QPixmap>
#include <QString>

#include <array>
#include <functional>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QWidget;

namespace kovira {

class GraphWidget;

// A dialog filter text of "description|pattern|..." pairs, or one bare
// pattern such as "*.txt", in the form the Qt file dialogs take
// ("description (pattern);;...").
QString qtFilter(const std::string& filter);

// A one-line label whose text is wider than the label gets a condensed
// face, then a smaller size (down to 9 pixels); one that still does not fit
// shows cut with "…" (CaptionLabel); one that fits gets its container's
// font back.
void fitCaption(QLabel* label);

// The window's controls as Qt widgets, one per Ctl. The window builds the
// widgets and hands them over with attach(); this class only reads and
// writes them.
class QtControls : public Controls
{
public:
  struct Widgets
  {
    std::array<QWidget*, CtlCount> byCtl{};
    GraphWidget* graph = nullptr;
    QButtonGroup* viewGroup = nullptr;   // Option1..3
    QButtonGroup* refineGroup = nullptr; // Option5..8
    QProgressBar* progress = nullptr;
    QLabel* note = nullptr; // how the last long command ended
    QWidget* dialogParent = nullptr;
  };

  void attach(const Widgets& w) { m_w = w; }
  // What Quit does (the window closes and the program ends).
  void setOnQuit(std::function<void()> f) { m_onQuit = std::move(f); }
  // Called at each refresh (between refinement cycles), before the window
  // repaints.
  void setOnRefresh(std::function<void()> f) { m_onRefresh = std::move(f); }
  // Interrupt button, Esc, or closing the window while busy.
  void pressInterrupt() { m_interrupt = true; }
  // Closing the window while busy: a press that no resetInterrupt() clears,
  // so the command ends at its next poll whatever phase it is in.
  void pressClose()
  {
    m_interrupt = true;
    m_closing = true;
  }
  // Hides the note of the last long command (a new command starts).
  void clearNote();
  // The form is scaled by percent: the picture follows.
  void setZoom(int percent);
  bool busy() const { return m_busy; }
  QWidget* widget(Ctl c) const { return m_w.byCtl[index(c)]; }

  std::string text(Ctl c) const override;
  void setText(Ctl c, const std::string& t) override;
  bool isVisible(Ctl c) const override;
  void setVisible(Ctl c, bool shown) override;
  bool isSelected(Ctl c) const override;
  void select(Ctl c) override;
  void clearGroup(Ctl c) override;
  bool isTicked(Ctl c) const override;
  void setTicked(Ctl c, bool on) override;
  bool interruptPressed() override;
  void resetInterrupt() override { m_interrupt = m_closing; }
  bool showPicture(const std::string& path) override;
  Surface& surface() override;
  bool saveGraphImage(const std::string& path, std::string& error) override;
  void quit() override;
  void setBusy(bool on) override;
  void progress(int cycle, int halvings) override;
  void esdProgress(const std::string& parameter, int step) override;
  void workProgress(const std::string& text) override;
  void note(const std::string& text) override;
  void refresh() override;

protected:
  std::string openDialog(const std::string& filter,
                         const std::string& defaultName) override;
  std::string saveDialog(const std::string& filter,
                         const std::string& defaultName) override;

private:
  QButtonGroup* groupOf(Ctl c) const;
  void showPictureScaled();

  Widgets m_w;
  std::function<void()> m_onQuit;
  std::function<void()> m_onRefresh;
  bool m_interrupt = false;
  bool m_busy = false;
  bool m_closing = false;
  QPixmap m_picture; // as read, before the zoom
  int m_zoom = 100;
  std::string m_note;
};

} // namespace kovira
