#pragma once
// A headless session for the ui tests: record, controls, start-up done.
#include "core/runstate.h"
#include "headless/memorycontrols.h"
#include "ui/form.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace kovira::test {

inline std::string sourcePath(const std::string& rel)
{
  return std::string(KOVIRA_SOURCE_DIR) + "/" + rel;
}

// A folder of this test process's own: ctest runs tests side by side, so
// fixed file names in the shared temporary folder would collide.
inline std::string tempDir()
{
  static const std::string dir = [] {
    std::string d =
      testing::TempDir() + "kovira-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

struct Session
{
  std::unique_ptr<RunState> rs = std::make_unique<RunState>();
  MemoryControls ui;
  Session()
  {
    startup(*rs, ui);
    firstShown(*rs, ui);
  }
  ClickResult click(Ctl c) { return kovira::click(*rs, ui, c); }
  ClickResult clickWith(Ctl c, const std::string& answer)
  {
    ui.queueAnswer(answer);
    ClickResult r = click(c);
    ui.clearAnswers();
    return r;
  }
  std::string text(Ctl c) const { return ui.text(c); }
};

} // namespace kovira::test
