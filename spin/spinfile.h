#pragma once
#include "ftlm.h"
#include "spincluster.h"

#include <array>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace kovira {

// A ".spin" file that cannot be taken: what() names the line and the cause.
class SpinFileError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// How the typed J's enter the Hamiltonian: H = f * sum_k J_k sum S_a.S_b
// over the bonds labelled k, with f = -2, -1, +1 or +2.
enum class Convention
{
  MinusTwoJ,
  MinusJ,
  PlusJ,
  PlusTwoJ
};

// "-2J", "-J", "+J", "+2J".
const char* conventionName(Convention c);
// The factor f above.
double conventionFactor(Convention c);
// The coefficient of S_a.S_b for each label: f * J[k], k = 1..4.
Coupling couplingFor(Convention c, const std::array<double, 5>& J);

// A number of a centre's line, or the name of the model parameter that
// gives it at each evaluation (name not empty).
struct SpinValue
{
  double value = 0;
  std::string name;
};

// What a centre's line says beyond its spin. g empty: the form's g; one
// value: isotropic; three: gx, gy, gz. D and E in K, Euler angles z-y-z in
// degrees (all 0 when not given).
struct CentreAnisotropy
{
  std::vector<SpinValue> g;
  SpinValue D, E;
  std::array<SpinValue, 3> euler{};
};

// Names a centre's line may give as parameters, at most.
constexpr std::size_t MaxNamedParams = 16;
// The largest product space of an anisotropic cluster: its matrices are
// complex and dense (about 100 MB at this size).
constexpr double MaxAnisoStates = 2500;

// Which solver a ".spin" model takes: exact diagonalisation (refused when
// too large), finite-temperature Lanczos, or exact where it fits and
// Lanczos beyond.
enum class SolverChoice
{
  Exact,
  Lanczos,
  Auto
};

// "exact", "lanczos", "auto".
const char* solverName(SolverChoice s);

// Reads "exact|lanczos|auto [R=N] [K=N] [L=N] [seed=N]" (words already
// split) into s and o; "" when taken, otherwise why not. R and K run from 1
// to 100000, L from 0 to 100, the seed is any whole number below 10^19.
std::string parseSolver(const std::vector<std::string>& words,
                        SolverChoice& s,
                        LanczosOptions& o);

// Everything a ".spin" file says, checked.
struct SpinFile
{
  std::string title;
  Convention convention = Convention::MinusTwoJ;
  SpinCluster cluster;
  std::string picture; // as written; "" when there is no picture line
  int nJ = 0;          // highest label in use; every label below it is used
  // True when any centre gives g, D, E or euler: the cluster is then
  // solved in its product basis (spin/aniso.h), one entry per centre here.
  bool anisotropic = false;
  std::vector<CentreAnisotropy> anisotropy;
  std::vector<std::string> params; // parameter names, in order of first use
  SolverChoice solver = SolverChoice::Exact; // the "solver" statement
  LanczosOptions lanczos;
};

// Whether the file's solver is Lanczos for its cluster (auto: beyond what
// exact diagonalisation takes).
bool usesLanczos(const SpinFile& f);

// Reads a ".spin" text: one statement a line (LF, CR LF or CR ends it),
// "#" starts a comment.
//   title TEXT | convention -2J|-J|+J|+2J |
//   centre NAME SPIN [g=G|g=GX,GY,GZ] [D=D] [E=E] [euler=A,B,C] |
//   bond NAME NAME J1..J4 | picture FILE |
//   solver exact|lanczos|auto [R=N] [K=N] [L=N] [seed=N]
// Each value after "=" is a finite number or a parameter name (a letter,
// then letters and digits; not J1..J4, g, theta, alpha, TIP).
// SPIN is a positive multiple of 1/2 written as a fraction (3/2) or a
// decimal (1.5). Throws SpinFileError "line N: cause" for an unknown
// statement or centre, a spin that is not a positive multiple of 1/2, a
// bond to itself or given twice, a label outside J1..J4 or one skipped, an
// unknown or repeated convention, a duplicate centre, no centres, no
// convention, or a cluster larger than its solver takes (the message
// gives its dimension and the memory it would need).
SpinFile readSpinFile(std::istream& in);

// Texts longer than this are refused before they are read.
constexpr std::size_t MaxSpinFileBytes = 1u << 20;

// "H = -2 Sum J_k Sa.Sb" in the file's convention, for the Hamiltonian line.
std::string hamiltonianText(Convention c);

// The names of the rows J1..J4: "J1 Ni1-Ni2" for a label on one bond,
// "J1 x8" for one on eight, "J1" for an unused one.
std::array<std::string, 4> bondLabels(const SpinFile& f);

// The spin S with nmono S(S+1) = sum over centres of S_i(S_i+1): the spin
// of every centre when they are all alike.
double effectiveSpin(const SpinCluster& c);

} // namespace kovira
