// Speed of anisotropic spin models, printed as figures: the zero-field van
// Vleck chi of the Fe3 triangle (216 states, one complex matrix) at 300
// temperatures, cold (diagonalisation included) and from the cache; and the
// powder M(H) of the tilted Ni4 square, 10 fields x 2 temperatures on the
// default grid, with its agreement with a far finer grid; and a joint
// least-squares fit of g, D, E of one Ni(II) ion to chi T (30 points) and
// M(H) (2 isotherms of 14 fields) made from g 2.15, D 6 K, E 0.5 K, started
// from g 2, D 1 K, E 0.1 K.
//   aniso_bench [REPEATS]
#include "lsq/leastsquares.h"
#include "model/evaluator.h"
#include "model/spinmodel.h"
#include "spin/aniso.h"
#include "spin/spinfile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

using namespace kovira;

namespace {

double now()
{
  return std::chrono::duration<double>(
           std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

Evaluator load(const char* file)
{
  std::ifstream in(std::string(KOVIRA_SOURCE_DIR) + "/examples/models/" + file);
  ModelSpec s;
  s.fitkind = kindCode(ModelKind::Spin);
  s.spinModel = std::make_shared<const SpinModel>(readSpinFile(in));
  s.nJ = s.spinModel->file().nJ;
  return Evaluator(std::move(s));
}

// Processor time of this thread (or of the whole process, for work spread
// over threads): the machine is shared, and its wall time swells with the
// load of others.
double cpu(clockid_t which = CLOCK_THREAD_CPUTIME_ID)
{
  timespec t{};
  clock_gettime(which, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The joint fit: data from the model at the true values, then one start
// from the usual guess on the machine's threads.
void jointFit(int reps)
{
  auto ni = std::make_shared<const Evaluator>(load("ni-single-ion.spin"));
  ParamValues truth{};
  truth[ParamCount + 0] = 2.15; // gNi
  truth[ParamCount + 1] = 6;    // DNi
  truth[ParamCount + 2] = 0.5;  // ENi
  LsqProblem pr;
  pr.model = ni;
  pr.target = Measure::ChiT;
  for (int i = 0; i < 30; ++i)
    pr.T.push_back(2 * std::pow(150.0, i / 29.0));
  pr.xo.resize(pr.T.size());
  ni->evaluate(truth,
               pr.T.data(),
               pr.T.size(),
               pr.xo.data(),
               nullptr,
               nullptr,
               ThreadBudget(1));
  for (double x : pr.xo)
    pr.r.push_back(1 / x);
  pr.tmin = pr.T.front();
  pr.tmax = pr.T.back();
  for (double t : { 2.0, 5.0 })
    for (int k = 1; k <= 14; ++k) {
      pr.mhH.push_back(5000.0 * k);
      pr.mhT.push_back(t);
    }
  pr.mhM.resize(pr.mhH.size());
  ni->magnetisation(truth,
                    pr.mhH.data(),
                    pr.mhT.data(),
                    pr.mhH.size(),
                    pr.mhM.data(),
                    ThreadBudget(1));
  pr.values[ParamCount + 0] = 2;
  pr.values[ParamCount + 1] = 1;
  pr.values[ParamCount + 2] = 0.1;
  pr.vary = { namedParam(0), namedParam(1), namedParam(2) };
  LsqOptions o;
  o.budget = ThreadBudget::machine(0);
  std::vector<double> times, cpus;
  LsqResult r;
  for (int k = 0; k < reps; ++k) {
    const double t0 = now(), c0 = cpu(CLOCK_PROCESS_CPUTIME_ID);
    r = leastSquares(pr, o);
    times.push_back(now() - t0);
    cpus.push_back(cpu(CLOCK_PROCESS_CPUTIME_ID) - c0);
  }
  std::printf("joint chiT + M(H) fit of g, D, E of one Ni(II), 30 + 28 "
              "points, one start, %zu threads: %.0f ms wall, %.0f ms cpu, %ld "
              "evaluations; g %.6f, D %.5f K, E %.5f K (true 2.15, 6, 0.5), "
              "SSR %.2e\n",
              o.budget.threads(),
              1e3 * median(times),
              1e3 * median(cpus),
              r.evaluations,
              r.params[0].value,
              r.params[1].value,
              r.params[2].value,
              r.ssr);
}

} // namespace

int main(int argc, char** argv)
{
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  ParamValues p{};
  p[at(Param::J1)] = -10;
  p[at(Param::G)] = 2;
  p[ParamCount + 0] = 2.0; // gFe
  p[ParamCount + 1] = 0.8; // DFe
  std::vector<double> T(300), chi(300);
  for (std::size_t i = 0; i < T.size(); ++i)
    T[i] = 2 + static_cast<double>(i);
  std::vector<double> cold, coldCpu, warm;
  for (int r = 0; r < reps; ++r) {
    const Evaluator fe3 = load("fe3-triangle.spin");
    double t0 = now();
    const double c0 = cpu();
    fe3.evaluate(
      p, T.data(), T.size(), chi.data(), nullptr, nullptr, ThreadBudget(1));
    cold.push_back(now() - t0);
    coldCpu.push_back(cpu() - c0);
    t0 = now();
    fe3.evaluate(
      p, T.data(), T.size(), chi.data(), nullptr, nullptr, ThreadBudget(1));
    warm.push_back(now() - t0);
  }
  std::printf("fe3 van Vleck chi, 300 T, 216 states: %.1f ms wall, %.1f ms "
              "cpu (cached levels %.3f ms); chiT(300 K) = %.6f\n",
              1e3 * median(cold),
              1e3 * median(coldCpu),
              1e3 * median(warm),
              chi[298] * T[298]);

  const Evaluator ni4 = load("ni4-tilted.spin");
  ParamValues q{};
  q[at(Param::J1)] = 1.5;
  q[at(Param::G)] = 2;
  std::vector<double> H, Tm;
  for (int f = 1; f <= 10; ++f)
    for (double t : { 2.0, 5.0 }) {
      H.push_back(7000.0 * f);
      Tm.push_back(t);
    }
  std::vector<double> M(H.size()), fine(H.size()), times, cpus;
  for (int r = 0; r < reps; ++r) {
    const double t0 = now(), c0 = cpu();
    ni4.magnetisation(
      q, H.data(), Tm.data(), H.size(), M.data(), ThreadBudget(1));
    times.push_back(now() - t0);
    cpus.push_back(cpu() - c0);
  }
  ni4.magnetisation(q,
                    H.data(),
                    Tm.data(),
                    H.size(),
                    fine.data(),
                    ThreadBudget::machine(0),
                    48);
  double worst = 0;
  for (std::size_t i = 0; i < M.size(); ++i)
    worst = std::max(worst, std::fabs(M[i] / fine[i] - 1));
  std::printf(
    "ni4 powder M(H), 10 fields x 2 T, grid order %d, one thread: "
    "%.1f ms wall, %.1f ms cpu; largest deviation from order 48: %.1e; "
    "M(7 T, 2 K) = %.8f\n",
    DefaultGridOrder,
    1e3 * median(times),
    1e3 * median(cpus),
    worst,
    M[18]);
  jointFit(reps);
  return 0;
}
