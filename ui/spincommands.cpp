/*
 * Turns a read spin-cluster description into the run's model and answers questions about it: level
 * tables with Boltzmann populations, the solver choice, Lanczos runs split into part files and
 * combined again, and a derived cluster ".fit". State is shared through RunState: rs.fitkind and
 * rs.spinModel say which model is loaded, and rs.Jval holds the record's J's, which the J fields
 * override up to nJ. A spin model must be applied (loadSpinModel or applySpinModel) before the
 * solver, part and combine commands, which refuse otherwise; the level table also accepts a
 * cluster ".fit".
 */
#include "spincommands.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "core/chicalc.h"
#include "core/spinload.h"
#include "filenames.h"
#include "io/resultsfile.h"
#include "model/modelkind.h"
#include "model/spinmodel.h"
#include "modelload.h"
#include "spin/cyclic.h"
#include "spin/fitbuilder.h"
#include "spin/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace kovira {

namespace {

// k_B / (h c) in cm-1 per K (CODATA 2018).
constexpr double WavenumberPerKelvin = 0.695034800;

// Part files hold K pairs of numbers per sector and vector: far below this.
constexpr std::size_t MaxLanczosPartBytes = 256u << 20;

} // namespace

void applySpinModel(const SpinFile& f,
                    const std::string& picturePath,
                    RunState& rs,
                    Controls& ui)
{
  applyModel(spinModelFile(f), picturePath, rs, ui);
  // Made after applyModel, so the new SpinModel replaces any earlier one only once the fields are
  // set.
  rs.spinModel = std::make_shared<const SpinModel>(f);
  // Named parameters start where a fit can start from: a g at 2, the
  // others (D, E, angles) at 0.
  rs.named.fill(0);
  // Each named g parameter is found by its position in f.params and given 2; every other named
  // value keeps the 0 from fill.
  for (const CentreAnisotropy& a : f.anisotropy)
    for (const SpinValue& v : a.g)
      if (!v.name.empty())
        rs.named[static_cast<std::size_t>(
          std::find(f.params.begin(), f.params.end(), v.name) -
          f.params.begin())] = 2.0;
}

void loadSpinModel(const std::string& path, RunState& rs, Controls& ui)
{
  std::string text, reason;
  if (!readWholeFile(path, MaxSpinFileBytes, text, reason))
    throw Failure("cannot read the spin file " + path + ": " + reason);
  const SpinFile f = readSpinText(text, path);
  applySpinModel(f, resolvePicture(path, f.picture), rs, ui);
  // Path and text are recorded only once reading and applying have returned, so a refused file
  // leaves the previous ones.
  rs.modelPath = path;
  rs.modelText = std::move(text);
}

std::vector<LevelRow> modelLevels(RunState& rs, Controls& ui, double T)
{
  // Written as !(T > 0) so that NaN, for which every comparison is false, is refused along with
  // zero and negatives.
  if (!(T > 0) || !std::isfinite(T))
    throw Failure("the temperature of the level populations must be a "
                  "positive number");
  if (kindOf(rs.fitkind) != ModelKind::Spin &&
      kindOf(rs.fitkind) != ModelKind::Cluster)
    throw Failure("the levels need a spin cluster model (.spin or a cluster "
                  ".fit)");
  // A copy: the record's J's are left alone, and J's above nJ keep their record values.
  std::array<float, MaxJ + 1> J = rs.Jval;
  for (int k = 1; k <= MaxJ && k <= rs.nJ; ++k) {
    const Ctl f = jRow(k).value;
    J[static_cast<std::size_t>(k)] = strictsingle(ui.text(f), name(f));
  }
  std::vector<LevelRow> rows;
  // Three sources of levels: an anisotropic spin model's zero-field states, an isotropic one's
  // multiplets, or a cluster ".fit"'s state tables.
  if (kindOf(rs.fitkind) == ModelKind::Spin && rs.spinModel &&
      rs.spinModel->file().anisotropic) {
    // The zero-field levels, equal energies merged, at the J fields and
    // the parameters chi uses.
    ParamValues p = currentParams(rs, ui);
    // J1..JMaxJ go into the first MaxJ parameter slots, replacing what currentParams read there.
    for (std::size_t k = 1; k <= MaxJ; ++k)
      p[k - 1] = static_cast<double>(J[k]);
    const auto z = rs.spinModel->zeroField(p);
    const double spread = z->E.empty() ? 0 : z->E.back() - z->E.front();
    // The merge tolerance scales with the spectrum: a 500 K spread gives 5e-5 K, while any spread
    // under 1 K gives 1e-7 K.
    const double tol = 1e-7 * std::max(1.0, spread);
    for (std::size_t n = 0; n < z->E.size(); ++n) {
      // Compares with the group's first energy, so states are merged only while they stay within
      // tol of it.
      if (!rows.empty() && z->E[n] - rows.back().energy <= tol) {
        LevelRow& r = rows.back();
        // Running mean over the merged states: a mean of 1.0 over 2 states plus a state at 4.0
        // gives (2 + 4) / 3 = 2.0.
        r.sz2 = (r.sz2 * r.count + z->sz2[n]) / (r.count + 1);
        ++r.count;
      } else {
        // S = -1 marks an anisotropic level; count starts at 1 state and the population is set
        // below.
        rows.push_back({ -1, z->E[n], 1, 0, z->sz2[n] });
      }
    }
  } else if (kindOf(rs.fitkind) == ModelKind::Spin) {
    if (!rs.spinModel)
      throw Failure("no spin cluster is loaded");
    for (const Multiplet& m : *rs.spinModel->levels(J))
      rows.push_back({ 0.5 * m.twoS, m.energy, m.count, 0 });
  } else {
    const int n = countTo(rs.nterms);
    // Checked before the 1-based state tables are indexed.
    if (n > MaxStates || rs.nJ > MaxJ)
      throw Failure("the cluster tables are beyond their bounds");
    for (int i = 1; i <= n; ++i) {
      const auto si = static_cast<std::size_t>(i);
      double E = 0;
      // A cluster state's energy is linear in the J's: the sum of stE[i][k] * J[k] over k = 1..nJ.
      for (int k = 1; k <= rs.nJ; ++k)
        E += static_cast<double>(rs.stE[si][static_cast<std::size_t>(k)]) *
             static_cast<double>(J[static_cast<std::size_t>(k)]);
      rows.push_back({ static_cast<double>(rs.stS[si]), E, rs.stdeg[si], 0 });
    }
  }
  if (rows.empty())
    throw Failure("the model has no states");
  // Stable, so levels of equal energy keep the order they were built in.
  std::stable_sort(
    rows.begin(), rows.end(), [](const LevelRow& a, const LevelRow& b) {
      return a.energy < b.energy;
    });
  const double e0 = rows.front().energy;
  double z = 0;
  for (LevelRow& r : rows) {
    // Energies are shifted so the lowest is 0; its Boltzmann factor is then exactly 1, which keeps
    // z from underflowing at large energies.
    r.energy -= e0;
    // Isotropic rows count (2S + 1) states per multiplet, e.g. S = 1.5 with 2 multiplets is 8
    // states; anisotropic rows count their degeneracy.
    const double states = r.S < 0 ? r.count : (2 * r.S + 1) * r.count;
    // Energies are in kelvin, so the Boltzmann factor is exp(-E/T) with no k_B.
    r.population = states * std::exp(-r.energy / T);
    z += r.population;
  }
  // Normalised so the populations sum to 1.
  for (LevelRow& r : rows)
    r.population /= z;
  return rows;
}

std::string levelsText(RunState& rs, Controls& ui, double T)
{
  const std::vector<LevelRow> rows = modelLevels(rs, ui, T);
  std::string t = "# " + ui.text(Ctl::hamiltonian);
  for (int k = 1; k <= rs.nJ && k <= MaxJ; ++k)
    t += ", J" + std::to_string(k) + " = " + ui.text(jRow(k).value) + " K";
  t += ", T = " + numtext(T) + " K\n";
  // The symmetry line is written only for an isotropic spin model whose cluster takes cyclic
  // blocks.
  if (kindOf(rs.fitkind) == ModelKind::Spin && rs.spinModel &&
      !rs.spinModel->file().anisotropic &&
      takesCyclicBlocks(rs.spinModel->file().cluster))
    t += "# symmetry: " + cyclicText(rs.spinModel->file().cluster) + "\n";
  char buf[160];
  // The first row's S decides the layout; anisotropic models give S = -1 on every row.
  if (!rows.empty() && rows.front().S < 0) {
    t += "# <Sz^2>\tE (K)\tE (cm-1)\tdegeneracy\tpopulation\n";
    for (const LevelRow& r : rows) {
      std::snprintf(buf,
                    sizeof buf,
                    "%.4f\t%.6f\t%.6f\t%d\t%.6e\n",
                    r.sz2,
                    r.energy,
                    r.energy * WavenumberPerKelvin,
                    r.count,
                    r.population);
      t += buf;
    }
    return t;
  }
  t += "# S\tE (K)\tE (cm-1)\tmultiplets\tstates\tpopulation\n";
  for (const LevelRow& r : rows) {
    std::snprintf(buf,
                  sizeof buf,
                  "%g\t%.6f\t%.6f\t%d\t%.0f\t%.6e\n",
                  r.S,
                  r.energy,
                  r.energy * WavenumberPerKelvin,
                  r.count,
                  (2 * r.S + 1) * r.count,
                  r.population);
    t += buf;
  }
  return t;
}

void saveLevels(RunState& rs, Controls& ui, const std::string& path, double T)
{
  // A cancelled name returns before the levels are computed, so it can raise no Failure.
  if (cancelledName(path))
    return;
  writeFileSafely(path, levelsText(rs, ui, T));
}

namespace {

const SpinModel& loadedSpinModel(const RunState& rs)
{
  // Refuses both a non-spin model kind and a spin kind with no model object.
  if (kindOf(rs.fitkind) != ModelKind::Spin || !rs.spinModel)
    throw Failure("this needs a spin cluster model (.spin) loaded");
  return *rs.spinModel;
}

// The record's J's, as chi takes them.
std::array<double, MaxJ + 1> recordJ(const RunState& rs)
{
  // J[0] stays 0; the float record values are widened to double.
  std::array<double, MaxJ + 1> J{};
  for (std::size_t k = 1; k <= MaxJ; ++k)
    J[k] = static_cast<double>(rs.Jval[k]);
  return J;
}

// The J's in the fields, read as Fit reads them: a part is written, or
// parts combined, at the J's a user set, without the whole run that Fit
// would make first; a later Fit at those J's takes the combined run.
std::array<double, MaxJ + 1> fieldJ(const RunState& rs, Controls& ui)
{
  std::array<double, MaxJ + 1> J = recordJ(rs);
  for (int k = 1; k <= MaxJ && k <= rs.nJ; ++k) {
    const Ctl f = jRow(k).value;
    J[static_cast<std::size_t>(k)] =
      static_cast<double>(strictsingle(ui.text(f), name(f)));
  }
  return J;
}

} // namespace

void setSpinSolver(RunState& rs, Controls& ui, const std::string& words)
{
  // A copy: the loaded model is untouched until the rebuilt one replaces it, so any refusal below
  // changes nothing.
  SpinFile f = loadedSpinModel(rs).file();
  std::vector<std::string> w;
  std::istringstream in(words);
  for (std::string t; in >> t;)
    w.push_back(t);
  const std::string why = parseSolver(w, f.solver, f.lanczos);
  if (!why.empty())
    throw Failure("solver: " + why);
  if (f.anisotropic && f.solver == SolverChoice::Lanczos)
    throw Failure("solver lanczos takes isotropic clusters only: an "
                  "anisotropic one is solved exactly");
  // An anisotropic cluster skips the size checks; otherwise the Lanczos limit applies when Lanczos
  // will be used, else the exact solver's.
  const std::string big = f.anisotropic ? std::string()
                          : usesLanczos(f)
                            ? lanczosRefusal(f.cluster, f.lanczos.L)
                            : sizeRefusal(f.cluster);
  if (!big.empty())
    throw Failure(big);
  auto model = std::make_shared<const SpinModel>(f);
  rs.spinModel = model;
  ui.setText(Ctl::remark, "solver: " + model->solverText());
}

namespace {

// The loaded model, refused unless Lanczos solves it: the exact levels
// would ignore a run made or combined for it.
const SpinModel& lanczosModel(const RunState& rs, const std::string& what)
{
  const SpinModel& m = loadedSpinModel(rs);
  if (!m.usesLanczos())
    throw Failure(what + " needs a model solved by Lanczos (solver lanczos "
                         "or auto)");
  return m;
}

} // namespace

void writeLanczosPart(RunState& rs,
                      Controls& ui,
                      int index,
                      int parts,
                      const std::string& path)
{
  // The model is checked before the name, so a wrong model is reported even when the dialog was
  // cancelled.
  const SpinModel& m = lanczosModel(rs, "lanczos part");
  if (cancelledName(path))
    return;
  LanczosRun run;
  try {
    // Errors of the Lanczos run arrive as invalid_argument and are turned into Failure with a
    // "lanczos: " prefix.
    run = runLanczosPart(m.file().cluster,
                         m.couplingAt(fieldJ(rs, ui)),
                         m.file().lanczos,
                         index,
                         parts,
                         ThreadBudget::machine(0));
  } catch (const std::invalid_argument& e) {
    throw Failure(std::string("lanczos: ") + e.what());
  }
  writeFileSafely(path, lanczosText(run));
}

int combineLanczosParts(RunState& rs,
                        Controls& ui,
                        const std::vector<std::string>& paths)
{
  const SpinModel& m = lanczosModel(rs, "combine");
  // Read before any file, so a bad J field fails before the parts are opened.
  const std::array<double, MaxJ + 1> J = fieldJ(rs, ui);
  if (paths.empty())
    throw Failure("combine needs the part files");
  std::vector<LanczosRun> parts;
  for (const std::string& p : paths) {
    std::string text, reason;
    if (!readWholeFile(p, MaxLanczosPartBytes, text, reason)) {
      std::string why = "cannot read the part " + p;
      why += ": ";
      why += reason;
      throw Failure(why);
    }
    try {
      // Every part is read and parsed before combining; any refusal throws before storeLanczos, so
      // nothing is kept.
      parts.push_back(readLanczosText(text));
    } catch (const std::invalid_argument& e) {
      throw Failure("the part " + p + " is refused: " + e.what());
    }
  }
  LanczosRun whole;
  try {
    whole = combineLanczos(parts);
  } catch (const std::invalid_argument& e) {
    throw Failure(std::string("combine: ") + e.what());
  }
  // Read before the run is moved into the model.
  const int R = whole.options.R;
  // The combined run is stored with the model at these J's.
  m.storeLanczos(J, std::move(whole));
  return R;
}

void buildClusterFile(const std::string& in, const std::string& out)
{
  if (cancelledName(in) || cancelledName(out))
    return;
  const SpinFile f = readSpinPath(in);
  std::string text;
  try {
    // The base name follows the last '/'; with no '/', npos + 1 wraps to 0 and the whole path is
    // used.
    const std::string base = in.substr(in.find_last_of('/') + 1);
    text = buildFitText(f, base);
  } catch (const SpinFileError& e) {
    throw Failure("cannot build a cluster model from " + in + ": " + e.what());
  }
  writeFileSafely(out, text, { in });
}

} // namespace kovira
