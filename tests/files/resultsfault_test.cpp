// Saving the results under faults: a folder that cannot take the file, a
// full disk, and a file of that name already there. The earlier file must be
// intact afterwards and no temporary file may be left behind. (Tests run as
// root in CI, where a read-only mode bit does not stop a write: a path under
// a regular file and a mount flagged read-only stand in for it.)
#include "core/failure.h"
#include "files/resultsfile.h"
#include "tests/tempdir.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <vector>

using namespace kovira;
namespace fs = std::filesystem;

using kovira::test::TempDir;

namespace {

// A small tmpfs mounted on a folder while it lives (root only; `ok` false
// where mounting is not allowed).
struct SmallDisk
{
  fs::path at;
  bool ok = false;
  SmallDisk(const fs::path& where, const char* options, unsigned long flags = 0)
    : at(where)
  {
    fs::create_directory(at);
    ok = ::mount("kovira-test", at.c_str(), "tmpfs", flags, options) == 0;
  }
  ~SmallDisk()
  {
    if (ok)
      ::umount(at.c_str());
  }
};

std::string slurp(const fs::path& p)
{
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, const std::string& bytes)
{
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// writeFileSafely must fail with a message naming the file and holding
// `cause`.
void expectRefused(const fs::path& target,
                   const std::string& bytes,
                   const std::string& cause)
{
  try {
    writeFileSafely(target.string(), bytes);
    ADD_FAILURE() << "written";
  } catch (const Failure& f) {
    const std::string what = f.what();
    EXPECT_EQ(what.rfind("cannot write " + target.string(), 0), 0u) << what;
    EXPECT_NE(what.find(cause), std::string::npos) << what;
  }
}

const std::string earlier = "an earlier results file\r\n";
const std::string big(1u << 20, 'x'); // larger than the small disk

} // namespace

TEST(ResultsFault, FolderThatCannotTakeTheFile)
{
  TempDir dir;
  put(dir.path / "earlier.txt", earlier);
  // A path under a regular file: the folder cannot even be entered.
  expectRefused(
    dir.path / "earlier.txt" / "run.txt", "text", "Not a directory");
  EXPECT_EQ(slurp(dir.path / "earlier.txt"), earlier);
  EXPECT_EQ(dir.names(), std::vector<std::string>{ "earlier.txt" });
}

TEST(ResultsFault, ReadOnlyMount)
{
  TempDir dir;
  SmallDisk ro(dir.path / "ro", "size=64k", MS_RDONLY);
  if (!ro.ok)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  expectRefused(ro.at / "run.txt", "text", "Read-only");
  EXPECT_TRUE(fs::is_empty(ro.at));
}

TEST(ResultsFault, FullDiskKeepsTheEarlierFile)
{
  TempDir dir;
  SmallDisk disk(dir.path / "disk", "size=64k");
  put(disk.at / "run.txt", earlier);
  // Without a tmpfs, a file size limit makes the write fail the same way.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  if (!disk.ok) {
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  expectRefused(disk.at / "run.txt", big, "disk full");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(slurp(disk.at / "run.txt"), earlier);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(disk.at))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{ "run.txt" });
  // With room again a small file replaces the old one.
  writeFileSafely((disk.at / "run.txt").string(), "new\r\n");
  EXPECT_EQ(slurp(disk.at / "run.txt"), "new\r\n");
}
