// kovira-batch's drawing commands through the drawing module, loaded from
// beside the program the first time a script draws.
#include "batch_draw.h"
#include "batch_image.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace kovira {

namespace {

struct Loaded
{
  const BatchDrawing* drawing = nullptr;
  std::string error; // why there is none
};

// The folder of the running program, from /proc/self/exe (so a copy or a
// link started from anywhere finds the module beside its real file).
std::string programFolder()
{
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0)
    return "";
  std::string path(buf.data(), static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

const Loaded& drawingModule()
{
  static const Loaded loaded = [] {
    Loaded l;
    const std::string path = programFolder() + BatchDrawingModule;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      l.error = "drawing needs the module " + path +
                " beside kovira-batch, which cannot be loaded" +
                (why ? std::string(" (") + why + ")" : "");
      return l;
    }
    void* entry = dlsym(lib, BatchDrawingEntry);
    const BatchDrawing* d =
      entry ? reinterpret_cast<BatchDrawingEntryFn>(entry)() : nullptr;
    if (!d || d->layout != batchDrawingLayout()) {
      l.error = "the drawing module " + path +
                " belongs to another build of kovira-batch";
      return l;
    }
    l.drawing = d;
    return l;
  }();
  return loaded;
}

} // namespace

MemoryControls::GraphImageWriter batchGraphImageWriter()
{
  return [](const RecordingSurface& rec,
            const MemoryControls& ui,
            const std::string& path,
            std::string& error) {
    const Loaded& m = drawingModule();
    if (!m.drawing) {
      error = m.error;
      return false;
    }
    return m.drawing->writeImage(rec, ui, path, error);
  };
}

BatchOptions::FigureWriter batchFigureWriter()
{
  return [](const Figure& f,
            const std::string& path,
            const FigureSize& size,
            std::string& error) {
    const Loaded& m = drawingModule();
    if (!m.drawing) {
      error = m.error;
      return false;
    }
    return m.drawing->writeFigure(f, path, size, error);
  };
}

} // namespace kovira
