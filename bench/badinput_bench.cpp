// How fast hostile files are refused: the bad-input tests check that they
// are refused in bounded memory; here is the time each takes (and, for
// the exports, with max RSS from /usr/bin/time, the memory).
#include "base/failure.h"
#include "core/runstate.h"
#include "headless/memorycontrols.h"
#include "io/importargs.h"
#include "io/importfile.h"
#include "ui/form.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

using namespace kovira;
namespace fs = std::filesystem;

namespace {

// The hostile files, made once in a folder of this process.
const fs::path& folder()
{
  // The lambda runs once, on the first call, so every benchmark reuses the same files. The process
  // id in the folder name keeps concurrent runs apart.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() /
                 ("kovira-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    auto put = [&](const char* name, const std::string& bytes) {
      std::ofstream(d / name, std::ios::binary) << bytes;
    };
    put("big.dat", "c\nx\n2 0.1\n");
    // Extending the file fills it with zero bytes, so past its short header the 50 MiB file holds
    // nothing but zeros.
    fs::resize_file(d / "big.dat", 50u * 1024u * 1024u);
    std::string wide = "c\nx\n";
    // The result is one line of a million "1 " tokens, 2 000 000 bytes.
    for (int i = 0; i < 1000000; ++i)
      wide += "1 ";
    put("wide.dat", wide);
    put("long.dat", "c\nx\n" + std::string(10000000, '7'));
    // With a fixed seed, the 4096 random bytes are the same on every run, so timings compare
    // across runs.
    std::mt19937 gen(12345);
    std::string bin(4096, '\0');
    for (char& c : bin)
      c = static_cast<char>(gen() & 0xFFu);
    put("bin.dat", bin);
    std::string numbers;
    for (int i = 0; i < 1000000; ++i)
      numbers += "1 ";
    // Exports for import: a row of 2*10^7 cells under a 7-column heading
    // (40 MB), and a heading over 6*10^7 empty lines (60 MB).
    std::string row = "T (K),H (Oe),m (emu),a,b,c,d\n";
    // The heading is 29 bytes and the cells add 2×10^7 × 2 bytes, 40 000 029 in all. That fits the
    // reservation, so the string never regrows while it is built.
    row.reserve(40000100);
    for (int i = 0; i < 20000000; ++i)
      row += "1,";
    put("wide-row.csv", row);
    put("empty-lines.csv",
        "T (K),H (Oe),m (emu)\n" + std::string(60000000, '\n'));
    // The listing declares 150000 states, and the "states" line is followed by a million numbers.
    put("wide.fit",
        "T\nPICT: \nKIND: cluster\nHAM: H\nNMON:2\nSPIN:0.5\nNJ:  1\n"
        "NST: 150000\nstates\n" +
          numbers);
    return d;
  }();
  return dir;
}

void refuse(benchmark::State& state, Ctl command, const char* file)
{
  auto rs = std::make_unique<RunState>();
  MemoryControls ui;
  startup(*rs, ui);
  const std::string path = (folder() / file).string();
  for (auto _ : state) {
    // Each iteration queues the path as the file dialog's answer. The click must fail, and a
    // success marks the benchmark as broken.
    ui.queueAnswer(path);
    if (click(*rs, ui, command).ok)
      state.SkipWithError("accepted");
    // Dropping answers the command did not consume makes every iteration start with an empty
    // queue.
    ui.clearAnswers();
  }
}

void refuseImport(benchmark::State& state, const char* file)
{
  const std::string path = (folder() / file).string();
  // The keys are parsed once outside the loop, so only the import itself is timed.
  const ReductionOptions keys =
    parseImportKeys({ "mass=5", "molarmass=300", "moment=m (emu)" });
  for (auto _ : state) {
    try {
      importRawFile(path, keys);
      // Reaching this line means the import returned instead of throwing Failure, so the file was
      // accepted.
      state.SkipWithError("accepted");
    } catch (const Failure&) {
    }
  }
}

} // namespace

BENCHMARK_CAPTURE(refuseImport, import_row_of_2e7_cells, "wide-row.csv")
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refuseImport, import_6e7_empty_lines, "empty-lines.csv")
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refuse, data_50MB, Ctl::Command1, "big.dat")
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refuse, data_million_numbers, Ctl::Command1, "wide.dat")
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refuse, data_line_of_1e7, Ctl::Command1, "long.dat")
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refuse, data_binary, Ctl::Command1, "bin.dat")
  ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(refuse, model_million_numbers, Ctl::Command10, "wide.fit")
  ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code overload is used, so a failed cleanup does not throw at exit.
  fs::remove_all(folder(), ec);
  return 0;
}
