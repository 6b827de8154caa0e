#include "graph.h"
namespace kovira {
void drawaxes(Controls&) {}
void viewchi(RunState&, Controls&) {}
void viewinvchi(RunState&, Controls&) {}
void viewchit(RunState&, Controls&) {}
void plotchi(RunState&, Controls&) {}
void plotinvchi(RunState&, Controls&) {}
void plotchit(RunState&, Controls&) {}
} // namespace kovira
