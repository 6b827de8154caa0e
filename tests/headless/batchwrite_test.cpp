// What kovira-batch's writing commands do with the names they are given:
// a cancelled dialog's pattern ("*...") writes nothing and succeeds for
// every one of them; a name that is the command's own input, or that
// stands for something other than a plain file, is refused and left alone.
#include "headless/batch.h"
#include "tests/tempdir.h"
#include "tests/testfiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace kovira;
using kovira::test::put;
using kovira::test::slurp;
using kovira::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct BatchRun
{
  int code;
  std::string out, err;
  int figures; // calls of the figure writer
};

BatchRun run(const std::string& script, const fs::path& dir)
{
  int figures = 0;
  BatchOptions o;
  o.baseDir = dir.string();
  o.figureWriter = [&figures](const Figure&,
                              const std::string&,
                              const FigureSize&,
                              std::string&) {
    ++figures;
    return true;
  };
  std::istringstream in(script);
  std::ostringstream out, err;
  const int code = runBatch(in, out, err, o);
  return { code, out.str(), err.str(), figures };
}

const std::string Dimer =
  "convention -2J\ncentre a 1/2\ncentre b 1/2\nbond a b J1\n";

// A plain table of Curie-law moments: 5 mg of M = 300 g/mol at 1000 Oe.
const std::string Raw = "T (K),H (Oe),m (emu)\n"
                        "2,1000,0.0031\n10,1000,0.00062\n300,1000,0.0000207\n";
const std::string RawKeys = " mass=5 molarmass=300 moment=\"m (emu)\" dia=0";

// The folder's entries with what each is and, for files, their bytes.
std::map<std::string, std::string> listing(const fs::path& dir)
{
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto s = fs::symlink_status(e.path());
    std::string what = std::to_string(static_cast<int>(s.type()));
    if (s.type() == fs::file_type::regular)
      what += ":" + slurp(e.path());
    m[e.path().filename().string()] = what;
  }
  return m;
}

void prepare(const fs::path& d)
{
  put(d / "a.spin", Dimer);
  put(d / "raw.dat", Raw);
  put(d / "data.dat", "a data file\nT chi\n2 0.1\n10 0.02\n");
}

} // namespace

TEST(BatchWrite, StarNamesWriteNothingForEveryCommand)
{
  const std::string lines[] = {
    "figure *.svg",
    "figure *.png view=chit residuals",
    "report *.json",
    "build a.spin *.fit",
    "build *.spin a.fit",
    "levels *.txt",
    "levels *.txt 5",
    "import raw.dat *.dat" + RawKeys,
    "import *.dat out.dat mass=5",
    "save *.txt",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    TempDir dir;
    prepare(dir.path);
    const auto before = listing(dir.path);
    const BatchRun r = run(line + "\n", dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.figures, 0);
    EXPECT_EQ(listing(dir.path), before);
  }
}

// The file a command reads, named again as its output (or reached through a
// link or a second hard link), is refused; the input stays as it was.
TEST(BatchWrite, RefusesToWriteOverItsOwnInput)
{
  const std::string lines[] = {
    "import raw.dat raw.dat" + RawKeys,
    "import raw.dat link.dat" + RawKeys,
    "import raw.dat hard.dat" + RawKeys,
    "build a.spin a.spin",
    "build a.spin link.spin",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    TempDir dir;
    prepare(dir.path);
    fs::create_symlink("raw.dat", dir.path / "link.dat");
    fs::create_hard_link(dir.path / "raw.dat", dir.path / "hard.dat");
    fs::create_symlink("a.spin", dir.path / "link.spin");
    const auto before = listing(dir.path);
    const BatchRun r = run(line + "\n", dir.path);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("ERROR: line 1: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": cannot write " + dir.path.string() + "/"),
              std::string::npos)
      << r.err;
    EXPECT_NE(r.err.find("this command reads"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir.path), before);
  }
  // The same commands with an output of their own go through.
  TempDir dir;
  prepare(dir.path);
  const BatchRun r = run(
    "import raw.dat out.dat" + RawKeys + "\nbuild a.spin a.fit\n", dir.path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir.path / "out.dat"));
  EXPECT_TRUE(fs::is_regular_file(dir.path / "a.fit"));
}

// Through the commands: a FIFO or a folder behind the name is refused with
// the name, and stays; a link to a file is followed.
TEST(BatchWrite, EachWriterKeepsTheRules)
{
  struct Case
  {
    std::string line;
    const char* cause;
  };
  const Case cases[] = {
    { "levels pipe.txt", "pipe.txt: it is a FIFO" },
    { "levels link.txt", "link.txt: it is a link to " },
    { "build a.spin pipe.fit", "pipe.fit: it is a FIFO" },
    { "import raw.dat pipe.dat" + RawKeys, "pipe.dat: it is a FIFO" },
    { "save folder.txt", "folder.txt: it is a link to " },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    prepare(dir.path);
    for (const char* fifo : { "pipe.txt", "pipe.fit", "pipe.dat" })
      ::mkfifo((dir.path / fifo).c_str(), 0666);
    fs::create_symlink("pipe.txt", dir.path / "link.txt");
    fs::create_directory(dir.path / "sub");
    fs::create_symlink("sub", dir.path / "folder.txt");
    const auto before = listing(dir.path);
    const BatchRun r =
      run("read data.dat\nmodel a.spin\n" + c.line + "\n", dir.path);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("ERROR: line 3: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir.path), before);
  }
}
