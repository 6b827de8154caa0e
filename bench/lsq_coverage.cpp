// Coverage of the least-squares sigmas and profile intervals: many
// synthetic data sets with Gaussian noise from three models, each fitted
// from a start off the truth; prints, per parameter, how often the true
// value lies within +-1 sigma (68.3 % for honest standard errors) and
// inside the 68.27 % and 95 % profile-likelihood intervals.
//   lsq_coverage [SETS_PER_MODEL] [SEED] [noprofile]
#include "core/chicalc.h"
#include "core/runstate.h"
#include "headless/memorycontrols.h"
#include "lsq/leastsquares.h"
#include "ui/form.h"
#include "ui/lsqfields.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kovira;

namespace {

struct Model
{
  const char* name;
  // The cluster: states (S, multiplicity, energy coefficient of J1).
  std::vector<std::array<float, 3>> states;
  std::int16_t nmono;
  float spin;
  Ctl target;
  double tFrom, tTo;
  int points;
  std::vector<std::pair<Param, double>> truth, start;
  double noise; // sigma of the Gaussian noise of the target's quantity
};

void load(RunState& rs, const Model& m)
{
  rs.fitkind = kindCode(ModelKind::Cluster);
  rs.nJ = 1;
  rs.nterms = static_cast<float>(m.states.size());
  rs.nmono = m.nmono;
  rs.spin = m.spin;
  for (std::size_t i = 0; i < m.states.size(); ++i) {
    rs.stS[i + 1] = m.states[i][0];
    rs.stdeg[i + 1] = static_cast<std::int16_t>(m.states[i][1]);
    rs.stE[i + 1][1] = m.states[i][2];
  }
  ++rs.modelGeneration;
}

const Ctl Field[ParamCount] = { Ctl::J1value, Ctl::J2value, Ctl::J3value,
                                Ctl::J4value, Ctl::g_value, Ctl::theta,
                                Ctl::alpha,   Ctl::TIP };

void setAll(MemoryControls& ui, const std::vector<std::pair<Param, double>>& v)
{
  char buf[40];
  for (const auto& [q, x] : v) {
    std::snprintf(buf, sizeof buf, "%.17g", x);
    ui.setText(Field[at(q)], buf);
  }
}

} // namespace

int main(int argc, char** argv)
{
  const int sets = argc > 1 ? std::atoi(argv[1]) : 500;
  const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  const bool profile = !(argc > 3 && std::string(argv[3]) == "noprofile");
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);

  // Bleaney-Bowers dimer, H = -2J S1.S2 with E = -J[S(S+1) - 3/2] as in
  // the example model; 2 % S = 1/2 impurity, noise on
  // chi*T (B. Bleaney and K. D. Bowers, Proc. R. Soc. A 214, 451 (1952)).
  const Model dimer{
    "dimer (J1, g, alpha; target XT)",
    { { 0, 1, 1.5f }, { 1, 1, -0.5f } },
    2,
    0.5f,
    Ctl::Option7,
    2,
    300,
    50,
    { { Param::J1, -60 }, { Param::G, 2.05 }, { Param::Alpha, 0.02 } },
    { { Param::J1, -40 }, { Param::G, 2.0 }, { Param::Alpha, 0.0 } },
    0.004
  };
  // Curie-Weiss + TIP: one S = 1/2 state, chi = g^2 0.75/(8(T - theta)) +
  // TIP; noise on chi.
  const Model cw{
    "Curie-Weiss+TIP (g, theta, TIP; target X)",
    { { 0.5f, 1, 0 } },
    1,
    0.5f,
    Ctl::Option5,
    10,
    300,
    40,
    { { Param::G, 2.1 }, { Param::Theta, -5 }, { Param::Tip, 4e-4 } },
    { { Param::G, 2.0 }, { Param::Theta, 0 }, { Param::Tip, 0 } },
    2e-5
  };

  // The same dimer near J = 0, where the data barely tell a small gap from
  // none: J1 and g only.
  const Model weak{ "dimer near J = 0 (J1, g; target XT)",
                    { { 0, 1, 1.5f }, { 1, 1, -0.5f } },
                    2,
                    0.5f,
                    Ctl::Option7,
                    2,
                    300,
                    50,
                    { { Param::J1, -1.0 }, { Param::G, 2.1 } },
                    { { Param::J1, -5.0 }, { Param::G, 2.0 } },
                    0.004 };

  std::printf("sets per model %d, seed %lu\n", sets, seed);
  for (const Model* m : { &dimer, &cw, &weak }) {
    auto rs = std::make_unique<RunState>();
    MemoryControls ui;
    startup(*rs, ui);
    load(*rs, *m);
    ui.select(m->target);
    ui.setText(Ctl::Tmin, "0");
    ui.setText(Ctl::Tmax, "1000");
    ui.setText(Ctl::J1value, "0");
    LsqSetup setup;
    for (const auto& [q, x] : m->truth)
      setup.params.push_back(q);
    // Noise-free curve from the model itself at the truth.
    rs->npts = static_cast<std::int16_t>(m->points);
    for (int i = 1; i <= m->points; ++i)
      rs->tdat[static_cast<std::size_t>(i)] = static_cast<float>(
        m->tFrom + (m->tTo - m->tFrom) * (i - 1) / (m->points - 1));
    std::map<Param, int> inside, inside68, inside95;
    int fitted = 0, failed = 0;
    setup.profile = profile;
    const auto clock = std::chrono::steady_clock::now();
    const Evaluator model(modelSpec(*rs));
    ParamValues truth{};
    for (const auto& [q, x] : m->truth)
      truth[at(q)] = x;
    for (int s = 0; s < sets; ++s) {
      for (int i = 1; i <= m->points; ++i) {
        const auto iu = static_cast<std::size_t>(i);
        const double T = static_cast<double>(rs->tdat[iu]);
        double c = 0;
        model.evaluate(truth, &T, 1, &c, nullptr, nullptr, ThreadBudget());
        const double e = gauss(rng) * m->noise;
        rs->xdat[iu] =
          static_cast<float>(m->target == Ctl::Option7 ? c + e / T : c + e);
      }
      setAll(ui, m->start);
      try {
        const LsqResult r = leastSquares(*rs, ui, setup);
        ++fitted;
        for (const auto& lp : r.params) {
          const double t = truth[at(lp.which)];
          if (std::isfinite(lp.sigma) && std::fabs(lp.value - t) <= lp.sigma)
            ++inside[lp.which];
          if (lp.profile68 && lp.profile68->lo <= t && t <= lp.profile68->hi)
            ++inside68[lp.which];
          if (lp.profile95 && lp.profile95->lo <= t && t <= lp.profile95->hi)
            ++inside95[lp.which];
        }
      } catch (const std::exception& e) {
        if (failed++ == 0)
          std::printf("  first failure: %s\n", e.what());
      }
    }
    const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - clock)
        .count();
    std::printf(
      "%s: %d fitted, %d failed, %.1f s\n", m->name, fitted, failed, seconds);
    for (const auto& [q, x] : m->truth) {
      const double f = fitted ? 100.0 * inside[q] / fitted : 0;
      const double se = fitted ? 100.0 * std::sqrt(0.683 * 0.317 / fitted) : 0;
      std::printf("  %-6s true %-8g within +-1 sigma: %5.1f %% (expected "
                  "68.3 +- %.1f %%)\n",
                  paramName(q),
                  x,
                  f,
                  se);
      if (!profile || !fitted)
        continue;
      const double f68 = 100.0 * inside68[q] / fitted;
      const double f95 = 100.0 * inside95[q] / fitted;
      std::printf("  %-6s profile 68 %%: %5.1f %% (68.3 +- %.1f), 95 %%: %5.1f "
                  "%% (95.0 +- %.1f)\n",
                  "",
                  f68,
                  se,
                  f95,
                  100.0 * std::sqrt(0.95 * 0.05 / fitted));
    }
  }
  return 0;
}
