// Replays the files that fuzzing found (tests/corpus/<target>/) through the
// fuzz targets' bodies: each once crashed or hung the program.
#include "tests/fuzz/targets.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryFoundInputStaysFixed)
{
  const std::map<std::string, std::function<void(std::string_view)>> targets = {
    { "datafile", kovira::fuzz::dataFile },
    { "conversions", kovira::fuzz::conversions },
    { "modelfile", kovira::fuzz::modelFile },
    { "batch", kovira::fuzz::batchScript },
    { "spinfile", kovira::fuzz::spinFile },
    { "lanczospart", kovira::fuzz::lanczosPart },
    { "import", kovira::fuzz::rawImport }
  };
  const fs::path root = fs::path(KOVIRA_SOURCE_DIR) / "tests" / "corpus";
  for (const auto& [name, body] : targets) {
    if (!fs::exists(root / name))
      continue;
    for (const auto& entry : fs::directory_iterator(root / name)) {
      SCOPED_TRACE(entry.path().filename().string());
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      body(ss.str()); // aborts on a broken promise
    }
  }
}
