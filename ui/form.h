#pragma once
#include "core/controls.h"
#include "core/runstate.h"

#include <functional>
#include <string>

namespace kovira {

// The start-up sequence, before the window is first shown.
void startup(RunState& rs, Controls& ui);

// The window is first shown: the 1/X view option takes the focus, becomes
// selected and runs its view command.
void firstShown(RunState& rs, Controls& ui);

struct ClickResult
{
  bool ok = true;
  std::string error; // the message after "Error: " when !ok
};

// Runs the command of a click on control c. This is the one catch point of
// every command: a failure is reported in remark as "Error: ..." and the
// record and the controls are put back as they were before the click
// (unless the command has already put back what it promises to).
// An option button is selected before its command runs, as a click does.
ClickResult click(RunState& rs, Controls& ui, Ctl c);

// The same catch point for a command that is not a control's click (menu
// commands: open a project): runs `command`, and on a failure reports it in
// remark and puts the record and the controls back.
ClickResult runCommand(RunState& rs,
                       Controls& ui,
                       const std::function<void()>& command);

} // namespace kovira
