#include "esd.h"
#include "fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "merit.h"

#include <string>

namespace kovira {

namespace {

constexpr const char* NotAvailable = "n/a";
constexpr const char* StoppedWord = "stopped";

// The esd text: the quarter distance as written, then truncated to 3
// decimals from that text.
template<typename Real>
void writeEsd(Controls& ui, Ctl field, Real quarter)
{
  ui.setText(field, numtext(quarter));
  ui.setText(field,
             numtext(floordec(strictdouble(ui.text(field), name(field)), 3)));
}

// Steps until `doubled` says the measure has more than doubled, polling
// Interrupt after each step.
template<typename Step>
EsdEnd search(Controls& ui, const char* parameter, Step doubled)
{
  for (int n = 1; n <= EsdStepLimit; ++n) {
    if (doubled())
      return EsdEnd::Found;
    ui.esdProgress(parameter, n);
    if (ui.interruptPressed())
      return EsdEnd::Stopped;
  }
  return EsdEnd::NoEnd;
}

const char* endWord(EsdEnd end)
{
  return end == EsdEnd::Stopped ? StoppedWord : NotAvailable;
}

} // namespace

EsdEnd esdJ(RunState& rs, Controls& ui, int k)
{
  static const char* const names[MaxJ] = { "J1", "J2", "J3", "J4" };
  const Ctl field = jRow(k).esd;
  float& J = rs.Jval[static_cast<std::size_t>(k)];
  const float start = J;
  try {
    // A press that came before the search starts spares its F0.
    EsdEnd end = EsdEnd::Stopped;
    if (!ui.interruptPressed()) {
      const double f0 = selectedFigure(rs, ui);
      end = search(ui, names[k - 1], [&] {
        J += rs.dJ;
        return selectedFigure(rs, ui) > 2 * f0;
      });
    }
    if (end == EsdEnd::Found)
      writeEsd(ui, field, (J - start) / 4.0f);
    else
      ui.setText(field, endWord(end));
    J = start;
    return end;
  } catch (const Failure& f) {
    J = start;
    throw Failure(f.what(), false);
  }
}

EsdEnd esdg(RunState& rs, Controls& ui)
{
  const std::string startText = ui.text(Ctl::g_value);
  try {
    const double dg = static_cast<double>(rs.dg);
    EsdEnd end = EsdEnd::Stopped;
    if (!ui.interruptPressed()) {
      const double f0 = selectedFigure(rs, ui);
      end = search(ui, "g", [&] {
        ui.setText(
          Ctl::g_value,
          numtext(strictdouble(ui.text(Ctl::g_value), "g_value") + dg));
        return selectedFigure(rs, ui) > 2 * f0;
      });
    }
    if (end == EsdEnd::Found)
      writeEsd(ui,
               Ctl::sigmag,
               (strictdouble(ui.text(Ctl::g_value), "g_value") -
                strictdouble(startText, "g_value")) /
                 4);
    else
      ui.setText(Ctl::sigmag, endWord(end));
    ui.setText(Ctl::g_value, startText);
    return end;
  } catch (const Failure& f) {
    ui.setText(Ctl::g_value, startText);
    throw Failure(f.what(), false);
  }
}

} // namespace kovira
