#pragma once
#include "base/physconst.h"
#include "base/threadbudget.h"
#include "spincluster.h"

#include <array>
#include <vector>

namespace kovira {

using Tensor3 = std::array<std::array<double, 3>, 3>;

// R diag(a, b, c) R^T with R = Rz(alpha) Ry(beta) Rz(gamma), angles in
// degrees (z-y-z, active): a principal-axis tensor turned into the lab
// frame.
Tensor3 rotatedTensor(double a,
                      double b,
                      double c,
                      const std::array<double, 3>& eulerDegrees);

// One centre as numbers: its spin, g tensor and zero-field tensor (K).
struct AnisoSite
{
  int twoS = 1;
  Tensor3 g{};
  Tensor3 D{};
};

// An anisotropic cluster as numbers:
//   H = sum over bonds coupling[j] S_a.S_b + sum_i S_i.D_i.S_i
//       + (mu_B/k_B) sum_i B.g_i.S_i                      (K; B in T)
// in the product basis of the centres' M states, and the moment operator
// mu = -sum_i g_i.S_i (mu_B).
struct AnisoSystem
{
  std::vector<AnisoSite> sites;
  std::vector<SpinBond> bonds;
  Coupling coupling{};
};

// The uncoupled Curie constant (N_A mu_B^2/3k_B) sum_i S_i(S_i+1)
// tr(g_i^T g_i)/3, emu K/mol.
double curieConstant(const AnisoSystem& s);

// The zero-field solution the van Vleck sum needs: levels ascending (K)
// and, per level n, a_n = sum over m of equal energy of |<n|mu|m>|^2 and
// b_n = -2 sum over the others of |<n|mu|m>|^2 / (E_n - E_m), |mu|^2 the
// sum over x, y, z (mu_B^2). sz2 is <n|S_z^2|n> of the whole cluster, the
// label of a level.
struct ZeroField
{
  std::vector<double> E, a, b, sz2;
  bool blocked = false; // diagonalised by blocks of total M
};

// Diagonalises H(B = 0): by blocks of equal total M where every g and D is
// axial about z (all axes collinear, E = 0), else whole. Throws Failure for
// a value that is not finite, OutOfMemory where the matrices do not fit.
// A budget with a stop flag answers it inside a large block's call
// (Interrupted).
ZeroField solveZeroField(const AnisoSystem& s,
                         const ThreadBudget& budget = ThreadBudget());

// The powder van Vleck susceptibility (chi_xx + chi_yy + chi_zz)/3 at T > 0
// (K), emu/mol, from a zero-field solution.
double vanVleck(const ZeroField& z, double T);

// The molar magnetisation along the unit vector n (mu_B per formula unit)
// in a field B (T) along n, at each temperature T[t] > 0 (K): the Boltzmann
// average of <k|mu.n|k> over the levels of H(B n).
void magnetisationAlong(const AnisoSystem& s,
                        double B,
                        const std::array<double, 3>& n,
                        const double* T,
                        std::size_t nt,
                        double* M);

// The levels of H(B n) (K, ascending, not shifted) at each field B[k] (T)
// along the unit vector n: one diagonalisation, eigenvalues only, per
// field, the fields spread over the budget's threads. Throws Failure for a
// value that is not finite.
std::vector<std::vector<double>> zeemanLevels(const AnisoSystem& s,
                                              const std::array<double, 3>& n,
                                              const std::vector<double>& B,
                                              const ThreadBudget& budget);

// A powder grid on the hemisphere z >= 0 (M(n) = M(-n)): `order`
// Gauss-Legendre nodes in cos(theta) times 2 `order` equally spaced
// azimuths (nphi), direction i * nphi + j at node i, azimuth j; weights
// summing to 1. A single direction has nphi 0.
struct SphereGrid
{
  std::vector<std::array<double, 3>> n;
  std::vector<double> w;
  int nphi = 0;
};
SphereGrid hemisphereGrid(int order);
// The default order: the powder M of the benchmark clusters within 1e-6 of
// the converged average (tests/spin/aniso_test.cpp checks it).
constexpr int DefaultGridOrder = 8;

// The largest k of 6, 4, 3, 2 for which turning the cluster by 360/k
// degrees about z maps it onto itself (centres onto centres of the same
// spin, g and D, bonds onto bonds of the same label); 1 for none. M(n) then
// repeats every 360/k degrees of azimuth.
int zRotationOrder(const AnisoSystem& s);

// The powder average of magnetisationAlong at field B over a grid, the
// directions spread over the budget's threads; where the cluster repeats
// under a turn about z only the first sector of azimuths is solved.
void powderMagnetisation(const AnisoSystem& s,
                         double B,
                         const double* T,
                         std::size_t nt,
                         double* M,
                         const SphereGrid& grid,
                         const ThreadBudget& budget);

} // namespace kovira
