#pragma once
#include "headless/batch.h"
#include "headless/memorycontrols.h"

namespace kovira {

// What kovira-batch's Save screen writes images with. Built with the window
// library (batch_loader.cpp), the recorded drawing is replayed onto the
// window's own graph surface, off screen, by the drawing module loaded on
// first use; without it (batch_noimage.cpp) there is none.
MemoryControls::GraphImageWriter batchGraphImageWriter();

// What kovira-batch's figure command writes files with: the window's
// figure painter, off screen, through the same module (batch_loader.cpp),
// or none (batch_noimage.cpp).
BatchOptions::FigureWriter batchFigureWriter();

} // namespace kovira
