/*
 * Turns the window's fields and the session record into a least-squares problem, runs it, and
 * writes the outcome back. lsqProblem checks the setup, picks the varied parameters
 * (chooseParams), reads every start value, collects the points inside Tmin..Tmax (windowPoints),
 * attaches M(H) rows for a joint fit and builds the weights. lsqOptions sizes the run, and
 * leastSquares chains the fit, the optional profile and the optional bootstrap, polling the
 * window's Interrupt, before showLsqResult fills the fields and remark. Named parameters sit at
 * ParamCount and above and have no field: their values are read from rs.named and written back
 * there.
 */
#include "lsqfields.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "core/merit.h"
#include "lsq/bootstrap.h"
#include "lsq/profile.h"
#include "model/modelkind.h"
#include "model/spinmodel.h"
#include "spin/levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kovira {

namespace {

// Parameters at index MaxJ or above are not exchange constants.
bool isJ(Param q)
{
  return at(q) < MaxJ;
}

// The model as a refusal names it: its file's name, else its title.
std::string modelLabel(const RunState& rs)
{
  // find_last_of gives npos when there is no separator, and npos + 1 wraps to 0, so the whole
  // string is kept: "models/dimer.fit" gives "dimer.fit", "dimer.fit" stays as it is, and an empty
  // path falls back to the title.
  const std::string name =
    rs.modelPath.substr(rs.modelPath.find_last_of("/\\") + 1);
  return "'" + (name.empty() ? rs.modelTitle : name) + "'";
}

// Appends only the data rows whose T lies in [tmin, tmax]; the negated test also drops NaN
// temperatures. rs's arrays are 1-based (rows 1..npts) while sigmaChi is 0-based, hence iu - 1.
// sigmaIn grows only while sigmaChi reaches the row, so an empty sigmaChi leaves it empty.
void windowPoints(const RunState& rs,
                  Controls& ui,
                  LsqProblem& pts,
                  const std::vector<float>& sigmaChi,
                  std::vector<double>& sigmaIn)
{
  // The bounds are float like the data, so a point at exactly Tmax stays in.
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
    if (iu <= sigmaChi.size())
      sigmaIn.push_back(static_cast<double>(sigmaChi[iu - 1]));
  }
}

// With no names in the setup, each ticked box among the rows the model shows is taken. With names,
// each is checked against the loaded model, repeats are dropped and the list is sorted into Param
// order, so J2, J1, J2 gives J1, J2.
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
      // Named parameters exist only for a loaded spin model; for any other model every index from
      // ParamCount up is refused.
      const std::size_t named =
        kindOf(rs.fitkind) == ModelKind::Spin && rs.spinModel
          ? rs.spinModel->file().params.size()
          : 0;
      if (at(q) >= ParamCount + named)
        throw Failure("a named parameter the loaded model does not have");
      // For example nJ = 2 refuses J3, whose index is 2.
      if (isJ(q) && static_cast<int>(at(q)) >= rs.nJ)
        throw Failure(std::string(paramName(q)) +
                      " is not a parameter of this model (it has " +
                      numtext(rs.nJ) + " exchange constants)");
      if (std::find(vary.begin(), vary.end(), q) == vary.end())
        vary.push_back(q);
    }
    std::sort(vary.begin(), vary.end());
  }
  // Both paths refuse an empty selection.
  if (vary.empty())
    throw Failure("no parameter to vary: tick one (TIP with its own box)");
  return vary;
}

// A lasting empty vector that can be bound by reference; being empty is what makes lanczosWeights
// use the residual scatter.
const std::vector<double>& sigmaNone()
{
  static const std::vector<double> none;
  return none;
}

// Weights 1/(sigma_data^2 + sigma_model^2) of the target at the problem's
// points, the model's chi and its Lanczos standard error at the start
// values (chi's error to the target's as the data's: times T for chi T,
// over chi^2 for 1/chi). Without the data's errors, sigma_data is the
// root mean square residual of the target at the start, one figure for
// every point as an unweighted fit assumes.
std::vector<double> lanczosWeights(RunState& rs,
                                   Controls& ui,
                                   const LsqProblem& pr,
                                   const std::vector<double>& sigmaData)
{
  const std::size_t n = pr.T.size();
  std::vector<double> xc(n), sm(n), sd(n);
  // Residual and error of the target from chi's.
  const auto inTarget = [&](std::size_t i, double x, double s) {
    const double T = pr.T[i];
    if (pr.target == Measure::ChiT)
      return std::array<double, 2>{ T * (pr.xo[i] - x), T * s };
    if (pr.target == Measure::InvChi)
      return std::array<double, 2>{ pr.r[i] - 1 / x, s / (x * x) };
    return std::array<double, 2>{ pr.xo[i] - x, s };
  };
  double ss = 0;
  for (std::size_t i = 0; i < n; ++i) {
    xc[i] = chicalc(rs, ui, pr.T[i]);
    // A zero chi would make 1/x infinite for the 1/chi target, and a non-finite one would poison
    // the scatter sum.
    if (!std::isfinite(xc[i]) || xc[i] == 0)
      throw Failure("the model's chi is not usable at T = " + numtext(pr.T[i]) +
                    " K");
    const auto [res, s] = inTarget(i, xc[i], chiSigma(rs, ui, pr.T[i]));
    sm[i] = s;
    ss += res * res;
  }
  // For example residuals 0.3 and 0.4 at two points give sqrt((0.09 + 0.16) / 2) ≈ 0.354 for every
  // point.
  const double scatter = std::sqrt(ss / static_cast<double>(n));
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!sigmaData.empty()) {
      const double s = sigmaData[i];
      if (!(s > 0) || !std::isfinite(s))
        throw Failure(
          "the error of chi is not positive at T = " + numtext(pr.T[i]) + " K");
      // The data's error to the target's by the measured chi.
      sd[i] = pr.target == Measure::ChiT     ? pr.T[i] * s
              : pr.target == Measure::InvChi ? s / (pr.xo[i] * pr.xo[i])
                                             : s;
    } else {
      sd[i] = scatter;
    }
    // For example sd = 0.3 and sm = 0.4 give 1 / (0.09 + 0.16) = 4.
    w[i] = 1 / (sd[i] * sd[i] + sm[i] * sm[i]);
    // If the model meets every point exactly and the data have no errors, the scatter is 0, the
    // weight is infinite, and the point is refused here.
    if (!std::isfinite(w[i]) || !(w[i] > 0))
      throw Failure("the weight 1/sigma^2 is not a finite positive number at "
                    "T = " +
                    numtext(pr.T[i]) + " K");
  }
  return w;
}

} // namespace

LsqProblem lsqProblem(RunState& rs,
                      Controls& ui,
                      const LsqSetup& setup,
                      const std::vector<float>& sigmaChi,
                      const MhData* mh)
{
  // Either a weight or mhOnly asks for a joint fit, and both need M(H) rows.
  const bool joint = setup.mhWeight.has_value() || setup.mhOnly;
  if (joint && (!mh || mh->h.empty()))
    throw Failure("mh= needs M(H) data (mread, or import kind=mh)");
  // The negated test also refuses a NaN weight.
  if (joint && setup.mhWeight &&
      !(*setup.mhWeight >= 0 && std::isfinite(*setup.mhWeight)))
    throw Failure("the M(H) weight must be a number >= 0, not " +
                  numtext(*setup.mhWeight));
  if (rs.npts == 0 && !setup.mhOnly)
    throw Failure("no experimental data loaded");
  if (kindOf(rs.fitkind) == ModelKind::None)
    throw Failure("no fitting function loaded");
  LsqProblem pr;
  pr.target = selectedMeasure(ui);
  if (pr.target == Measure::None && !setup.mhOnly)
    throw Failure(
      "no refinement target selected; load a fitting function first");
  if (setup.starts < 1)
    throw Failure("the number of starts must be at least 1");
  if (setup.weights != "none" && setup.weights != "sigma" &&
      setup.weights != "interval")
    throw Failure("unknown weights '" + setup.weights +
                  "' (none, relative, sigma or interval)");
  const bool bySigma = setup.weights == "sigma";
  // Weights by sigma need exactly one error per data row, not one per point in the window.
  if (bySigma && sigmaChi.size() != static_cast<std::size_t>(rs.npts))
    throw Failure("weights=sigma needs data with errors (readsigma, or import "
                  "with sigma=yes)");
  if (setup.bootstrap != 0 && setup.bootstrap < MinBootstrap)
    throw Failure("bootstrap needs at least " + std::to_string(MinBootstrap) +
                  " replicates, not " + std::to_string(setup.bootstrap));
  if (setup.mhOnly && (setup.relative || setup.weights != "none"))
    throw Failure("mh=only fits the M(H) data alone: weights= applies to chi "
                  "data");
  if (joint && setup.bootstrap != 0)
    throw Failure("bootstrap resamples chi data only: run it without mh=");
  pr.vary = chooseParams(rs, ui, setup);
  // The fields supply the model's J rows and g, theta, alpha and TIP, and a non-number throws. J
  // rows beyond nJ come from rs.Jval, which is 1-based, hence i + 1.
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const auto q = static_cast<Param>(i);
    if (isJ(q) && static_cast<int>(i) >= rs.nJ)
      pr.values[i] = static_cast<double>(rs.Jval[i + 1]); // as chicalc has it
    else
      pr.values[i] = strictdouble(ui.text(valueField(q)), name(valueField(q)));
  }
  // Named parameters take their start values from the record, at slot ParamCount + k.
  for (std::size_t k = 0; k < MaxNamed; ++k)
    pr.values[ParamCount + k] = rs.named[k];
  std::vector<double> sigmaIn;
  // With mhOnly the temperature, chi and 1/chi lists stay empty.
  if (!setup.mhOnly)
    windowPoints(
      rs, ui, pr, bySigma ? sigmaChi : std::vector<float>{}, sigmaIn);
  pr.bounds = setup.bounds;
  pr.model = std::make_shared<const Evaluator>(modelSpec(rs));
  if (joint) {
    if (!pr.model->anisotropic())
      throw Failure(
        "mh=: the model " + modelLabel(rs) +
        " gives no M(H); only a \".spin\" model with g, D, E or euler on a "
        "centre does");
    pr.mhH = mh->h;
    pr.mhM = mh->m;
    pr.mhT = mh->t;
    // With mhOnly the M(H) term is the whole sum, so its weight is 1.
    pr.mhWeight = setup.mhOnly ? 1.0 : *setup.mhWeight;
    pr.mhOnly = setup.mhOnly;
  }
  // Lanczos weights evaluate the model at the collected points, so this comes after windowPoints
  // and pr.model are set. sigmaIn is passed only for weights by sigma. With weights none and no
  // lanczos, the weights and the weighting keep LsqProblem's defaults.
  if (setup.lanczos) {
    if (setup.relative || setup.weights == "interval")
      throw Failure("lanczos=yes goes with weights none or sigma");
    if (kindOf(rs.fitkind) != ModelKind::Spin || !rs.spinModel ||
        !rs.spinModel->usesLanczos())
      throw Failure("lanczos=yes needs a model solved by Lanczos (solver "
                    "lanczos or auto)");
    pr.weights = lanczosWeights(rs, ui, pr, bySigma ? sigmaIn : sigmaNone());
    pr.weighting = bySigma ? "sigma+lanczos" : "lanczos";
  } else if (bySigma) {
    pr.weights = sigmaWeights(pr, sigmaIn);
    pr.weighting = "sigma";
  } else if (setup.weights == "interval") {
    pr.weights = intervalWeights(pr.T);
    pr.weighting = "interval";
  }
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

// With autoStarts and a model, autoStartCount replaces setup.starts. It counts the points, the
// varied parameters and the distinct M(H) fields, which are counted only when the M(H) weight is
// above 0: fields 10, 20, 10 count as 2.
LsqOptions lsqOptions(const LsqSetup& setup, const LsqProblem& problem)
{
  LsqOptions o = lsqOptions(setup);
  if (setup.autoStarts && problem.model) {
    std::vector<double> fields =
      problem.mhWeight > 0 ? problem.mhH : std::vector<double>{};
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    o.starts = autoStartCount(*problem.model,
                              problem.T.size(),
                              static_cast<int>(problem.vary.size()),
                              fields.size());
    o.wideStarts = true;
  }
  return o;
}

// Named parameters are skipped because they have no field. g's error goes to sigmag and each J
// row's error to its own esd field. theta, alpha and TIP get their values here but no error.
void showLsqResult(Controls& ui, const LsqResult& r)
{
  for (const auto& lp : r.params) {
    if (at(lp.which) >= ParamCount)
      continue;
    ui.setText(valueField(lp.which), roundTripText(lp.value));
    // A profile open on both sides: the data do not fix the parameter, and
    // no sigma says otherwise.
    const bool open = lp.profile95 && !std::isfinite(lp.profile95->lo) &&
                      !std::isfinite(lp.profile95->hi);
    const std::string esd = open ? "undetermined" : lp.sigmaText;
    if (lp.which == Param::G)
      ui.setText(Ctl::sigmag, esd);
    else if (isJ(lp.which))
      ui.setText(jRow(static_cast<int>(at(lp.which)) + 1).esd, esd);
  }
  // An interrupted run takes precedence over the target wording.
  std::string remark =
    r.interrupted ? "Least squares interrupted, best point so far: SSR"
    : r.mhOnly    ? std::string("Least squares on M(H): SSR")
                  : std::string("Least squares on ") + measureName(r.target) +
                   (r.nMh > 0 ? " + M(H)" : "") + ": SSR";
  remark += signtext(sigDigits(r.ssr, 6));
  if (r.nMh > 0)
    remark += " (chi" + signtext(sigDigits(r.ssrChi, 6)) + " + " +
              numtext(r.mhWeight) + " x M(H)" +
              signtext(sigDigits(r.ssrMh, 6)) + ")";
  remark += ", " + numtext(static_cast<double>(r.evaluations)) + " evaluations";
  // For example "best minimum from 3 of 8 starts", where minima.front() is the best minimum and
  // count is the number of starts that reached it.
  if (r.starts > 1)
    remark += "; best minimum from " +
              numtext(static_cast<double>(r.minima.front().count)) + " of " +
              numtext(static_cast<double>(r.starts)) + " starts";
  // The stop reason is left out when the run was interrupted.
  if (!r.interrupted)
    remark += "; " + r.stop;
  // A default bound that stops the best point is worth a look at once;
  // the other notes are in the report.
  for (const std::string& w : r.warnings)
    if (w.find("default bound") != std::string::npos)
      remark += "; warning: " + w;
  std::string undetermined;
  // Named parameters are included here even though no field shows them.
  for (const auto& lp : r.params)
    if (lp.profile95 && !std::isfinite(lp.profile95->lo) &&
        !std::isfinite(lp.profile95->hi))
      undetermined += (undetermined.empty() ? "" : ", ") + nameOf(lp);
  if (!undetermined.empty())
    remark += "; the data do not determine " + undetermined;
  ui.setText(Ctl::remark, remark);
}

// grouped turns 1234 into "1 234" and 1000 into "1 000". current counts from 1 and is capped at
// total: done 4 of 4 shows 4, and a total of 0 still shows "1 of 0".
std::string lsqProgressText(LsqStage stage, int done, int total, long evals)
{
  // Thousands apart by a space.
  auto grouped = [](long v) {
    const std::string digits = std::to_string(v);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0)
        out += ' ';
      out += digits[i];
    }
    return out;
  };
  const int current = std::min(done + 1, std::max(total, 1));
  const char* what = stage == LsqStage::Fit       ? "start "
                     : stage == LsqStage::Profile ? "profile: side "
                                                  : "bootstrap: refit ";
  return what + grouped(current) + " of " + grouped(total) + " \u00b7 " +
         grouped(evals) + " evaluations";
}

LsqResult leastSquares(RunState& rs,
                       Controls& ui,
                       const LsqSetup& setup,
                       const LsqStageProgress& progress,
                       const std::vector<float>& sigmaChi,
                       const MhData* mh)
{
  const LsqProblem problem = lsqProblem(rs, ui, setup, sigmaChi, mh);
  const LsqOptions options = lsqOptions(setup, problem);
  // stage binds the stage to the caller's callback; with no callback it gives an empty
  // LsqProgress. The returned callable refers to progress, which lives for this call.
  auto stage = [&progress](LsqStage s) -> LsqProgress {
    if (!progress)
      return {};
    return [&progress, s](int done, int total, long evals) {
      progress(s, done, total, evals);
    };
  };
  const LsqInterrupt interrupt = [&ui] { return ui.interruptPressed(); };
  // An interrupt during the fit is reported through r.interrupted rather than thrown.
  LsqResult r = leastSquares(problem, options, stage(LsqStage::Fit), interrupt);
  std::string stopped;
  // The profile runs only after an uninterrupted fit, and the bootstrap only when neither the fit
  // nor the profile was interrupted.
  if (setup.profile && !r.interrupted) {
    try {
      profileIntervals(
        problem, options, r, stage(LsqStage::Profile), interrupt);
    } catch (const Interrupted&) {
      stopped = "profile";
    }
  }
  if (setup.bootstrap > 0 && !r.interrupted && stopped.empty()) {
    try {
      bootstrapIntervals(problem,
                         options,
                         setup.bootstrap,
                         setup.seed,
                         r,
                         stage(LsqStage::Bootstrap),
                         interrupt);
    } catch (const Interrupted&) {
      stopped = "bootstrap";
    }
  }
  showLsqResult(ui, r);
  // Named parameters have no field: the record holds them.
  for (const auto& lp : r.params)
    if (at(lp.which) >= ParamCount)
      rs.named[at(lp.which) - ParamCount] = lp.value;
  // Appended after showLsqResult has set remark, so this note is not overwritten.
  if (!stopped.empty())
    ui.setText(Ctl::remark,
               ui.text(Ctl::remark) + "; the " + stopped +
                 " was interrupted and is left out");
  return r;
}

// The first MaxJ indices map to J rows 1..MaxJ, and the next four map to g, theta, alpha and TIP.
// Callers pass only indices below ParamCount.
Ctl valueField(Param q)
{
  if (at(q) < MaxJ)
    return jRow(static_cast<int>(at(q)) + 1).value;
  const Ctl others[] = { Ctl::g_value, Ctl::theta, Ctl::alpha, Ctl::TIP };
  return others[at(q) - MaxJ];
}

// Same layout as valueField; TIP's box is Check3.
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
