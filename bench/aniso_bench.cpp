// Speed of anisotropic spin models, printed as figures: the zero-field van
// Vleck chi of the Fe3 triangle (216 states, one complex matrix) at 300
// temperatures, cold (diagonalisation included) and from the cache; and the
// powder M(H) of the tilted Ni4 square, 10 fields x 2 temperatures on the
// default grid, with its agreement with a far finer grid.
//   aniso_bench [REPEATS]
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

// Processor time of this thread: the machine is shared, and its wall time
// swells with the load of others.
double cpu()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  return 0;
}
