#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "spin/spinfile.h"

#include <string>
#include <vector>

namespace kovira {

// Commits a read ".spin" file as the model: applyModel of spinModelFile
// (rows reset and shown for J1..JnJ, named after their bonds, picture,
// Hamiltonian line, Option7, g "2", theta "0", TIP "0"), then rs.spinModel.
// Never fails.
void applySpinModel(const SpinFile& f,
                    const std::string& picturePath,
                    RunState& rs,
                    Controls& ui);

// Reads and checks the ".spin" file at path, then applies it. Throws
// Failure ("cannot load the spin file PATH: line N: cause") and changes
// nothing when it cannot be read or is refused.
void loadSpinModel(const std::string& path, RunState& rs, Controls& ui);

// One energy level of the loaded model for the level table and diagram:
// spin, energy above the lowest level (K), multiplets at it, and the
// fraction of molecules in it at the table's temperature.
struct LevelRow
{
  double S = 0;
  double energy = 0;
  int count = 0;
  double population = 0;
  // An anisotropic model's level has no total spin: S is -1, count its
  // degeneracy, and sz2 the mean <S_z^2> of its states (the label).
  double sz2 = -1;
};

// The levels of the loaded model (a ".spin" model or a cluster ".fit") at
// the J's typed in the J fields (read as Fit reads them) and temperature T
// (K, > 0), lowest first. Throws Failure when no such model is loaded, a J
// field is not a number, or T is not a positive number.
std::vector<LevelRow> modelLevels(RunState& rs, Controls& ui, double T);

// The level table as text: a heading naming the model, J's and T, then per
// level S, energy in K and in cm-1, multiplets, states, population.
std::string levelsText(RunState& rs, Controls& ui, double T);

// Writes levelsText to the file `path` (writeFileSafely); a cancelled
// dialog's name writes nothing. Throws Failure as levelsText does, or when
// the file cannot be written.
void saveLevels(RunState& rs, Controls& ui, const std::string& path, double T);

// Sets the solver of the loaded ".spin" model from the words "exact|
// lanczos|auto [R=N] [K=N] [L=N] [seed=N]" (values not given are kept):
// the model is made again with it. Throws Failure, changing
// nothing, without a ".spin" model, for words it does not take, or a
// cluster the solver refuses.
void setSpinSolver(RunState& rs, Controls& ui, const std::string& words);

// Runs part `index` of `parts` (1-based) of the loaded ".spin" model's
// Lanczos run at the J's in the fields (its R, K and seed) and writes it
// to `path`. Throws Failure for no ".spin" model, a J field that is not a
// number, a part out of range, or a file that cannot be written.
void writeLanczosPart(RunState& rs,
                      Controls& ui,
                      int index,
                      int parts,
                      const std::string& path);

// Reads part files, adds them into the whole run and keeps it with the
// loaded model at the J's in the fields, so that Fit, chi and chisigma at
// those J's take it. Throws Failure, changing nothing, for a file that is
// not a part, parts of different runs, vectors given twice or missing, or
// parts of another cluster or J's than the loaded model at the fields'.
// Returns the number of vectors.
int combineLanczosParts(RunState& rs,
                        Controls& ui,
                        const std::vector<std::string>& paths);

// Builds a cluster ".fit" from the ".spin" file `in` and writes it to `out`
// (through a temporary file: a refused build writes nothing; `out` may not
// be `in`). Either name a cancelled dialog's does nothing. Throws Failure
// naming the cause: the spin file refused, energies not linear in the J's,
// or the file not written.
void buildClusterFile(const std::string& in, const std::string& out);

} // namespace kovira
