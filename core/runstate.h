#pragma once
#include "model/limits.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace kovira {

struct ClusterTable;
class SpinModel;

constexpr int MaxPoints = 200;

// Everything of the run's data except the model tables, which only a
// completed model load writes. Commands copy this part to put the record
// back when they fail, so a field added here is rolled back with the rest.
// Index 0 of every array exists and is never used.
struct RunStateSmall
{
  // Measured temperature of point i, in K (points 1..npts).
  std::array<float, MaxPoints + 1> tdat{};
  // Measured molar susceptibility of point i, in emu/mol (points 1..npts).
  std::array<float, MaxPoints + 1> xdat{};
  // Number of loaded points; 0 = no data.
  std::int16_t npts = 0;
  // Cluster: number of spin states; series kinds: number of coefficient rows.
  float nterms = 0;
  // Number of paramagnetic centres counted in the impurity term.
  std::int16_t nmono = 0;
  // Spin S of the model's centres (the HSLS kind sets it at each evaluation).
  float spin = 0;
  // Number of exchange constants of the loaded model (0..4).
  std::int16_t nJ = 0;
  // Working values of J1..J4 in K (index k holds Jk).
  std::array<float, MaxJ + 1> Jval{};
  // Kind of the loaded model, a ModelKind code; 0 = none loaded.
  std::int16_t fitkind = 0;
  // Settle flags (0 or 1) of J1..J4, g, theta and alpha in the refinement.
  std::int16_t doneJ1 = 0, doneJ2 = 0, doneJ3 = 0, doneJ4 = 0, doneg = 0,
               donetheta = 0, donealpha = 0;
  // Refinement (and esd search) step of the exchange constants, in K.
  float dJ = 0;
  // Refinement (and esd search) step of g, dimensionless.
  float dg = 0;
  // Refinement step of theta, in K.
  float dtheta = 0;
  // Refinement step of alpha, dimensionless (a fraction).
  float dalpha = 0;
  // Values of the loaded model's named parameters (a ".spin" centre's g,
  // D, E or angle given by name), in the order the file names them.
  std::array<double, MaxNamed> named{};
  // The measuring field of an anisotropic model's chi, Oe (0: zero field).
  double field = 0;
};

// The working data of one run. Allocated once (it is about 5 MB), zero at
// start, never cleared. Index 0 of every array exists and is never used.
// Always allocated with new (make_unique): the class's own allocation takes
// zeroed memory, fresh pages from the system, and the state tables carry no
// initialiser, so a run pays only for the pages a model writes (zeroing
// them all cost a script that loads no cluster more than its start-up).
struct RunState : RunStateSmall
{
  // Not "= default": value-initialisation would then zero the tables again.
  RunState() {}

  static void* operator new(std::size_t bytes)
  {
    if (void* p = std::calloc(1, bytes))
      return p;
    throw std::bad_alloc();
  }
  static void operator delete(void* p) noexcept { std::free(p); }

  // Energy coefficient of exchange constant k in state i, stE[i][k], in
  // units of Jk (states 1..nterms, k 1..nJ).
  std::array<std::array<float, 6>, MaxStates + 1> stE;
  // Multiplicity of state i (states 1..nterms).
  std::array<std::int16_t, MaxStates + 1> stdeg;
  // Total spin of state i (states 1..nterms).
  std::array<float, MaxStates + 1> stS;
  // Coefficients of the series and HSLS kinds, pcoef[i][k]; the layout
  // depends on the kind (see modelfile.h).
  std::array<std::array<float, MaxSeries + 1>, MaxSeries + 1> pcoef{};

  // Not part of the run's data: a compact form of the cluster tables for
  // fast evaluation, derived on first use after each model load (a load
  // bumps modelGeneration).
  std::uint32_t modelGeneration = 0;
  std::shared_ptr<const ClusterTable> clusterCache;
  // Also not run data: what a figure's legend names, the file of the data
  // last read and the title of the model last loaded.
  std::string dataName;
  std::string modelTitle;
  // The data file as its read named it, and the model file's path and
  // whole text as its load read them: a project file keeps them.
  std::string dataPath;
  std::string modelPath, modelText;
  // The cluster of a loaded ".spin" model (fitkind ModelKind::Spin) with its
  // cache of diagonalisations; set by each ".spin" load.
  std::shared_ptr<const SpinModel> spinModel;
};

// The number of rows or states a loop "i = 1, 2, ... while i <= count"
// visits; counts beyond any table are held at a billion.
inline int countTo(float count)
{
  if (!(count >= 1.0f))
    return 0;
  if (count >= 1e9f)
    return 1000000000;
  return static_cast<int>(count); // truncation is the floor here
}

// The rollback copy of rs, and putting it back (the model tables and the
// derived cache are left as they are).
inline RunStateSmall saveSmall(const RunState& rs)
{
  return rs;
}
inline void restoreSmall(RunState& rs, const RunStateSmall& s)
{
  static_cast<RunStateSmall&>(rs) = s;
}

} // namespace kovira
