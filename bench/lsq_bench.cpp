// Refine against Least squares on one data set and model, from the same
// start with J1, J2 and g free: wall time, evaluations of the whole data
// set and the untruncated SSR of the target each ends at.
//   lsq_bench MODEL.fit DATA.dat J1 J2 g [J1true J2true gtrue]
#include "base/conversions.h"
#include "core/chicalc.h"
#include "core/fieldnumber.h"
#include "headless/memorycontrols.h"
#include "lsq/leastsquares.h"
#include "ui/form.h"
#include "ui/lsqcommand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using namespace kovira;

namespace {

// Counts the questions about Option5: the measures ask once per
// evaluation (selectedMeasure), Refine once more at its start.
class CountingControls : public MemoryControls
{
public:
  bool isSelected(Ctl c) const override
  {
    if (c == Ctl::Option5)
      ++asked;
    return MemoryControls::isSelected(c);
  }
  mutable long asked = 0;
};

// The untruncated sum of squares of chi*T over the window at J1, J2, g
// (the other parameters as the fields hold them).
double ssrAt(RunState& rs, Controls& ui, double J1, double J2, double g)
{
  const Evaluator model(modelSpec(rs));
  ParamValues p{};
  p[at(Param::J1)] = J1;
  p[at(Param::J2)] = J2;
  p[at(Param::G)] = g;
  p[at(Param::Theta)] = strictdouble(ui.text(Ctl::theta));
  p[at(Param::Alpha)] = strictdouble(ui.text(Ctl::alpha));
  p[at(Param::Tip)] = strictdouble(ui.text(Ctl::TIP));
  const float tmin = strictsingle(ui.text(Ctl::Tmin));
  const float tmax = strictsingle(ui.text(Ctl::Tmax));
  double ssr = 0;
  for (int i = 1; i <= rs.npts; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    if (!(tmin <= rs.tdat[iu] && rs.tdat[iu] <= tmax))
      continue;
    const double T = static_cast<double>(rs.tdat[iu]);
    double c = 0;
    model.evaluate(p, &T, 1, &c, nullptr, nullptr, ThreadBudget::machine(0));
    const double d = T * (static_cast<double>(rs.xdat[iu]) - c);
    ssr += d * d;
  }
  return ssr;
}

double field(Controls& ui, Ctl c)
{
  return strictdouble(ui.text(c));
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 6 && argc != 9) {
    std::fprintf(stderr,
                 "usage: lsq_bench MODEL DATA J1 J2 g [J1true J2true gtrue]\n");
    return 2;
  }
  auto rs = std::make_unique<RunState>();
  CountingControls ui;
  startup(*rs, ui);
  firstShown(*rs, ui);
  ui.queueAnswer(argv[2]);
  if (!click(*rs, ui, Ctl::Command1).ok)
    return 1;
  click(*rs, ui, Ctl::Command3);
  ui.queueAnswer(argv[1]);
  if (!click(*rs, ui, Ctl::Command10).ok)
    return 1;
  ui.clearAnswers();
  auto setStart = [&] {
    ui.setText(Ctl::J1value, argv[3]);
    ui.setText(Ctl::J2value, argv[4]);
    ui.setText(Ctl::g_value, argv[5]);
  };
  for (Ctl c : { Ctl::J1check, Ctl::J2check, Ctl::gcheck })
    ui.setTicked(c, true);
  std::printf("model %s: %zu distinct energy groups, %d points\n",
              argv[1],
              Evaluator(modelSpec(*rs)).clusterGroups(),
              static_cast<int>(rs->npts));
  if (argc == 9)
    std::printf(
      "SSR at the true parameters: %.6g\n",
      ssrAt(
        *rs, ui, std::atof(argv[6]), std::atof(argv[7]), std::atof(argv[8])));
  std::printf(
    "start J1 %s  J2 %s  g %s: SSR %.6g\n",
    argv[3],
    argv[4],
    argv[5],
    ssrAt(*rs, ui, std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5])));

  setStart();
  ui.asked = 0;
  auto t0 = std::chrono::steady_clock::now();
  const ClickResult rr = click(*rs, ui, Ctl::Command9);
  const double tRefine =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
      .count();
  const double J1r = field(ui, Ctl::J1value), J2r = field(ui, Ctl::J2value),
               gr = field(ui, Ctl::g_value);
  std::printf("Refine:        %8.2f s, %6ld evaluations, SSR %.6g  (J1 %g, "
              "J2 %g, g %g)%s\n",
              tRefine,
              ui.asked - 1,
              ssrAt(*rs, ui, J1r, J2r, gr),
              J1r,
              J2r,
              gr,
              rr.ok ? "" : ("  error: " + rr.error).c_str());

  setStart();
  t0 = std::chrono::steady_clock::now();
  LsqSetup setup;
  const LsqOutcome out = cmdLeastSquares(*rs, ui, setup);
  const double tLsq =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
      .count();
  if (!out.result) {
    std::printf("Least squares: error %s\n", out.error.c_str());
    return 1;
  }
  const LsqResult& r = *out.result;
  std::printf("Least squares: %8.2f s, %6ld evaluations, SSR %.6g  (J1 %g, "
              "J2 %g, g %g; sigma %s, %s, %s); %s\n",
              tLsq,
              r.evaluations,
              r.ssr,
              r.params[0].value,
              r.params[1].value,
              r.params[2].value,
              r.params[0].sigmaText.c_str(),
              r.params[1].sigmaText.c_str(),
              r.params[2].sigmaText.c_str(),
              r.stop.c_str());
  std::printf("time ratio Refine / Least squares: %.1f\n", tRefine / tLsq);
  return 0;
}
