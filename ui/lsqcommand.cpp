#include "lsqcommand.h"

#include "base/failure.h"
#include "io/resultsfile.h"
#include "lsq/compare.h"
#include "lsq/lsqreport.h"
#include "showfit.h"

namespace kovira {

namespace {

struct Busy
{
  explicit Busy(Controls& c)
    : ui(c)
  {
    ui.setBusy(true);
  }
  ~Busy() { ui.setBusy(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  Controls& ui;
};

} // namespace

LsqOutcome cmdLeastSquares(RunState& rs,
                           Controls& ui,
                           const LsqSetup& setup,
                           const LsqStageProgress& progress,
                           const std::vector<float>& sigmaChi,
                           const MhData* mh)
{
  const RunStateSmall savedState = saveSmall(rs);
  const ControlsState savedControls = ui.snapshot();
  LsqOutcome out;
  try {
    // Cleared before the window goes busy, so that a press arriving while
    // it does is not lost.
    ui.resetInterrupt();
    {
      Busy busy(ui);
      ui.workProgress(lsqProgressText(LsqStage::Fit, 0, setup.starts, 0));
      out.result = leastSquares(
        rs,
        ui,
        setup,
        [&](LsqStage stage, int done, int total, long evals) {
          ui.workProgress(lsqProgressText(stage, done, total, evals));
          if (progress)
            progress(stage, done, total, evals);
        },
        sigmaChi,
        mh);
    }
    // The run's summary stays the last word.
    const std::string remark = ui.text(Ctl::remark);
    replot(rs, ui);
    ui.setText(Ctl::remark, remark);
  } catch (const Failure& f) {
    restoreSmall(rs, savedState);
    ui.restore(savedControls);
    ui.setText(Ctl::remark, std::string("Error: ") + f.what());
    out.result.reset();
    out.error = f.what();
  } catch (const std::bad_alloc&) {
    restoreSmall(rs, savedState);
    ui.restore(savedControls);
    ui.setText(Ctl::remark, "Error: out of memory");
    out.result.reset();
    out.error = "out of memory";
  } catch (const std::exception& e) {
    // Not a condition of ours (a library, or memory the work did not
    // find): reported and undone like one.
    restoreSmall(rs, savedState);
    ui.restore(savedControls);
    ui.setText(Ctl::remark, std::string("Error: ") + e.what());
    out.result.reset();
    out.error = e.what();
  }
  return out;
}

void saveLsqReport(const LsqResult& r, const std::string& path)
{
  writeFileSafely(path, lsqReport(r, path));
}

void saveComparison(const std::vector<LsqResult>& runs, const std::string& path)
{
  writeFileSafely(path, compareReport(compareRuns(runs), path));
}

} // namespace kovira
