// The safe writer under faults: a folder that cannot take the file, a
// folder of that name, a full disk, names that stand for devices, FIFOs,
// sockets, links or the command's own input. The earlier file must be
// intact afterwards and no temporary file left behind. (Tests run as root in
// CI, where a read-only mode bit does not stop a write: a path under a regular
// file stands for a folder that cannot be written, and a file size limit
// for a full disk.)
#include "base/failure.h"
#include "io/resultsfile.h"
#include "tests/tempdir.h"
#include "tests/testfiles.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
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

namespace {

// The type of what a name stands for, without following a link.
std::string kindAt(const fs::path& p)
{
  switch (fs::symlink_status(p).type()) {
    case fs::file_type::regular:
      return "file";
    case fs::file_type::symlink:
      return "link";
    case fs::file_type::directory:
      return "folder";
    case fs::file_type::character:
      return "device";
    case fs::file_type::fifo:
      return "fifo";
    case fs::file_type::socket:
      return "socket";
    default:
      return "other";
  }
}

// A socket bound at `p` (closed again: the name stays).
void makeSocket(const fs::path& p)
{
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof a.sun_path);
  std::strcpy(a.sun_path, p.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
}

// A character device in the folder: the null device's numbers where the
// process may make nodes (as root), else a link to the null device, which
// an unprivileged process could not replace even by mistake.
fs::path makeDevice(const fs::path& d)
{
  const fs::path node = d / "null";
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    return node;
  fs::create_symlink("/dev/null", node);
  return node;
}

} // namespace

// What the name may stand for. Refused, each left as it was and nothing
// else written: a folder, device, FIFO or socket, also behind a link, and
// a file the command reads. Followed: a link, to its target, the link kept.
TEST(ResultsFault, NamesThatAreNotPlainFiles)
{
  struct Case
  {
    const char* name;
    std::function<fs::path(const fs::path&)> make; // the name to write
    const char* cause;
  };
  const Case cases[] = {
    { "a FIFO",
      [](const fs::path& d) {
        ::mkfifo((d / "pipe").c_str(), 0666);
        return d / "pipe";
      },
      "it is a FIFO" },
    { "a link to a FIFO",
      [](const fs::path& d) {
        ::mkfifo((d / "pipe").c_str(), 0666);
        fs::create_symlink("pipe", d / "x.json");
        return d / "x.json";
      },
      "it is a link to " },
    { "a socket",
      [](const fs::path& d) {
        makeSocket(d / "sock");
        return d / "sock";
      },
      "it is a socket" },
    { "a device", [](const fs::path& d) { return makeDevice(d); }, "a device" },
    { "a link to a device",
      [](const fs::path& d) {
        fs::create_symlink(makeDevice(d), d / "x.json");
        return d / "x.json";
      },
      "a device" },
    { "a link to a folder",
      [](const fs::path& d) {
        fs::create_directory(d / "sub");
        fs::create_symlink(d / "sub", d / "x.txt");
        return d / "x.txt";
      },
      "a folder" },
    { "a loop of links",
      [](const fs::path& d) {
        fs::create_symlink("b", d / "a");
        fs::create_symlink("a", d / "b");
        return d / "a";
      },
      "symbolic links" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    put(dir.path / "earlier.txt", earlier);
    const fs::path target = c.make(dir.path);
    std::map<std::string, std::string> kinds;
    for (const std::string& n : dir.names())
      kinds[n] = kindAt(dir.path / n);
    try {
      writeFileSafely(target.string(), "text\r\n");
      ADD_FAILURE() << "written";
    } catch (const Failure& f) {
      const std::string what = f.what();
      EXPECT_EQ(what.rfind("cannot write " + target.string() + ": ", 0), 0u)
        << what;
      EXPECT_NE(what.find(c.cause), std::string::npos) << what;
    }
    std::map<std::string, std::string> after;
    for (const std::string& n : dir.names())
      after[n] = kindAt(dir.path / n);
    EXPECT_EQ(after, kinds);
    EXPECT_EQ(slurp(dir.path / "earlier.txt"), earlier);
  }
}

TEST(ResultsFault, LinksAreFollowedToTheirTarget)
{
  TempDir dir;
  fs::create_directory(dir.path / "sub");
  put(dir.path / "sub" / "run.txt", earlier);
  // A chain of two links, the first relative to its own folder.
  fs::create_symlink("sub/run.txt", dir.path / "one.txt");
  fs::create_symlink(dir.path / "one.txt", dir.path / "two.txt");
  // A link to a name that does not exist yet: the file is made there.
  fs::create_symlink("sub/new.txt", dir.path / "dangling.txt");

  writeFileSafely((dir.path / "two.txt").string(), "second\r\n");
  writeFileSafely((dir.path / "dangling.txt").string(), "made\r\n");

  EXPECT_EQ(slurp(dir.path / "sub" / "run.txt"), "second\r\n");
  EXPECT_EQ(slurp(dir.path / "sub" / "new.txt"), "made\r\n");
  for (const char* link : { "one.txt", "two.txt", "dangling.txt" })
    EXPECT_EQ(kindAt(dir.path / link), "link") << link;
  EXPECT_EQ(
    dir.names(),
    (std::vector<std::string>{ "dangling.txt", "one.txt", "sub", "two.txt" }));
  EXPECT_EQ(kindAt(dir.path / "sub" / "new.txt"), "file");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "sub"),
                          fs::directory_iterator()),
            2); // no temporary file left in the target's folder
}

// A command's own input is never its output: by name, through a link or a
// second hard link (the same device and inode).
TEST(ResultsFault, RefusesToWriteOverAnInput)
{
  TempDir dir;
  const fs::path raw = dir.path / "raw.dat";
  put(raw, earlier);
  fs::create_symlink("raw.dat", dir.path / "soft.dat");
  fs::create_hard_link(raw, dir.path / "hard.dat");
  for (const char* name : { "raw.dat", "soft.dat", "hard.dat" }) {
    SCOPED_TRACE(name);
    const std::string out = (dir.path / name).string();
    try {
      writeFileSafely(out, "text\r\n", { raw.string() });
      ADD_FAILURE() << "written";
    } catch (const Failure& f) {
      const std::string what = f.what();
      EXPECT_EQ(what.rfind("cannot write " + out + ": it is ", 0), 0u) << what;
      EXPECT_NE(what.find("this command reads"), std::string::npos) << what;
    }
    EXPECT_EQ(slurp(raw), earlier);
  }
  // Another file, and a new one, are written as usual.
  writeFileSafely((dir.path / "out.dat").string(), "new\r\n", { raw.string() });
  EXPECT_EQ(slurp(dir.path / "out.dat"), "new\r\n");
}
