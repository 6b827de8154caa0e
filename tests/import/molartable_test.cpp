// Molar tables as published: chi*T against T without a heading row, read
// with quantity=chit and the columns named by position.
#include "base/freeformat.h"
#include "io/datafile.h"
#include "io/importargs.h"
#include "io/importfile.h"
#include "tests/testfiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kovira;

namespace {

std::string sharedData()
{
  const char* env = std::getenv("KOVIRA_SHARED_DATA");
  const std::string dir =
    env && *env ? env : std::string(KOVIRA_SOURCE_DIR) + "/../shared/data";
  return std::filesystem::exists(dir + "/NiCl2pym_FC.dat") ? dir : "";
}

} // namespace

// The measured NiCl2(pyrimidine) chi(T) written as the chi*T table a paper's
// supporting information holds (tab-separated, no heading), and read back.
TEST(MolarTable, MeasuredChiTTableGivesChiBack)
{
  const std::string dir = sharedData();
  if (dir.empty())
    GTEST_SKIP() << "the shared measured data is not beside the project";
  std::string text, reason;
  ASSERT_TRUE(readWholeFile(dir + "/NiCl2pym_FC.dat", 1 << 20, text, reason));
  const DataFile measured = parseDataFile(text);
  ASSERT_EQ(measured.t.size(), 98u);
  std::string table;
  char buf[80];
  for (std::size_t i = 0; i < measured.t.size(); ++i) {
    const auto T = static_cast<double>(measured.t[i]);
    std::snprintf(buf,
                  sizeof buf,
                  "%.9g\t%.9g\n",
                  T,
                  static_cast<double>(measured.chi[i]) * T);
    table += buf;
  }
  const std::string path = test::writeTemp("nicl2pym-chit.txt", table);
  const Imported im = importRawFile(
    path,
    parseImportKeys(splitArguments("quantity=chit temperature=1 moment=2")));
  EXPECT_EQ(im.table.columns, (std::vector<std::string>{ "1", "2" }));
  const DataFile got = parseDataFile(im.text);
  ASSERT_EQ(got.t.size(), 98u);
  for (std::size_t i = 0; i < got.t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.t[i], measured.t[i]);
    EXPECT_NEAR(got.chi[i], measured.chi[i], 5e-6f * measured.chi[i]);
  }
}
