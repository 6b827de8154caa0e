#include "commands.h"
#include "core/refine.h"
#include "filenames.h"
#include "io/resultsfile.h"
#include "showfit.h"

#include <sstream>

namespace kovira {

void cmdFit(RunState& rs, Controls& ui)
{
  showfit(rs, ui);
}

void cmdRefine(RunState& rs, Controls& ui)
{
  RefineHooks hooks;
  hooks.showfit = [&rs, &ui] { showfit(rs, ui); };
  hooks.replot = [&rs, &ui] { replot(rs, ui); };
  refine(rs, ui, hooks);
}

void cmdSaveData(RunState& rs, Controls& ui)
{
  std::string name = ui.askSave("*.txt", "*.txt");
  if (cancelledName(name))
    return;
  name = withExtension(name, ".txt");
  // The whole text first: a model failure then leaves no file behind.
  std::ostringstream text;
  writeResults(text, rs, ui);
  writeFileSafely(name, text.str());
}

} // namespace kovira
