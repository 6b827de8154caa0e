#include "commands.h"
#include "core/failure.h"

namespace kovira {

// Placeholder until model files are built.
void cmdSelectFittingFunction(RunState&, Controls&)
{
  throw Failure("model files are not built yet");
}

} // namespace kovira
