#include "chicalc.h"

#include "failure.h"

namespace kovira {

// Placeholder until the model kinds are built.
double chicalc(RunState&, Controls&, double)
{
  throw Failure("the model susceptibility is not built yet");
}

} // namespace kovira
