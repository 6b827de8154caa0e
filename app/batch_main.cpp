// kovira-batch: the window's commands from a script, without a window.
#include "batch_image.h"
#include "headless/batch.h"
#include "kovira_version.h"
#include "spin/symeigen.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  kovira::startWithOneBlasThread();
  kovira::BatchOptions options;
  std::string scriptName;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kovira::batchHelp();
      return 0;
    }
    if (a == "--version") {
      std::cout << "kovira-batch " << kovira::Version << "\n";
      return 0;
    }
    if (a == "--keep-going") {
      options.keepGoing = true;
    } else if (scriptName.empty() && (a == "-" || a.rfind("--", 0) != 0)) {
      scriptName = a;
    } else {
      std::cerr << kovira::batchHelp();
      return 2;
    }
  }
  if (scriptName.empty()) {
    std::cerr << kovira::batchHelp();
    return 2;
  }
  options.imageWriter = kovira::batchGraphImageWriter();
  options.figureWriter = kovira::batchFigureWriter();
  if (scriptName == "-")
    return kovira::runBatch(std::cin, std::cout, std::cerr, options);
  std::ifstream script(scriptName);
  if (!script) {
    std::cerr << "kovira-batch: cannot open the script " << scriptName << "\n";
    return 2;
  }
  // Names in a script beside the working folder are passed on unchanged.
  auto slash = scriptName.rfind('/');
  if (slash != std::string::npos)
    options.baseDir = slash == 0 ? "/" : scriptName.substr(0, slash);
  return kovira::runBatch(script, std::cout, std::cerr, options);
}
