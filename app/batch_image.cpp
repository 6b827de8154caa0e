// kovira-batch's drawing module: Save screen and figure with the window
// library, off screen. Built as a module beside the program and loaded by
// batch_loader.cpp the first time a script draws.
#include "batch_draw.h"

#include "headless/memorycontrols.h"
#include "ui/qt/figurepainter.h"
#include "ui/qt/graphimage.h"
#include "ui/qt/qtcontrols.h"
#include "ui/qt/qtsurface.h"

#include <QApplication>
#include <memory>

namespace kovira {

namespace {

// The widgets need an application object; a script gets one, off screen,
// the first time it saves an image.
void ensureApplication()
{
  if (QApplication::instance())
    return;
  static int argc = 1;
  static char name[] = "kovira-batch";
  static char* argv[] = { name, nullptr };
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static std::unique_ptr<QApplication> app =
    std::make_unique<QApplication>(argc, argv);
}

bool writeImage(const RecordingSurface& rec,
                const MemoryControls& ui,
                const std::string& path,
                std::string& error)
{
  ensureApplication();
  GraphWidget graph;
  graph.clear();
  using Op = RecordingSurface::Op;
  for (const auto& it : rec.items()) {
    switch (it.op) {
      case Op::Scale:
        graph.setScale(it.a, it.b, it.c, it.d);
        break;
      case Op::Line:
        graph.line(it.a, it.b, it.c, it.d);
        break;
      case Op::Box:
        graph.box(it.a, it.b, it.c, it.d);
        break;
      case Op::Dot:
        graph.dot(it.a, it.b);
        break;
      case Op::Circle:
        graph.circle(it.a, it.b, it.c, it.colour);
        break;
      case Op::Width:
        graph.setDrawWidth(it.width);
        break;
    }
  }
  for (std::size_t i = 0; i < CtlCount; ++i)
    if (QLabel* l = graph.label(ctlAt(i))) {
      l->setText(QString::fromStdString(ui.text(ctlAt(i))));
      fitCaption(l);
    }
  graph.fitTickLabels();
  return saveWidgetPicture(graph, path, error);
}

bool writeFigure(const Figure& f,
                 const std::string& path,
                 const FigureSize& size,
                 std::string& error)
{
  ensureApplication();
  return exportFigure(f, path, size, error);
}

} // namespace

} // namespace kovira

// The module's one exported symbol.
extern "C" __attribute__((visibility("default"))) const kovira::BatchDrawing*
koviraBatchDrawing()
{
  static const kovira::BatchDrawing drawing{ kovira::batchDrawingLayout(),
                                             kovira::writeImage,
                                             kovira::writeFigure };
  return &drawing;
}
