#pragma once
#include "base/threadbudget.h"
#include "spincluster.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kovira {

// Finite-temperature Lanczos for isotropic clusters beyond exact
// diagonalisation (J. Jaklic and P. Prelovsek, Phys. Rev. B 49, 5065
// (1994); for magnetic molecules J. Schnack and O. Wendland, Eur. Phys. J.
// B 78, 535 (2010)). H keeps total M, so the partition function is a sum
// over M sectors; M and -M hold the same spectrum and only M >= 0 is
// worked. The trace over a sector of dimension D is estimated from R
// random vectors |r> (entries +-1): for each, K Lanczos steps from |r>
// give Ritz values e_j and first components y_j, and
//   Tr_M e^(-H/T) ~ (D / R) sum_r sum_j y_j^2 e^(-e_j/T).
// H is applied matrix-free in the product basis of the sector (no matrix
// is stored). Sectors of at most ExactSector states are diagonalised
// exactly instead (no noise where it is cheap). In the others the L lowest
// states are found first and counted exactly, the random vectors taken
// orthogonal to them (see sectorSamples in the source): the estimate is
// then exact as T -> 0. Since S^2 and H commute
// and H is isotropic, <S(S+1)> = 3 <M^2>, which is all chi needs.
//
// A cyclic cluster (spin/cyclic.h) is worked in (M, k) blocks instead,
// k = 0..N/2 (N - k holds the same levels): the orbit states of the
// rotation, complex where k is not 0 or N/2, with H from a table of moves
// between orbits built once per M. The blocks of an M sector of at most
// ExactSector states are diagonalised; in the others up to L lowest levels
// of each block come from one Lanczos run of its own, max(K, 3L) steps
// long (a block's levels are not degenerate, so one run finds them all,
// and a block is N times smaller than its M sector) and the random vectors,
// entries of modulus 1, start and stay orthogonal to them.

struct LanczosOptions
{
  int R = 20;             // random vectors per sector
  int K = 80;             // Krylov dimension
  std::uint64_t seed = 1; // the vectors of a run are fixed by it
  int L = 12;             // lowest states per sector taken exactly
};

// Sectors this small are diagonalised exactly.
constexpr double ExactSector = 1500;

// One sector's contribution: Ritz values (K) and their weights, D y_j^2
// for a random vector, 1 for an exact sector's eigenvalues.
struct LanczosSample
{
  int twoM = 0;
  int vector = -1; // the random vector's index, -1 for an exact sector
  std::vector<double> energy, weight;
  // Rings: the rotation's k of the block (-1 for an M sector), and 2 when
  // block N - k holds the same levels.
  int k = -1;
  int copies = 1;
};

// A run, whole or a part: the random vectors [first, last) of R, every
// exact sector in each part (they cost little and need no seed).
struct LanczosRun
{
  std::string cluster; // fingerprint: spins, bonds, coupling, R, K, seed
  LanczosOptions options;
  int first = 0, last = 0;
  std::vector<LanczosSample> exact;  // by twoM
  std::vector<LanczosSample> random; // by vector, then twoM
};

// Bytes one worker thread needs: four vectors of the largest sector and
// its `lowest` lowest states.
double lanczosWorkBytes(const SpinCluster& c, int lowest = LanczosOptions{}.L);

// Memory one worker may use for its Lanczos vectors.
constexpr double MaxLanczosBytes = 4096.0 * 1024 * 1024;

// "" when finite-temperature Lanczos takes the cluster, otherwise why not
// (its largest M sector and the memory its vectors would need).
std::string lanczosRefusal(const SpinCluster& c,
                           int lowest = LanczosOptions{}.L);

// Runs the random vectors [first, last) (all of them by default) over the
// budget's threads: one (sector, vector) piece per thread at a time, each
// vector seeded from (seed, 2M, index) alone, so the result is the same
// for any thread count and any split into parts. Throws
// std::invalid_argument for R or K below 1 or a bad range, OutOfMemory
// where the vectors do not fit.
LanczosRun runLanczos(const SpinCluster& c,
                      const Coupling& coupling,
                      const LanczosOptions& options,
                      const ThreadBudget& budget = {},
                      int first = 0,
                      int last = -1);

// Part `index` of `parts` (1-based): the vectors [R (i-1) / n, R i / n).
LanczosRun runLanczosPart(const SpinCluster& c,
                          const Coupling& coupling,
                          const LanczosOptions& options,
                          int index,
                          int parts,
                          const ThreadBudget& budget = {});

// Parts of one run added into the whole: refused (std::invalid_argument,
// saying why) for parts of different clusters, couplings or options, for
// vectors given twice or missing.
LanczosRun combineLanczos(const std::vector<LanczosRun>& parts);

// <S(S+1)> at T and its standard error (jackknife over the random
// vectors; NaN with a single vector, 0 when every sector was exact).
struct LanczosEstimate
{
  double value = 0;
  double error = 0;
};
LanczosEstimate lanczosSpinAverage(const LanczosRun& run, double T);

// The text of a part file (doubles as hexadecimal floats: combining is
// exact) and its reading; readLanczosText throws std::invalid_argument
// naming the line for text that is not one.
std::string lanczosText(const LanczosRun& run);
LanczosRun readLanczosText(const std::string& text);

// The fingerprint of a cluster at a coupling and options.
std::string lanczosFingerprint(const SpinCluster& c,
                               const Coupling& coupling,
                               const LanczosOptions& options);

} // namespace kovira
