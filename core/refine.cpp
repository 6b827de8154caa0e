#include "refine.h"
#include "fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "esd.h"
#include "merit.h"

#include <cstdint>
#include <string>

namespace kovira {

namespace {

std::int16_t& doneJ(RunState& rs, int k)
{
  switch (k) {
    case 1:
      return rs.doneJ1;
    case 2:
      return rs.doneJ2;
    case 3:
      return rs.doneJ3;
    default:
      return rs.doneJ4;
  }
}

enum class Outcome
{
  Settled,
  Down,
  Up
};

// The present value stays when it is as good as the better probe; when the
// probes tie below it the step goes down.
Outcome decide(double f0, double fDown, double fUp)
{
  if (fDown < f0 && fDown <= fUp)
    return Outcome::Down;
  if (fUp < f0 && fUp < fDown)
    return Outcome::Up;
  return Outcome::Settled;
}

// The failure keeps its message; the caller has put back what it touched,
// so the click handler must not undo the rest of the refinement.
[[noreturn]] void keepRefined(const Failure& f)
{
  throw Failure(f.what(), false);
}

// Trial of g, theta or alpha, which the measures read from the field text.
void trialField(RunState& rs,
                Controls& ui,
                Ctl field,
                float step,
                std::int16_t& flag,
                bool reportFigures)
{
  const std::string startText = ui.text(field);
  try {
    const double f0 = selectedFigure(rs, ui);
    const double base = strictdouble(startText, name(field));
    const double s = static_cast<double>(step);
    const std::string down = numtext(base - s);
    const std::string up = numtext(base + s);
    ui.setText(field, down);
    const double fDown = selectedFigure(rs, ui);
    ui.setText(field, up);
    const double fUp = selectedFigure(rs, ui);
    switch (decide(f0, fDown, fUp)) {
      case Outcome::Settled:
        ui.setText(field, startText);
        flag = 1;
        break;
      case Outcome::Down:
        ui.setText(field, down);
        flag = 0;
        break;
      case Outcome::Up:
        ui.setText(field, up);
        flag = 0;
        break;
    }
    ui.setText(field,
               numtext(floordec(strictdouble(ui.text(field), name(field)), 3)));
    if (reportFigures)
      ui.setText(Ctl::remark,
                 signtext(fDown) + "," + signtext(f0) + "," + signtext(fUp));
  } catch (const Failure& f) {
    ui.setText(field, startText);
    keepRefined(f);
  }
}

struct BusyGuard
{
  explicit BusyGuard(Controls& c)
    : ui(c)
  {
    ui.setBusy(true);
  }
  ~BusyGuard() { ui.setBusy(false); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  Controls& ui;
};

} // namespace

void trialJ(RunState& rs, Controls& ui, int k)
{
  const Ctl field = jRow(k).value;
  float& J = rs.Jval[static_cast<std::size_t>(k)];
  const std::string startText = ui.text(field);
  const float startJ = J;
  try {
    J = strictsingle(startText, name(field));
    const double f0 = selectedFigure(rs, ui);
    const double base = strictdouble(startText, name(field));
    const double d = static_cast<double>(rs.dJ);
    J = static_cast<float>(base - d);
    const double fDown = selectedFigure(rs, ui);
    J = static_cast<float>(base + d);
    const double fUp = selectedFigure(rs, ui);
    std::int16_t& flag = doneJ(rs, k);
    switch (decide(f0, fDown, fUp)) {
      case Outcome::Settled:
        flag = 1;
        break;
      case Outcome::Down:
        ui.setText(field, numtext(base - d));
        flag = 0;
        break;
      case Outcome::Up:
        ui.setText(field, numtext(base + d));
        flag = 0;
        break;
    }
    ui.setText(field,
               numtext(floordec(strictdouble(ui.text(field), name(field)), 2)));
    J = strictsingle(ui.text(field), name(field));
  } catch (const Failure& f) {
    ui.setText(field, startText);
    J = startJ;
    keepRefined(f);
  }
}

void trialg(RunState& rs, Controls& ui)
{
  trialField(rs, ui, Ctl::g_value, rs.dg, rs.doneg, true);
}

void trialtheta(RunState& rs, Controls& ui)
{
  trialField(rs, ui, Ctl::theta, rs.dtheta, rs.donetheta, false);
}

void trialalpha(RunState& rs, Controls& ui)
{
  trialField(rs, ui, Ctl::alpha, rs.dalpha, rs.donealpha, false);
}

void refine(RunState& rs, Controls& ui, const RefineHooks& hooks)
{
  const Measure target = selectedMeasure(ui);
  if (target == Measure::None)
    throw Failure(
      "no refinement target selected; load a fitting function first");

  // Cleared before the window goes busy, so that a press arriving while it
  // does is not lost.
  ui.resetInterrupt();
  BusyGuard busy(ui);
  try {
    ui.setText(Ctl::remark,
               std::string("refining against ") + measureName(target));
    int cycle = 0;
    int halvings = 0;
    int cyclesRun = 0;
    bool interrupted = false;
    rs.dJ = StartdJ;
    rs.dg = Startdg;
    rs.dtheta = Startdtheta;
    rs.dalpha = Startdalpha;
    while (halvings < MaxHalvings) {
      for (int k = 1; k <= MaxJ; ++k) {
        if (ui.isTicked(jRow(k).tick))
          trialJ(rs, ui, k);
        else
          doneJ(rs, k) = 1;
      }
      if (ui.isTicked(Ctl::gcheck))
        trialg(rs, ui);
      else
        rs.doneg = 1;
      if (ui.isTicked(Ctl::thetacheck))
        trialtheta(rs, ui);
      else
        rs.donetheta = 1;
      if (ui.isTicked(Ctl::alphacheck))
        trialalpha(rs, ui);
      else
        rs.donealpha = 1;

      ++cycle;
      ++cyclesRun;
      if (cycle > UnstableCycles) {
        ui.setText(Ctl::remark, "Refinement unstable?");
        rs.doneJ1 = rs.doneJ2 = rs.doneJ3 = rs.doneJ4 = 1;
        rs.doneg = rs.donetheta = rs.donealpha = 1;
      }
      if (rs.doneJ1 == 1 && rs.doneJ2 == 1 && rs.doneJ3 == 1 &&
          rs.doneJ4 == 1 && rs.doneg == 1 && rs.donetheta == 1 &&
          rs.donealpha == 1) {
        cycle = 0;
        // Halving a binary fraction is exact.
        rs.dJ /= 2;
        rs.dg /= 2;
        rs.dtheta /= 2;
        rs.dalpha /= 2;
        ++halvings;
      }
      if (ui.interruptPressed()) {
        halvings = MaxHalvings;
        interrupted = true;
        ui.setText(Ctl::remark, "Refinement interrupted");
      }
      ui.progress(cyclesRun, halvings);
      hooks.showfit();
      ui.refresh();
    }
    hooks.replot();

    // A press that ended the cycles must not also cancel the searches; a
    // second press stops them.
    ui.resetInterrupt();
    bool esdStopped = false;
    for (int k = 1; k <= MaxJ; ++k)
      if (ui.isTicked(jRow(k).tick))
        esdStopped |= esdJ(rs, ui, k) == EsdEnd::Stopped;
    if (ui.isTicked(Ctl::gcheck))
      esdStopped |= esdg(rs, ui) == EsdEnd::Stopped;
    if (interrupted)
      ui.note("Refinement interrupted after " + std::to_string(cyclesRun) +
              (cyclesRun == 1 ? " cycle" : " cycles") +
              (esdStopped ? "; esd searches stopped" : ""));
    else if (esdStopped)
      ui.note("esd searches stopped");

    ui.setText(Ctl::remark,
               "Tolerance in J: " + signtext(rs.dJ) + " K; in g" +
                 signtext(rs.dg));
  } catch (const Failure& f) {
    if (!f.rollback())
      throw;
    keepRefined(f);
  }
}

} // namespace kovira
