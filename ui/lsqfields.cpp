#include "lsqfields.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "core/merit.h"
#include "model/modelkind.h"
#include "model/spinmodel.h"
#include "spin/levels.h"

#include <algorithm>

namespace kovira {

namespace {

bool isJ(Param q)
{
  return at(q) < MaxJ;
}

void windowPoints(const RunState& rs, Controls& ui, LsqProblem& pts)
{
  const float tmin = strictsingle(ui.text(Ctl::Tmin), "Tmin");
  const float tmax = strictsingle(ui.text(Ctl::Tmax), "Tmax");
  pts.tmin = static_cast<double>(tmin);
  pts.tmax = static_cast<double>(tmax);
  for (int i = 1; i <= rs.npts; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    const float t = rs.tdat[iu];
    if (!(tmin <= t && t <= tmax))
      continue;
    pts.T.push_back(static_cast<double>(t));
    pts.xo.push_back(static_cast<double>(rs.xdat[iu]));
    // 1/chi as the window computes it, in single.
    const float r = rs.xdat[iu] != 0 ? 1.0f / rs.xdat[iu] : 0.0f;
    pts.r.push_back(static_cast<double>(r));
  }
}

std::vector<Param> chooseParams(const RunState& rs,
                                Controls& ui,
                                const LsqSetup& setup)
{
  std::vector<Param> vary;
  if (setup.params.empty()) {
    for (std::size_t i = 0; i < ParamCount; ++i) {
      const auto q = static_cast<Param>(i);
      if (isJ(q) && static_cast<int>(i) >= rs.nJ)
        continue; // a row the model does not show
      if (ui.isTicked(tickBox(q)))
        vary.push_back(q);
    }
  } else {
    for (Param q : setup.params) {
      const std::size_t named =
        kindOf(rs.fitkind) == ModelKind::Spin && rs.spinModel
          ? rs.spinModel->file().params.size()
          : 0;
      if (at(q) >= ParamCount + named)
        throw Failure("a named parameter the loaded model does not have");
      if (isJ(q) && static_cast<int>(at(q)) >= rs.nJ)
        throw Failure(std::string(paramName(q)) +
                      " is not a parameter of this model (it has " +
                      numtext(rs.nJ) + " exchange constants)");
      if (std::find(vary.begin(), vary.end(), q) == vary.end())
        vary.push_back(q);
    }
    std::sort(vary.begin(), vary.end());
  }
  if (vary.empty())
    throw Failure("no parameter to vary: tick one (TIP with its own box)");
  return vary;
}

} // namespace

LsqProblem lsqProblem(RunState& rs, Controls& ui, const LsqSetup& setup)
{
  if (rs.npts == 0)
    throw Failure("no experimental data loaded");
  if (kindOf(rs.fitkind) == ModelKind::None)
    throw Failure("no fitting function loaded");
  LsqProblem pr;
  pr.target = selectedMeasure(ui);
  if (pr.target == Measure::None)
    throw Failure(
      "no refinement target selected; load a fitting function first");
  if (setup.starts < 1)
    throw Failure("the number of starts must be at least 1");
  pr.vary = chooseParams(rs, ui, setup);
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const auto q = static_cast<Param>(i);
    if (isJ(q) && static_cast<int>(i) >= rs.nJ)
      pr.values[i] = static_cast<double>(rs.Jval[i + 1]); // as chicalc has it
    else
      pr.values[i] = strictdouble(ui.text(valueField(q)), name(valueField(q)));
  }
  for (std::size_t k = 0; k < MaxNamed; ++k)
    pr.values[ParamCount + k] = rs.named[k];
  windowPoints(rs, ui, pr);
  pr.bounds = setup.bounds;
  pr.model = std::make_shared<const Evaluator>(modelSpec(rs));
  return pr;
}

LsqOptions lsqOptions(const LsqSetup& setup)
{
  LsqOptions o;
  o.starts = setup.starts;
  o.seed = setup.seed;
  o.relative = setup.relative;
  // The machine, taken once for the run, with the diagonaliser's memory
  // allowance.
  o.budget = ThreadBudget::machine(MaxDiagBytes);
  return o;
}

void showLsqResult(Controls& ui, const LsqResult& r)
{
  for (const auto& lp : r.params) {
    if (at(lp.which) >= ParamCount)
      continue;
    ui.setText(valueField(lp.which), roundTripText(lp.value));
    if (lp.which == Param::G)
      ui.setText(Ctl::sigmag, lp.sigmaText);
    else if (isJ(lp.which))
      ui.setText(jRow(static_cast<int>(at(lp.which)) + 1).esd, lp.sigmaText);
  }
  std::string remark =
    r.interrupted
      ? "Least squares interrupted, best point so far: SSR"
      : std::string("Least squares on ") + measureName(r.target) + ": SSR";
  remark += signtext(sigDigits(r.ssr, 6)) + ", " +
            numtext(static_cast<double>(r.evaluations)) + " evaluations";
  if (r.starts > 1)
    remark += "; best minimum from " +
              numtext(static_cast<double>(r.minima.front().count)) + " of " +
              numtext(static_cast<double>(r.starts)) + " starts";
  if (!r.interrupted)
    remark += "; " + r.stop;
  ui.setText(Ctl::remark, remark);
}

LsqResult leastSquares(RunState& rs,
                       Controls& ui,
                       const LsqSetup& setup,
                       const LsqProgress& progress)
{
  const LsqProblem problem = lsqProblem(rs, ui, setup);
  LsqResult r = leastSquares(problem, lsqOptions(setup), progress, [&ui] {
    return ui.interruptPressed();
  });
  showLsqResult(ui, r);
  // Named parameters have no field: the record holds them.
  for (const auto& lp : r.params)
    if (at(lp.which) >= ParamCount)
      rs.named[at(lp.which) - ParamCount] = lp.value;
  return r;
}

Ctl valueField(Param q)
{
  if (at(q) < MaxJ)
    return jRow(static_cast<int>(at(q)) + 1).value;
  const Ctl others[] = { Ctl::g_value, Ctl::theta, Ctl::alpha, Ctl::TIP };
  return others[at(q) - MaxJ];
}

Ctl tickBox(Param q)
{
  if (at(q) < MaxJ)
    return jRow(static_cast<int>(at(q)) + 1).tick;
  const Ctl others[] = {
    Ctl::gcheck, Ctl::thetacheck, Ctl::alphacheck, Ctl::Check3
  };
  return others[at(q) - MaxJ];
}

} // namespace kovira
