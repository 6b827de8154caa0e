// kovira: the desktop window. kovira [DATAFILE] [MODELFILE.fit]
#include "base/stoppable.h"
#include "kovira_version.h"
#include "spin/symeigen.h"
#include "ui/qt/appwindow.h"
#include "ui/qt/mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool hasDisplay()
{
  for (const char* v : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
    const char* s = std::getenv(v);
    if (s && *s)
      return true;
  }
  return false;
}

} // namespace

int main(int argc, char** argv)
{
  kovira::startWithOneBlasThread();
  // Parsed before QApplication exists, so that --help and --version work
  // without a display.
  const char* usage = "usage: kovira [DATAFILE] [MODEL.fit|MODEL.spin]\n";
  QCommandLineParser parser;
  const QCommandLineOption help(QStringList{ "h", "help" }, "This text.");
  const QCommandLineOption version("version", "The version.");
  parser.addOption(help);
  parser.addOption(version);
  QStringList args;
  for (int i = 0; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  if (!parser.parse(args)) {
    std::fprintf(
      stderr, "kovira: %s\n%s", qPrintable(parser.errorText()), usage);
    return 2;
  }
  if (parser.isSet(version)) {
    std::printf("kovira %s\n", kovira::Version);
    return 0;
  }
  if (parser.isSet(help)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::vector<std::string> files;
  for (const QString& f : parser.positionalArguments())
    files.push_back(f.toLocal8Bit().toStdString());
  if (files.size() > 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  // Checked before QApplication, which would abort with a less helpful
  // message of its own.
  if (!hasDisplay()) {
    std::fputs("kovira needs a display: run it under a desktop, or "
               "`xvfb-run ./run.sh`, or use `kovira-batch` for scripts.\n",
               stderr);
    return 2;
  }

  QApplication app(argc, argv);
  kovira::AppWindow app_window;
  kovira::MainWindow& window = app_window.form();
  app_window.show();
  // After the first showing, as if the user had asked for each file.
  QTimer::singleShot(0, &window, [&window, files] {
    for (const std::string& e : window.openFiles(files))
      std::fprintf(stderr, "kovira: %s\n", e.c_str());
  });
  const int code = app.exec();
  // A block an Interrupt left still runs on its own thread: it ends before
  // the statics it uses go.
  kovira::joinAbandoned();
  return code;
}
