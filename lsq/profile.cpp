#include "profile.h"

#include "base/failure.h"
#include "distributions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace kovira {

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// One point of a profile: the held value, its SSR and every parameter's
// value there (the next refit starts from them).
struct Point
{
  double v = 0;
  double ssr = 0;
  ParamValues values{};
};

class Profiler
{
public:
  Profiler(const LsqProblem& problem,
           const LsqOptions& options,
           const LsqResult& fit,
           const std::atomic<bool>& stop,
           std::atomic<long>& evaluations)
    : m_problem(problem)
    , m_options(options)
    , m_fit(fit)
    , m_stop(stop)
    , m_evaluations(evaluations)
  {
    m_best = problem.values;
    for (const LsqParam& lp : fit.params)
      m_best[at(lp.which)] = lp.value;
  }

  // The least SSR with parameter j of the fit held at v, the others
  // refitted from `from`.
  Point refit(std::size_t j,
              double v,
              const ParamValues& from,
              const ThreadBudget& budget) const
  {
    const Param q = m_fit.params[j].which;
    LsqProblem pr = m_problem;
    pr.values = from;
    pr.values[at(q)] = v;
    pr.vary.clear();
    for (const LsqParam& lp : m_fit.params)
      if (lp.which != q)
        pr.vary.push_back(lp.which);
    if (pr.vary.empty()) {
      // Nothing else to refit: the SSR at v, from a run whose only
      // parameter is held there by its bounds.
      pr.vary.push_back(q);
      pr.bounds[at(q)] = { BoundSpec::Mode::Range, v, v };
    }
    LsqOptions o;
    o.starts = 1;
    o.relative = m_options.relative;
    o.budget = budget;
    const LsqResult r =
      leastSquares(pr, o, {}, [this] { return m_stop.load(); });
    m_evaluations += r.evaluations;
    if (r.interrupted)
      throw Interrupted();
    Point pt;
    pt.v = v;
    pt.ssr = r.ssr;
    pt.values = pr.values;
    for (const LsqParam& lp : r.params)
      pt.values[at(lp.which)] = lp.value;
    return pt;
  }

  // One side (dir +1 or -1) of parameter j: the points computed, by
  // distance from the best value, and the crossing of each limit (infinite
  // where open).
  void side(std::size_t j,
            int dir,
            const std::array<double, 2>& limits,
            const ThreadBudget& budget,
            std::vector<Point>& curve,
            std::array<double, 2>& crossing) const
  {
    const LsqParam& lp = m_fit.params[j];
    const double x0 = lp.value;
    const double bound = dir > 0 ? lp.hi : lp.lo;
    const double scale = std::fabs(x0) + paramScale(lp.which);
    const double far = 1e6 * scale;
    const double drop = limits[1] - m_fit.ssr; // the 95 % rise
    double d =
      std::isfinite(lp.sigma) && lp.sigma > 0 ? lp.sigma : 1e-3 * scale;
    std::vector<Point> pts;
    Point start;
    start.v = x0;
    start.ssr = m_fit.ssr;
    start.values = m_best;
    pts.push_back(start);
    for (int step = 0; step < 60; ++step) {
      double v = x0 + dir * d;
      const bool atBound = dir > 0 ? v >= bound : v <= bound;
      if (atBound)
        v = bound;
      if (v == pts.back().v)
        break; // the best value is on its bound: open here
      try {
        pts.push_back(refit(j, v, pts.back().values, budget));
      } catch (const Interrupted&) {
        throw;
      } catch (const Failure&) {
        break; // the model ends here: the side stays open
      }
      const double rise = pts.back().ssr - m_fit.ssr;
      if (rise > drop || atBound || d > far)
        break;
      // The profile is near a parabola: aim a little past the 95 % limit,
      // growing the step at most fourfold.
      const double aim = rise > 0 ? d * std::sqrt(1.2 * drop / rise) : 4 * d;
      d = std::clamp(aim, 1.3 * d, 4 * d);
    }
    for (std::size_t k = 0; k < 2; ++k) {
      crossing[k] = dir > 0 ? Inf : -Inf;
      for (std::size_t i = 1; i < pts.size(); ++i)
        if (pts[i].ssr > limits[k]) {
          crossing[k] = pin(j, pts[i - 1], pts[i], limits[k], budget, curve);
          break;
        }
    }
    curve.insert(curve.end(), pts.begin() + 1, pts.end());
  }

private:
  // The v between a (below the limit) and b (above) where the profile
  // meets it, by regula falsi with the Illinois halving.
  double pin(std::size_t j,
             Point a,
             Point b,
             double limit,
             const ThreadBudget& budget,
             std::vector<Point>& curve) const
  {
    const double rise = limit - m_fit.ssr;
    double fa = a.ssr - limit, fb = b.ssr - limit;
    int side = 0;
    for (int it = 0; it < 40; ++it) {
      const double v =
        fb != fa ? b.v - fb * (b.v - a.v) / (fb - fa) : 0.5 * (a.v + b.v);
      const double tol = 1e-9 * (std::fabs(a.v) + std::fabs(b.v)) + 1e-300;
      if (std::fabs(b.v - a.v) <= tol)
        break;
      Point c;
      try {
        c = refit(j, v, a.values, budget);
      } catch (const Interrupted&) {
        throw;
      } catch (const Failure&) {
        return v; // the best estimate where the model gives out
      }
      curve.push_back(c);
      const double fc = c.ssr - limit;
      if (std::fabs(fc) <= 1e-5 * rise)
        return v;
      if (fc < 0) {
        a = c;
        fa = fc;
        if (side == -1)
          fb /= 2;
        side = -1;
      } else {
        b = c;
        fb = fc;
        if (side == 1)
          fa /= 2;
        side = 1;
      }
    }
    return fb != fa ? b.v - fb * (b.v - a.v) / (fb - fa) : 0.5 * (a.v + b.v);
  }

  const LsqProblem& m_problem;
  const LsqOptions& m_options;
  const LsqResult& m_fit;
  const std::atomic<bool>& m_stop;
  std::atomic<long>& m_evaluations;
  ParamValues m_best{};
};

} // namespace

double profileLimit(double ssrMin, int n, int p, double level)
{
  const int dof = n - p;
  if (dof <= 0)
    return std::numeric_limits<double>::quiet_NaN();
  return ssrMin * (1 + fQuantile1(level, dof) / dof);
}

void profileIntervals(const LsqProblem& problem,
                      const LsqOptions& options,
                      LsqResult& fit,
                      const LsqProgress& progress,
                      const LsqInterrupt& interrupt)
{
  if (fit.params.empty())
    throw Failure("profile: no parameter to vary");
  const int p = static_cast<int>(fit.params.size());
  if (fit.n - p <= 0)
    throw Failure("profile: as many parameters as points, no degrees of "
                  "freedom");
  const std::array<double, 2> limits = {
    profileLimit(fit.ssr, fit.n, p, 0.6827),
    profileLimit(fit.ssr, fit.n, p, 0.95)
  };
  std::atomic<bool> stop{ false };
  std::atomic<long> evaluations{ 0 };
  const Profiler profiler(problem, options, fit, stop, evaluations);

  // Each side of each parameter is one task.
  const std::size_t tasks = 2 * fit.params.size();
  std::vector<std::vector<Point>> curves(tasks);
  std::vector<std::array<double, 2>> crossings(tasks);
  std::atomic<int> done{ 0 };
  if (interrupt && interrupt())
    stop = true;
  parallelForPolled(
    tasks,
    options.budget,
    [&](std::size_t b, std::size_t e, const ThreadBudget& share) {
      for (std::size_t t = b; t < e && !stop; ++t) {
        profiler.side(
          t / 2, t % 2 ? 1 : -1, limits, share, curves[t], crossings[t]);
        ++done;
      }
    },
    [&] {
      if (!stop && interrupt && interrupt())
        stop = true;
      if (progress)
        progress(done, static_cast<int>(tasks), evaluations);
    },
    30);
  if (stop)
    throw Interrupted();

  for (std::size_t j = 0; j < fit.params.size(); ++j) {
    LsqParam& lp = fit.params[j];
    lp.profile68 = LsqInterval{ crossings[2 * j][0], crossings[2 * j + 1][0] };
    lp.profile95 = LsqInterval{ crossings[2 * j][1], crossings[2 * j + 1][1] };
    std::vector<Point> all = curves[2 * j];
    all.insert(all.end(), curves[2 * j + 1].begin(), curves[2 * j + 1].end());
    Point best;
    best.v = lp.value;
    best.ssr = fit.ssr;
    all.push_back(best);
    std::sort(all.begin(), all.end(), [](const Point& a, const Point& b) {
      return a.v < b.v;
    });
    lp.profileCurve.clear();
    for (const Point& pt : all)
      lp.profileCurve.push_back({ pt.v, pt.ssr });
  }
  fit.profileLimit68 = limits[0];
  fit.profileLimit95 = limits[1];
  fit.evaluations += evaluations;
}

} // namespace kovira
