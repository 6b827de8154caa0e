#pragma once
#include "runstate.h"

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kovira {

class Surface;

// Every named control of the main window. The names are the window's own
// (also the Qt objectName), so a misspelt control does not compile.
// clang-format off
#define KOVIRA_CONTROLS(X) \
  X(Graph) X(Option1) X(Option2) X(Option3) X(Label7) X(Tmin) X(Label8) \
  X(Tmax) X(Label10) X(ymin) X(Label9) X(ymax) X(Command7) X(Command8) \
  X(Command6) X(Frame1) X(remark) X(Frame3) X(Command1) X(Frame4) X(Label6) \
  X(comments) X(Frame2) X(Command3) X(Command4) X(Command5) X(Command2) \
  X(Fit_window) X(Command10) X(Command11) X(interrupt) X(fitspin) \
  X(Picture1) X(Frame6) X(hamiltonian) X(Frame7) X(Frame8) X(ESD) \
  X(gcheck) X(Label11) X(g_value) X(sigmag) \
  X(thetacheck) X(Label12) X(theta) \
  X(Check3) X(Label13) X(TIP) \
  X(alphacheck) X(Label26) X(alpha) X(Line1) \
  X(J1check) X(J1txt) X(J1value) X(label14) X(sigmaJ1) \
  X(J2check) X(J2txt) X(J2value) X(Label15) X(sigmaJ2) \
  X(J3check) X(J3txt) X(J3value) X(Label16) X(sigmaJ3) \
  X(J4check) X(J4txt) X(J4value) X(Label17) X(sigmaJ4) \
  X(Option5) X(Label20) X(RX) X(Option7) X(Label22) X(RXT) \
  X(Option6) X(Label21) X(R1X) X(Option8) X(Label23) X(combi) \
  X(Command9) X(Command12) \
  X(yaxis) X(Label25) X(X0) X(X1) X(X2) X(X3) X(X4) X(X5) X(X6) \
  X(Y0) X(Y1) X(Y2) X(Y3) X(Y4) X(Y5) X(Y6) X(Y7) X(Y8) X(Y9)
// clang-format on

#define KOVIRA_ENUM_ITEM(n) n,
enum class Ctl
{
  KOVIRA_CONTROLS(KOVIRA_ENUM_ITEM) Count
};
#undef KOVIRA_ENUM_ITEM

constexpr std::size_t CtlCount = static_cast<std::size_t>(Ctl::Count);

enum class CtlKind
{
  Field,  // text field: get and set its text
  Label,  // label: get and set its caption
  Button, // command button
  Option, // option button (two independent groups)
  Check,  // tick box
  Frame,  // frame or panel
  Other   // drawing surface, picture box, rule
};

struct CtlInfo
{
  const char* name;
  CtlKind kind;
  const char* text; // text or caption before start-up runs
  bool dumpText;    // a command sets its text: part of a session dump
  bool dumpVisible; // a command shows or hides it: part of a session dump
};

const CtlInfo& info(Ctl c);
inline const char* name(Ctl c)
{
  return info(c).name;
}
std::optional<Ctl> ctlByName(std::string_view name);
inline std::size_t index(Ctl c)
{
  return static_cast<std::size_t>(c);
}
inline Ctl ctlAt(std::size_t i)
{
  return static_cast<Ctl>(i);
}

// One exchange-constant row of the fit panel: the tick box that lets the
// refinement vary Jk, its name caption, its value field, its unit caption
// and its esd field.
struct JRow
{
  Ctl tick, label, value, unit, esd;
};

// The rows J1..J4; row k is JRows[k - 1].
constexpr std::array<JRow, MaxJ> JRows = { {
  { Ctl::J1check, Ctl::J1txt, Ctl::J1value, Ctl::label14, Ctl::sigmaJ1 },
  { Ctl::J2check, Ctl::J2txt, Ctl::J2value, Ctl::Label15, Ctl::sigmaJ2 },
  { Ctl::J3check, Ctl::J3txt, Ctl::J3value, Ctl::Label16, Ctl::sigmaJ3 },
  { Ctl::J4check, Ctl::J4txt, Ctl::J4value, Ctl::Label17, Ctl::sigmaJ4 },
} };

// Row k (1..MaxJ).
constexpr const JRow& jRow(int k)
{
  return JRows[static_cast<std::size_t>(k - 1)];
}

// How a message names a control: by what the user sees beside it ("the g
// field", "the Ymax field", "the esd field of J2"); other controls by their
// name.
std::string shownName(Ctl c);

// Which view / refine-on option group a control belongs to (0 = none).
int optionGroup(Ctl c);

// The text, visibility, selection and ticks of every control at one moment;
// a failing command puts them back.
struct ControlsState
{
  std::array<std::string, CtlCount> text;
  std::array<bool, CtlCount> visible{};
  std::array<bool, CtlCount> on{}; // selected option or ticked box
};

// What the logic needs of the window: operations on named controls. The Qt
// window and the in-memory controls of kovira-batch implement it.
class Controls
{
public:
  // One set of controls per window or session: a copy would share nothing
  // with the window and answer for it.
  Controls() = default;
  Controls(const Controls&) = delete;
  Controls& operator=(const Controls&) = delete;
  Controls(Controls&&) = delete;
  Controls& operator=(Controls&&) = delete;
  virtual ~Controls() = default;

  // Text of a text field or caption of a label.
  virtual std::string text(Ctl c) const = 0;
  virtual void setText(Ctl c, const std::string& t) = 0;

  // The control's own shown/hidden flag (not whether its container shows).
  virtual bool isVisible(Ctl c) const = 0;
  virtual void setVisible(Ctl c, bool shown) = 0;

  // Option buttons: select one, which clears the others of its group.
  virtual bool isSelected(Ctl c) const = 0;
  virtual void select(Ctl c) = 0;
  // Clears every option of c's group (only to put back a saved state).
  virtual void clearGroup(Ctl c) = 0;

  // Tick boxes. setTicked is the user's click, for scripts and tests.
  virtual bool isTicked(Ctl c) const = 0;
  virtual void setTicked(Ctl c, bool on) = 0;

  // Whether Interrupt has been pressed since resetInterrupt(). The Qt window
  // lets pending input through here.
  virtual bool interruptPressed() = 0;
  virtual void resetInterrupt() = 0;

  // Shows an image file in Picture1, sized to it; "" clears it. Returns
  // false when the file could not be read as an image (cleared then too).
  virtual bool showPicture(const std::string& path) = 0;

  virtual Surface& surface() = 0;
  // Writes a picture of the graph as it shows, in the format the name's
  // extension names (PNG, BMP, JPEG, SVG, PDF; the caller has checked it).
  // Returns false with a reason in `error` when it cannot.
  virtual bool saveGraphImage(const std::string& path, std::string& error) = 0;
  virtual void quit() = 0;

  // A long command starts or ends: the window disables the other controls
  // and shows progress; all of these do nothing headless.
  virtual void setBusy(bool) {}
  // The refinement's cycles: cycles run so far and halvings done (0..5).
  virtual void progress(int cycle, int halvings)
  {
    (void)cycle;
    (void)halvings;
  }
  // A long command other than Refine says how far it is, in words ("start 2
  // of 4 · 1 234 evaluations").
  virtual void workProgress(const std::string& text) { (void)text; }
  // The esd search of one parameter ("J1".."J4", "g") has taken `step`
  // steps.
  virtual void esdProgress(const std::string& parameter, int step)
  {
    (void)parameter;
    (void)step;
  }
  // A word about how the command ended ("Refinement interrupted ...") that
  // the window keeps in view after it, while remark goes on with the
  // command's own messages.
  virtual void note(const std::string& text) { (void)text; }
  // Let the window repaint (between refinement cycles).
  virtual void refresh() {}

  // File dialogs: the chosen name, or defaultName when cancelled. A queued
  // answer (scripts, command-line files, tests) is taken first.
  std::string askOpen(const std::string& filter,
                      const std::string& defaultName);
  std::string askSave(const std::string& filter,
                      const std::string& defaultName);
  void queueAnswer(std::string answer)
  {
    m_answers.push_back(std::move(answer));
  }
  void clearAnswers() { m_answers.clear(); }
  // The folder of the file last chosen, or answered, under this filter
  // (one kind of file): where its next dialog starts; "" before any.
  std::string startFolder(const std::string& filter) const;

  ControlsState snapshot() const;
  void restore(const ControlsState& s);

protected:
  virtual std::string openDialog(const std::string& filter,
                                 const std::string& defaultName) = 0;
  virtual std::string saveDialog(const std::string& filter,
                                 const std::string& defaultName) = 0;

private:
  std::string remember(const std::string& filter, std::string answer);

  std::deque<std::string> m_answers;
  std::map<std::string, std::string> m_folders; // filter -> folder
};

} // namespace kovira
