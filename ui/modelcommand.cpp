#include "commands.h"
#include "core/spinload.h"
#include "filenames.h"
#include "model/spinmodel.h"
#include "modelload.h"
#include "spincommands.h"

namespace kovira {

// "Select fitting function". The parameter rows are reset only once a file
// has been chosen and read in full, so a cancelled dialog or a rejected file
// leaves every J value and caption as it was.
void cmdSelectFittingFunction(RunState& rs, Controls& ui)
{
  const std::string name = ui.askOpen("*.fit", "*.fit");
  if (cancelledName(name))
    return;
  if (isSpinFileName(name))
    loadSpinModel(name, rs, ui);
  else
    loadModelFile(name, rs, ui);
}

} // namespace kovira
