// The safe writer under faults: a folder that cannot take the file, a
// folder of that name, a full disk. The earlier file must be intact
// afterwards and no temporary file left behind. (Tests run as root in CI,
// where a read-only mode bit does not stop a write: a path under a regular
// file stands for a folder that cannot be written, and a file size limit
// for a full disk.)
#include "base/failure.h"
#include "files/resultsfile.h"
#include "tests/tempdir.h"
#include "tests/testfiles.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace kovira;
namespace fs = std::filesystem;

using kovira::test::put;
using kovira::test::slurp;
using kovira::test::TempDir;

namespace {

const std::string earlier = "an earlier results file\r\n";

// The file size limit of the process, lowered while it lives; SIGXFSZ is
// ignored so that a write past it fails with EFBIG, as on a full disk.
struct SizeLimit
{
  rlimit old{};
  void (*oldHandler)(int);
  explicit SizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &old);
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  SizeLimit(const SizeLimit&) = delete;
  SizeLimit& operator=(const SizeLimit&) = delete;
};

} // namespace

TEST(ResultsFault, RefusalsKeepTheEarlierFile)
{
  struct Case
  {
    const char* name;
    std::function<fs::path(const fs::path&)> target; // in the folder
    const char* cause;
    std::string bytes = "text\r\n";
    rlim_t limit = RLIM_INFINITY;
  };
  const Case cases[] = {
    { "under a regular file",
      [](const fs::path& d) { return d / "earlier.txt" / "run.txt"; },
      "Not a directory" },
    { "in a missing folder",
      [](const fs::path& d) { return d / "no-such" / "run.txt"; },
      "No such file or directory" },
    { "a folder of that name",
      [](const fs::path& d) {
        fs::create_directory(d / "folder");
        return d / "folder";
      },
      "it is a folder" },
    { "disk full",
      [](const fs::path& d) { return d / "earlier.txt"; },
      "(is the disk full?)",
      std::string(1u << 20, 'x'),
      4096 },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    put(dir.path / "earlier.txt", earlier);
    const fs::path target = c.target(dir.path);
    const auto names = dir.names();
    try {
      SizeLimit limit(c.limit);
      writeFileSafely(target.string(), c.bytes);
      ADD_FAILURE() << "written";
    } catch (const Failure& f) {
      const std::string what = f.what();
      EXPECT_EQ(what.rfind("cannot write " + target.string() + ": ", 0), 0u)
        << what;
      EXPECT_NE(what.find(c.cause), std::string::npos) << what;
    }
    EXPECT_EQ(slurp(dir.path / "earlier.txt"), earlier);
    EXPECT_EQ(dir.names(), names); // no temporary file left
  }
}

TEST(ResultsFault, ReplacesWholeFilesWithTheUsualMode)
{
  TempDir dir;
  const fs::path target = dir.path / "run.txt";
  put(target, earlier);
  writeFileSafely(target.string(), "new\r\n");
  EXPECT_EQ(slurp(target), "new\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{ "run.txt" });
  // A link keeps pointing at the file, which gets the new text.
  fs::create_symlink(target, dir.path / "link.txt");
  writeFileSafely((dir.path / "link.txt").string(), "third\r\n");
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.txt"));
  EXPECT_EQ(slurp(target), "third\r\n");
  // As any new file: read and write for all, less the process's umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st
  {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}
