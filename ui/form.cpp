/*
 * Sets up the main window and routes every command through one error boundary. startup fills the
 * range and parameter fields with defaults, draws the empty graph and hides the J rows and the fit
 * window. click selects an option button if needed, and run then dispatches the control to its
 * command. runCommand snapshots the record and the controls before any command runs, so that a
 * failure can put both back and report itself in remark.
 */
#include "form.h"

#include "base/failure.h"
#include "commands.h"
#include "filenames.h"
#include "graph.h"

namespace kovira {

void startup(RunState& rs, Controls& ui)
{
  (void)rs;
  ui.setText(Ctl::g_value, "2");
  ui.setText(Ctl::theta, "0");
  ui.setText(Ctl::TIP, "0");
  ui.setText(Ctl::Tmin, "0");
  ui.setText(Ctl::Tmax, "300");
  ui.setText(Ctl::ymin, "0");
  ui.setText(Ctl::ymax, "0.01");
  drawaxes(ui);
  // Appends to whatever remark already holds rather than replacing it.
  ui.setText(Ctl::remark, ui.text(Ctl::remark) + "done");
  for (const JRow& row : JRows)
    for (Ctl c : { row.tick, row.label, row.value })
      ui.setVisible(c, false);
  for (const JRow& row : JRows)
    ui.setVisible(row.esd, false);
  ui.setVisible(Ctl::Fit_window, false);
  ui.setText(Ctl::alpha, "0");
}

void firstShown(RunState& rs, Controls& ui)
{
  // Goes through click so that the selection and the 1/X view command get the same error handling
  // as a user's click; if Option2 is already selected, nothing runs.
  if (!ui.isSelected(Ctl::Option2))
    click(rs, ui, Ctl::Option2);
}

void cmdCurveFit(RunState&, Controls& ui)
{
  ui.setVisible(Ctl::Picture1, false);
  ui.setVisible(Ctl::Fit_window, true);
  for (const JRow& row : JRows)
    ui.setVisible(row.unit, false);
  ui.setVisible(Ctl::fitspin, false);
  for (const JRow& row : JRows)
    ui.setVisible(row.esd, false);
}

void cmdCloseFit(RunState&, Controls& ui)
{
  ui.setVisible(Ctl::Fit_window, false);
}

void cmdSaveScreen(RunState&, Controls& ui)
{
  std::string name = ui.askSave("*.bmp", "*.bmp");
  if (cancelledName(name))
    return;
  // The dialog offers *.bmp, but a name typed without an extension is saved as PNG.
  name = withExtension(name, ".png");
  // The returned format is discarded; the call is made only so that it throws before the dialog's
  // name reaches saveGraphImage.
  pictureFormat(name); // an unknown extension is refused before writing
  std::string error;
  if (!ui.saveGraphImage(name, error))
    throw Failure("cannot save the graph as " + name + ": " + error);
}

namespace {

void run(RunState& rs, Controls& ui, Ctl c)
{
  switch (c) {
    case Ctl::Command1:
      return cmdReadFile(rs, ui);
    case Ctl::Option1:
      return viewchi(rs, ui);
    case Ctl::Option2:
      return viewinvchi(rs, ui);
    case Ctl::Option3:
      return viewchit(rs, ui);
    case Ctl::Command7:
      return plotchi(rs, ui);
    case Ctl::Command8:
      return plotinvchi(rs, ui);
    case Ctl::Command6:
      return plotchit(rs, ui);
    case Ctl::Graph:
      return drawaxes(ui);
    case Ctl::Command3:
      return cmdCurveFit(rs, ui);
    case Ctl::Command4:
      return cmdSaveData(rs, ui);
    case Ctl::Command5:
      return ui.quit();
    case Ctl::Command2:
      return cmdSaveScreen(rs, ui);
    case Ctl::Command10:
      return cmdSelectFittingFunction(rs, ui);
    case Ctl::Command11:
      return cmdFit(rs, ui);
    case Ctl::Command9:
      return cmdRefine(rs, ui);
    case Ctl::Command12:
      return cmdCloseFit(rs, ui);
    default:
      return; // no command of its own
  }
}

} // namespace

ClickResult click(RunState& rs, Controls& ui, Ctl c)
{
  return runCommand(rs, ui, [&rs, &ui, c] {
    // Any control in an option group is selected before its command, except Option8.
    if (optionGroup(c) != 0 && c != Ctl::Option8)
      ui.select(c);
    run(rs, ui, c);
  });
}

ClickResult runCommand(RunState& rs,
                       Controls& ui,
                       const std::function<void()>& command)
{
  // Both snapshots are taken before the command so that any failure below can return to exactly
  // this state.
  const RunStateSmall savedState = saveSmall(rs);
  const ControlsState savedControls = ui.snapshot();
  try {
    command();
    return {};
  } catch (const Failure& f) {
    // A Failure whose rollback() is false keeps whatever the command left in place; only remark
    // changes.
    if (f.rollback()) {
      restoreSmall(rs, savedState);
      ui.restore(savedControls);
    }
    ui.setText(Ctl::remark, std::string("Error: ") + f.what());
    return { false, f.what() };
  } catch (const std::bad_alloc&) {
    restoreSmall(rs, savedState);
    ui.restore(savedControls);
    ui.setText(Ctl::remark, "Error: out of memory");
    return { false, "out of memory" };
  } catch (const std::exception& e) {
    // Not a condition of ours (a library or the system refused): reported
    // and undone like one.
    restoreSmall(rs, savedState);
    ui.restore(savedControls);
    ui.setText(Ctl::remark, std::string("Error: ") + e.what());
    return { false, e.what() };
  }
}

} // namespace kovira
