#include "commands.h"
namespace kovira {
void cmdReadFile(RunState&, Controls&) {}
} // namespace kovira
