#include "memlimit.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <vector>

namespace kovira {

namespace {

constexpr double Unlimited = std::numeric_limits<double>::infinity();

std::atomic<double> cap{ Unlimited };

bool readText(const std::string& path, std::string& text)
{
  std::ifstream in(path);
  if (!in)
    return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// The first number of a file ("max" and unreadable files: unlimited).
double readNumber(const std::string& path)
{
  std::string t;
  if (!readText(path, t))
    return Unlimited;
  double v = 0;
  if (std::sscanf(t.c_str(), "%lf", &v) != 1 || !(v >= 0))
    return Unlimited;
  return v;
}

// The value in kB of "Key:   N kB" in a /proc file, in bytes.
double procField(const std::string& path, const std::string& key)
{
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      double kb = 0;
      if (std::sscanf(line.c_str() + key.size() + 1, "%lf", &kb) == 1)
        return kb * 1024;
    }
  return Unlimited;
}

// The cgroup's limit minus usage, for the cgroup and each parent that the
// mounted tree shows; v1 reports "no limit" as a huge number.
double cgroupRoom(const std::string& root)
{
  std::ifstream in(root + "/proc/self/cgroup");
  std::string line;
  double room = Unlimited;
  while (std::getline(in, line)) {
    const auto a = line.find(':');
    const auto b = line.find(':', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos)
      continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    struct Layout
    {
      const char* base;
      const char* limit;
      const char* usage;
    };
    std::vector<Layout> layouts;
    if (controllers.empty()) { // v2: one tree, mounted alone or hybrid
      layouts.push_back({ "/sys/fs/cgroup", "memory.max", "memory.current" });
      layouts.push_back(
        { "/sys/fs/cgroup/unified", "memory.max", "memory.current" });
    } else if (("," + controllers + ",").find(",memory,") !=
               std::string::npos) {
      layouts.push_back({ "/sys/fs/cgroup/memory",
                          "memory.limit_in_bytes",
                          "memory.usage_in_bytes" });
    }
    for (const Layout& l : layouts)
      for (std::string p = path;;) {
        const std::string dir = root + l.base + (p == "/" ? "" : p);
        const double limit = readNumber(dir + "/" + l.limit);
        if (limit < 1e18) { // v1's "unlimited" is near 2^63
          const double used = readNumber(dir + "/" + l.usage);
          room = std::min(room, limit - (std::isfinite(used) ? used : 0));
        }
        if (p.empty() || p == "/")
          break;
        const auto slash = p.find_last_of('/');
        p = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
      }
  }
  return room;
}

} // namespace

MemoryHeadroom memoryHeadroom(const std::string& root)
{
  MemoryHeadroom h{ Unlimited, "" };
  auto consider = [&h](double bytes, const char* limit) {
    if (bytes < h.bytes) {
      h.bytes = std::max(0.0, bytes);
      h.limit = limit;
    }
  };
  if (root.empty()) {
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
      consider(static_cast<double>(rl.rlim_cur) -
                 procField("/proc/self/status", "VmSize"),
               "address space");
  }
  consider(cgroupRoom(root), "cgroup");
  consider(procField(root + "/proc/meminfo", "MemAvailable"),
           "available memory");
  consider(cap.load(), "test cap");
  return h;
}

OutOfMemory::OutOfMemory(const std::string& what, double bytes)
  : std::runtime_error([&] {
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.0f", std::ceil(bytes / 1048576.0));
    return "not enough memory for " + what + " (needs " + mib + " MiB)";
  }())
  , m_bytes(bytes)
{
}

void checkMemory(const std::string& what, double bytes)
{
  if (bytes > memoryHeadroom().bytes)
    throw OutOfMemory(what, bytes);
}

ScopedMemoryCap::ScopedMemoryCap(double bytes)
{
  cap = bytes;
}

ScopedMemoryCap::~ScopedMemoryCap()
{
  cap = Unlimited;
}

} // namespace kovira
