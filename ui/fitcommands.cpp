#include "commands.h"
#include "core/failure.h"

namespace kovira {

// Placeholders until fitting is built.
void cmdFit(RunState&, Controls&)
{
  throw Failure("Fit is not built yet");
}

void cmdRefine(RunState&, Controls&)
{
  throw Failure("Refine is not built yet");
}

void cmdSaveData(RunState&, Controls&)
{
  throw Failure("Save Data is not built yet");
}

} // namespace kovira
