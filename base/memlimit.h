#pragma once
#include <stdexcept>
#include <string>

namespace kovira {

// How many more bytes this process may take, and which limit says so.
struct MemoryHeadroom
{
  double bytes = 0;
  std::string limit; // "address space", "cgroup", "available memory"
};

// The smallest of: the address-space limit (RLIMIT_AS, ulimit -v) minus
// the process's VmSize; the memory cgroup's limit minus its usage (v2
// memory.max / memory.current, v1 memory.limit_in_bytes /
// memory.usage_in_bytes, for the process's cgroup and each parent); the
// system's MemAvailable. Files are read under `root` ("" in use; tests
// point it at a tree of their own, where RLIMIT_AS is not consulted).
// A limit that cannot be read does not count. Costs a few file reads.
MemoryHeadroom memoryHeadroom(const std::string& root = "");

// Bytes OpenBLAS reserves (mmap) the first time a thread's BLAS call
// finds no free work buffer: measured as VmSize before and after a first
// dsyevd with OpenBLAS 0.3 on x86-64 (BUFFER_SIZE, 128 MiB). OpenBLAS
// loops without end when that mapping fails, so it is checked first.
constexpr double BlasBufferBytes = 128.0 * 1024 * 1024;

// Address space a new thread takes: its stack (8 MiB) and the allocator's
// arena for it (64 MiB), measured as VmSize around a thread start.
constexpr double ThreadBytes = 72.0 * 1024 * 1024;

// A command's work that does not fit in memory: "not enough memory for
// <what> (needs N MiB)"; catch points report it as any other failure.
class OutOfMemory : public std::runtime_error
{
public:
  OutOfMemory(const std::string& what, double bytes);
  double bytes() const { return m_bytes; }

private:
  double m_bytes;
};

// Throws OutOfMemory(what, bytes) when bytes exceed memoryHeadroom().
void checkMemory(const std::string& what, double bytes);

// Runs f(), turning a std::bad_alloc inside it into OutOfMemory(what,
// bytes): the reason a user can act on, in place of "bad_alloc".
template<class F>
auto guardMemory(const std::string& what, double bytes, F&& f) -> decltype(f())
{
  try {
    return f();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(what, bytes);
  }
}

// While alive, memoryHeadroom() reports at most `bytes` (tests: a tight
// memory without tightening the whole test process). Not nestable.
class ScopedMemoryCap
{
public:
  explicit ScopedMemoryCap(double bytes);
  ~ScopedMemoryCap();
  ScopedMemoryCap(const ScopedMemoryCap&) = delete;
  ScopedMemoryCap& operator=(const ScopedMemoryCap&) = delete;
  ScopedMemoryCap(ScopedMemoryCap&&) = delete;
  ScopedMemoryCap& operator=(ScopedMemoryCap&&) = delete;
};

} // namespace kovira
