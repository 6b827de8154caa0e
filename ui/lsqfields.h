#pragma once
#include "core/controls.h"
#include "core/runstate.h"
#include "io/mhfile.h"
#include "lsq/leastsquares.h"

#include <functional>
#include <string>

namespace kovira {

// The least-squares problem the window holds: the points inside Tmin..Tmax,
// the selected target, the loaded model, every parameter's value (J1..J4
// from their fields for the model's rows, Jval beyond) and the parameters
// to vary (setup.params, or the ticked ones), and the weights
// setup.weights asks for: "sigma" from sigmaChi, the data's errors of chi
// (one per data point, in the record's order), "interval" from the
// temperatures. Throws Failure, with nothing changed, for: no data, no
// model, no target, starts below 1, nothing to vary, a parameter the model
// does not have, a field that is not a number, weights by sigma without
// errors loaded, an unknown weighting, a bootstrap of fewer than
// MinBootstrap replicates. setup.mhWeight: a joint fit with the rows of
// `mh` (the session's M(H) data); refused without M(H) data, for a weight
// that is not a finite number >= 0, a model that gives no M (named), or a
// bootstrap beside it. mhOnly needs no chi data.
LsqProblem lsqProblem(RunState& rs,
                      Controls& ui,
                      const LsqSetup& setup,
                      const std::vector<float>& sigmaChi = {},
                      const MhData* mh = nullptr);

// The run options of a setup, on every core; the default starts
// (setup.autoStarts) by the problem's cost.
LsqOptions lsqOptions(const LsqSetup& setup);
LsqOptions lsqOptions(const LsqSetup& setup, const LsqProblem& problem);

// Writes a run's best values into the parameter fields (the shortest
// digits that read back to the same number, so the fields reproduce the
// reported SSR), sigma into sigmag and the esd fields of varied parameters
// ("at bound", "n/a", "undetermined"), and a summary into remark, with the
// warning of a parameter stopped on a default bound.
void showLsqResult(Controls& ui, const LsqResult& r);

// The stages of a run, for its progress.
enum class LsqStage
{
  Fit,
  Profile,
  Bootstrap
};
// Progress of a run: the stage, parts of it done of all, evaluations of the
// stage so far.
using LsqStageProgress =
  std::function<void(LsqStage stage, int done, int total, long evals)>;

// The words of a run's progress: "start 2 of 4 · 1 234 evaluations",
// "profile: side 3 of 6 · ...", "bootstrap: refit 120 of 1 000 · ..." (the
// part under way, counting from 1).
std::string lsqProgressText(LsqStage stage, int done, int total, long evals);

// lsqProblem, leastSquares with Interrupt polled, then the profile and the
// bootstrap the setup asks for, showLsqResult. An interrupt during the
// profile or the bootstrap keeps the fit and leaves that stage out (remark
// says so).
LsqResult leastSquares(RunState& rs,
                       Controls& ui,
                       const LsqSetup& setup,
                       const LsqStageProgress& progress = {},
                       const std::vector<float>& sigmaChi = {},
                       const MhData* mh = nullptr);

// The field that holds a parameter's value, and its tick box (TIP: Check3).
Ctl valueField(Param q);
Ctl tickBox(Param q);

} // namespace kovira
