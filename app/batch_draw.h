#pragma once
#include "headless/batch.h"
#include "headless/memorycontrols.h"
#include "ui/figure.h"

#include <cstddef>
#include <string>

namespace kovira {

// What the drawing module of kovira-batch (the window library, off screen:
// batch_image.cpp built as a loadable module beside the program) hands the
// program. Loading Qt costs every script tens of milliseconds, so only the
// commands that draw load it, on their first use.
struct BatchDrawing
{
  std::size_t layout; // batchDrawingLayout() of the module's build
  bool (*writeImage)(const RecordingSurface& rec,
                     const MemoryControls& ui,
                     const std::string& path,
                     std::string& error);
  bool (*writeFigure)(const Figure& f,
                      const std::string& path,
                      const FigureSize& size,
                      std::string& error);
};

// A fingerprint of the types that cross between program and module: a
// module left from another build is refused rather than called.
constexpr std::size_t batchDrawingLayout()
{
  return sizeof(BatchDrawing) + 1000 * sizeof(RecordingSurface) +
         1000000 * sizeof(MemoryControls) + 100000000 * sizeof(Figure) +
         sizeof(FigureSize);
}

// File name of the module and of its one exported function, which returns
// the module's BatchDrawing.
constexpr const char* BatchDrawingModule = "kovira-batch-draw.so";
constexpr const char* BatchDrawingEntry = "koviraBatchDrawing";
using BatchDrawingEntryFn = const BatchDrawing* (*)();

} // namespace kovira
