#include "base/memlimit.h"
#include "tests/tempdir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kovira;
using kovira::test::TempDir;

namespace {

void put(const std::filesystem::path& p, const std::string& text)
{
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

constexpr double MiB = 1024.0 * 1024;

} // namespace

// The smallest of the cgroup's room (its own limit or a parent's, v1 or
// v2) and MemAvailable, in trees laid out as the kernel shows them.
TEST(MemoryLimit, TakesTheSmallestLimit)
{
  TempDir d;
  const auto root = d.path;
  put(root / "proc/meminfo",
      "MemTotal:       24000000 kB\nMemAvailable:    2097152 kB\n");
  // No cgroup file: MemAvailable (2 GiB) is the limit.
  MemoryHeadroom h = memoryHeadroom(root.string());
  EXPECT_EQ(h.bytes, 2048 * MiB);
  EXPECT_EQ(h.limit, "available memory");

  // v1: the memory controller's own line; "unlimited" at the leaf, a
  // limit on the parent.
  put(root / "proc/self/cgroup", "4:memory:/jobs/one\n3:cpu:/\n");
  put(root / "sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes",
      "9223372036854771712\n");
  put(root / "sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "1073741824\n");
  put(root / "sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "536870912\n");
  h = memoryHeadroom(root.string());
  EXPECT_EQ(h.bytes, 512 * MiB);
  EXPECT_EQ(h.limit, "cgroup");

  // v2: "0::path", memory.max ("max" at the root is no limit).
  put(root / "proc/self/cgroup", "0::/user/app\n");
  put(root / "sys/fs/cgroup/memory.max", "max\n");
  put(root / "sys/fs/cgroup/user/app/memory.max", "314572800\n");
  put(root / "sys/fs/cgroup/user/app/memory.current", "104857600\n");
  h = memoryHeadroom(root.string());
  EXPECT_EQ(h.bytes, 200 * MiB);
  EXPECT_EQ(h.limit, "cgroup");
}

TEST(MemoryLimit, RefusalNamesWhatAndHowMuch)
{
  EXPECT_STREQ(OutOfMemory("the spin blocks", 2.5 * MiB).what(),
               "not enough memory for the spin blocks (needs 3 MiB)");
  EXPECT_NO_THROW(checkMemory("a little", 1024));
  {
    const ScopedMemoryCap cap(10 * MiB);
    EXPECT_LE(memoryHeadroom().bytes, 10 * MiB);
    EXPECT_THROW(checkMemory("a lot", 11 * MiB), OutOfMemory);
  }
  EXPECT_NO_THROW(checkMemory("a lot", 11 * MiB));
  EXPECT_THROW(guardMemory("it", 1, []() -> int { throw std::bad_alloc(); }),
               OutOfMemory);
}
