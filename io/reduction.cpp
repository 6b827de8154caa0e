/*
 * Turns the rows of a parsed magnetometer export into molar susceptibility points. sampleFacts
 * settles the columns, mass, molar mass, chi_dia and holder term; reduce builds on it by reading
 * the numeric rows, splitting them into sweep runs with sweepRuns, filtering by branch and
 * temperature range, and converting each row to chi and sigma. It then optionally merges close
 * neighbours and thins the points to maxPairs. Counters in Reduction record why rows were dropped,
 * and summaryText reports them in one line.
 */
#include "reduction.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "pascal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kovira {

namespace {

// One readable data row: temperature, field, moment, the absolute moment error (0 without an error
// column) and its file line.
struct Row
{
  double t, h, m, sm;
  int line;
};

// The option wins over the header value. The negated test also rejects NaN. Example: given empty,
// header 12.3, so 12.3 is returned.
double positive(const std::optional<double>& given,
                const std::optional<double>& header,
                const char* what,
                const char* unit)
{
  const std::optional<double>& v = given ? given : header;
  if (!v)
    throw Failure(std::string("no ") + what + " given (" + unit +
                  "), and the file's header has none");
  if (!(*v > 0) || !std::isfinite(*v))
    throw Failure(std::string("the ") + what + " must be positive, not " +
                  sixDigits(*v) + " " + unit);
  return *v;
}

// An empty name means no holder, so its numbers are not checked; chiMol may have either sign as
// long as it is finite.
void checkHolder(const Holder& h)
{
  if (h.name.empty())
    return;
  if (!(h.massMg > 0) || !std::isfinite(h.massMg))
    throw Failure("the holder mass must be positive, not " +
                  sixDigits(h.massMg) + " mg");
  if (!(h.molarMass > 0) || !std::isfinite(h.molarMass))
    throw Failure("the holder's molar mass must be positive, not " +
                  sixDigits(h.molarMass) + " g/mol");
  if (!std::isfinite(h.chiMol))
    throw Failure("the holder's susceptibility is not a number");
}

// Each target temperature (evenly spaced in x) takes the nearest point not
// yet taken; the points kept stay in file order.
std::vector<ReducedPoint> thin(const std::vector<ReducedPoint>& pts,
                               std::size_t keep,
                               bool logSpacing)
{
  // x is ln T under log spacing; reduce has already refused T <= 0 before calling with logSpacing.
  std::vector<double> x(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i)
    x[i] = logSpacing ? std::log(pts[i].t) : pts[i].t;
  std::vector<std::size_t> order(pts.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // A stable sort keeps points with equal x in file order, which decides ties below.
  std::stable_sort(order.begin(),
                   order.end(),
                   [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  std::vector<double> sorted(order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    sorted[i] = x[order[i]];
  std::vector<bool> used(order.size(), false);
  // Needs pts non-empty and keep <= pts.size(); reduce calls thin only when there are more points
  // than keep.
  const double lo = sorted.front(), hi = sorted.back();
  for (std::size_t k = 0; k < keep; ++k) {
    // Example: keep = 3, lo = 2, hi = 10 gives targets 2, 6 and 10.
    const double target = keep == 1 ? lo
                                    : lo + (hi - lo) * static_cast<double>(k) /
                                             static_cast<double>(keep - 1);
    const auto pos = static_cast<std::size_t>(
      std::lower_bound(sorted.begin(), sorted.end(), target) - sorted.begin());
    // Both walks skip taken points, so left - 1 and right are the nearest free points below and at
    // or above the target.
    std::size_t left = pos, right = pos;
    while (left > 0 && used[left - 1])
      --left;
    while (right < sorted.size() && used[right])
      ++right;
    const bool hasLeft = left > 0, hasRight = right < sorted.size();
    std::size_t pick;
    // On an equal distance the lower x wins.
    if (hasLeft && hasRight)
      pick =
        target - sorted[left - 1] <= sorted[right] - target ? left - 1 : right;
    else
      pick = hasLeft ? left - 1 : right; // keep <= size: one side has one
    used[pick] = true;
  }
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i])
      chosen.push_back(order[i]);
  // Sorting the original indices puts the kept points back in file order.
  std::sort(chosen.begin(), chosen.end());
  std::vector<ReducedPoint> out;
  out.reserve(chosen.size());
  for (std::size_t i : chosen)
    out.push_back(pts[i]);
  return out;
}

// A group starts at point i and takes following points while they lie within dT of that first
// point, not of the previous one. Example: dT = 0.5 with T 2.0, 2.3, 2.6 merges 2.0 and 2.3, and
// 2.6 starts a new group.
std::vector<ReducedPoint> merge(const std::vector<ReducedPoint>& pts, double dT)
{
  std::vector<ReducedPoint> out;
  std::size_t i = 0;
  while (i < pts.size()) {
    std::size_t j = i;
    double st = 0, sc = 0, ss = 0, sh = 0;
    while (j < pts.size() && (j == i || std::fabs(pts[j].t - pts[i].t) < dT)) {
      st += pts[j].t;
      sc += pts[j].chi;
      ss += pts[j].sigma * pts[j].sigma;
      sh += pts[j].field;
      ++j;
    }
    const auto k = static_cast<double>(j - i);
    ReducedPoint p;
    p.t = st / k;
    p.chi = sc / k;
    p.sigma = std::sqrt(ss) / k; // standard error of the mean
    p.field = sh / k;
    p.line = pts[i].line;
    out.push_back(p);
    i = j;
  }
  return out;
}

} // namespace

std::string sixDigits(double v)
{
  char buf[32];
  // -0.0 compares equal to 0, so the test replaces it with +0.0.
  std::snprintf(buf, sizeof buf, "%.6g", v == 0 ? 0.0 : v);
  return buf;
}

Holder eicosaneHolder(double massMg)
{
  // Fields in Holder's order: name, chiMol, molarMass, massMg.
  return { "eicosane", -243.06e-6, 282.55, massMg };
}

Holder gelatineHolder(double massMg)
{
  return { "gelatine", -127.85e-6, 267.28, massMg };
}

std::vector<SweepRun> sweepRuns(const std::vector<double>& t,
                                std::vector<int>& runOf)
{
  // Every value starts in run 0, so a list of one value or one without any clear movement is a
  // single run.
  runOf.assign(t.size(), 0);
  std::vector<SweepRun> runs;
  if (t.empty())
    return runs;
  // Example: at 300 K the tolerance is 0.02 + 1.5 = 1.52 K; at 2 K it is 0.03 K.
  auto tol = [](double x) { return 0.02 + 0.005 * std::fabs(x); };
  // start is the current run's first row, ext its extreme so far in its direction, and lo and hi
  // the minimum and maximum indices while the direction is still unknown.
  std::size_t start = 0, ext = 0, lo = 0, hi = 0;
  int dir = 0;
  auto close = [&](std::size_t end) {
    SweepRun r;
    r.direction = dir;
    r.tFirst = t[start];
    r.tLast = t[end - 1];
    r.rows = end - start;
    for (std::size_t k = start; k < end; ++k)
      runOf[k] = static_cast<int>(runs.size());
    runs.push_back(r);
  };
  for (std::size_t i = 1; i < t.size(); ++i) {
    const double x = t[i];
    if (dir == 0) {
      if (x > t[hi])
        hi = i;
      if (x < t[lo])
        lo = i;
      // Once the spread exceeds the tolerance, the direction comes from which extreme came later.
      // Example: 2.0, 2.01, 2.05 gives 0.05 > 0.03, hi = 2 > lo = 0, so the run is rising.
      if (t[hi] - t[lo] > tol(t[lo])) {
        dir = hi > lo ? 1 : -1;
        ext = dir > 0 ? hi : lo;
      }
      continue;
    }
    // Equal values count as further, so a plateau at the extreme moves ext to its last row.
    const bool further = dir > 0 ? x >= t[ext] : x <= t[ext];
    if (further) {
      ext = i;
    } else if (std::fabs(t[ext] - x) > tol(t[ext])) {
      // The sweep turned at ext: the rows after it start the next run.
      close(ext + 1);
      start = ext + 1;
      dir = -dir;
      ext = start;
      // The rows already read past the turn are rescanned to find the new run's extreme in the
      // reversed direction.
      for (std::size_t k = start; k <= i; ++k)
        if (dir > 0 ? t[k] >= t[ext] : t[k] <= t[ext])
          ext = k;
    }
  }
  // A run whose direction was never decided keeps direction 0.
  close(t.size());
  return runs;
}

Reduction sampleFacts(const RawTable& table, const ReductionOptions& o)
{
  Reduction r;
  r.columns = chooseColumns(table, o.columns);
  const bool moment = o.quantity == ReductionOptions::Quantity::Moment;
  if (moment) {
    r.massMg = positive(o.massMg, table.headerMassMg, "sample mass", "mg");
    r.molarMass =
      positive(o.molarMass, table.headerMolarMass, "molar mass", "g/mol");
    // In moment mode the mass and molar mass are both required; the holder's numbers are checked
    // only if one is named.
    checkHolder(o.holder);
  } else {
    if (!o.holder.name.empty())
      throw Failure("a holder correction needs the sample's moment; a chi or "
                    "chi*T table is molar already");
    // A molar table takes a molar mass only if one is given; then it must still be positive.
    if (o.molarMass || table.headerMolarMass)
      r.molarMass =
        positive(o.molarMass, table.headerMolarMass, "molar mass", "g/mol");
    else if (o.dia.kind == Diamagnetism::Rough)
      throw Failure("the rough chi_dia needs the molar mass (g/mol)");
  }
  switch (o.dia.kind) {
    case Diamagnetism::None:
      r.diaSource = "none";
      break;
    case Diamagnetism::Value:
      // Zero is accepted; positive, infinite and NaN values are refused.
      if (!std::isfinite(o.dia.value) || o.dia.value > 0)
        throw Failure("the diamagnetic susceptibility must be negative (or "
                      "0), not " +
                      sixDigits(o.dia.value) + " emu/mol");
      r.chiDia = o.dia.value;
      r.diaSource = "given";
      break;
    case Diamagnetism::Formula:
      r.chiDia = pascalChi(o.dia.formula);
      r.diaSource = "Pascal's constants of " + o.dia.formula;
      break;
    case Diamagnetism::Rough:
      // r.molarMass is set here: moment mode always sets it, and a molar table without one has
      // already thrown for Rough.
      r.chiDia = roughDiamagnetism(r.molarMass);
      r.diaSource = "rough estimate -0.5*M*1e-6";
      break;
  }
  if (moment) {
    // Moles of sample. Example: 10 mg at 500 g/mol gives 2e-5 mol.
    const double n = r.massMg * 1e-3 / r.molarMass;
    const double nHolder =
      o.holder.name.empty() ? 0.0 : o.holder.massMg * 1e-3 / o.holder.molarMass;
    // 0 without a holder, since nHolder is then 0.
    r.holderPerMol = o.holder.chiMol * nHolder / n;
  }
  return r;
}

Reduction reduce(const RawTable& table, const ReductionOptions& o)
{
  Reduction r = sampleFacts(table, o);
  const bool moment = o.quantity == ReductionOptions::Quantity::Moment;
  // Only moment mode without a field column uses fieldOe; a molar table never needs one.
  r.fieldGiven = moment && r.columns.field < 0;
  if (r.fieldGiven) {
    if (!o.fieldOe)
      throw Failure("no field column: give the field in Oe");
    if (*o.fieldOe == 0 || !std::isfinite(*o.fieldOe))
      throw Failure("the field is zero: chi = m/H needs a field");
  }
  if (o.tmin && o.tmax && *o.tmin > *o.tmax)
    throw Failure("tmin " + sixDigits(*o.tmin) + " K is above tmax " +
                  sixDigits(*o.tmax) + " K");
  if (!(o.mergeK >= 0) || !std::isfinite(o.mergeK))
    throw Failure("merge must be 0 or more kelvin, not " + sixDigits(o.mergeK));
  if (o.maxPairs < 1 || o.maxPairs > 200)
    throw Failure("max must be 1 to 200 pairs (a data file holds at most "
                  "200), not " +
                  std::to_string(o.maxPairs));

  auto cell = [](const std::vector<std::string>& row,
                 int col) -> std::optional<double> {
    // A missing column index or a row shorter than the column gives no value.
    if (col < 0 || static_cast<std::size_t>(col) >= row.size())
      return std::nullopt;
    return parseDouble(row[static_cast<std::size_t>(col)]);
  };
  std::vector<Row> rows;
  r.rows = table.rows.size();
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const auto& cells = table.rows[i];
    // The moment is read first, so a row lacking it counts only in skippedMoment even if other
    // cells are also unreadable.
    const auto m = cell(cells, r.columns.moment);
    if (!m) {
      ++r.skippedMoment;
      continue;
    }
    const auto t = cell(cells, r.columns.temperature);
    auto h = r.fieldGiven ? o.fieldOe : cell(cells, r.columns.field);
    // A molar table needs no field: one it has is only reported.
    if (!moment && !h)
      h = 0.0;
    if (!t || !h) {
      ++r.skippedOther;
      continue;
    }
    const auto sm = cell(cells, r.columns.error);
    // rowLine runs parallel to table.rows, so index i gives this row's file line.
    rows.push_back({ *t, *h, *m, sm ? std::fabs(*sm) : 0.0, table.rowLine[i] });
  }
  if (rows.empty())
    throw Failure("no rows left: all " + std::to_string(r.rows) +
                  " data rows lack a number in the moment, temperature or "
                  "field column");

  std::vector<double> temps;
  temps.reserve(rows.size());
  for (const Row& row : rows)
    temps.push_back(row.t);
  std::vector<int> runOf;
  // Runs are found over all readable rows before the branch and range filters, so run numbers do
  // not depend on tmin or tmax.
  r.runs = sweepRuns(temps, runOf);
  if (o.branch.kind == Branch::Run &&
      (o.branch.run < 1 ||
       static_cast<std::size_t>(o.branch.run) > r.runs.size()))
    throw Failure("branch " + std::to_string(o.branch.run) + ": the file has " +
                  std::to_string(r.runs.size()) +
                  (r.runs.size() == 1 ? " run" : " runs"));

  // A molar table sets n to 1; only the moment branch below uses it.
  const double n = moment ? r.massMg * 1e-3 / r.molarMass : 1.0;
  const double nHolder =
    o.holder.name.empty() ? 0.0 : o.holder.massMg * 1e-3 / o.holder.molarMass;
  std::vector<ReducedPoint> pts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const SweepRun& run = r.runs[static_cast<std::size_t>(runOf[i])];
    const bool onBranch =
      o.branch.kind == Branch::All ||
      (o.branch.kind == Branch::Rising && run.direction > 0) ||
      (o.branch.kind == Branch::Falling && run.direction < 0) ||
      (o.branch.kind == Branch::Run && runOf[i] == o.branch.run - 1);
    if (!onBranch) {
      ++r.otherBranch;
      continue;
    }
    // Both bounds are inclusive: a row exactly at tmin or tmax is kept.
    if ((o.tmin && row.t < *o.tmin) || (o.tmax && row.t > *o.tmax)) {
      ++r.outsideRange;
      continue;
    }
    ReducedPoint p;
    p.t = row.t;
    p.field = row.h;
    p.line = row.line;
    if (o.quantity == ReductionOptions::Quantity::Chi) {
      p.chi = row.m - r.chiDia;
      p.sigma = row.sm;
    } else if (o.quantity == ReductionOptions::Quantity::ChiT) {
      if (row.t == 0)
        throw Failure("line " + std::to_string(row.line) +
                      ": the temperature is 0 K; chi = chiT/T needs one");
      // Example: chiT 3.0 at 300 K gives 0.01, minus chi_dia.
      p.chi = row.m / row.t - r.chiDia;
      p.sigma = row.sm / std::fabs(row.t);
    } else {
      if (row.h == 0)
        throw Failure("line " + std::to_string(row.line) +
                      ": the field is 0 Oe; chi = m/H needs a field");
      const double mHolder = o.holder.chiMol * nHolder * row.h;
      // Example: m = 1e-3 emu, H = 1000 Oe, n = 2e-5 mol, no holder and chi_dia = -2e-4 give 0.05
      // + 0.0002 = 0.0502 emu/mol.
      p.chi = (row.m - mHolder) / (row.h * n) - r.chiDia;
      // The corrections are exact numbers: only the moment's error carries.
      p.sigma = row.sm / (std::fabs(row.h) * n);
    }
    // A data file holds singles: what it cannot hold is refused here.
    if (!(std::fabs(p.chi) < 1e38) || !(std::fabs(p.sigma) < 1e38) ||
        !(std::fabs(p.t) < 1e38))
      throw Failure("line " + std::to_string(row.line) +
                    ": T or chi is beyond the range of a data file");
    pts.push_back(p);
  }
  if (pts.empty())
    throw Failure("no rows left after the filters (" +
                  std::to_string(rows.size()) + " readable, " +
                  std::to_string(r.otherBranch) + " on another branch, " +
                  std::to_string(r.outsideRange) + " outside the range)");
  // Merging comes before thinning, so maxPairs counts merged points.
  if (o.mergeK > 0) {
    const std::size_t before = pts.size();
    pts = merge(pts, o.mergeK);
    r.mergedAway = before - pts.size();
  }
  const auto keep = static_cast<std::size_t>(o.maxPairs);
  if (pts.size() > keep) {
    // Temperatures are checked for log spacing only when thinning will actually take place.
    if (o.logSpacing)
      for (const ReducedPoint& p : pts)
        if (!(p.t > 0))
          throw Failure("log T spacing needs temperatures above 0 K, not " +
                        sixDigits(p.t) + " K (line " + std::to_string(p.line) +
                        ")");
    // thin marks one unused point per target, so exactly keep points remain.
    r.thinnedAway = pts.size() - keep;
    pts = thin(pts, keep, o.logSpacing);
  }
  // pts is non-empty here, because merge and thin each leave at least one point.
  r.fieldMin = r.fieldMax = pts.front().field;
  for (const ReducedPoint& p : pts) {
    r.fieldMin = std::min(r.fieldMin, p.field);
    r.fieldMax = std::max(r.fieldMax, p.field);
  }
  r.points = std::move(pts);
  return r;
}

std::string summaryText(const Reduction& r)
{
  std::string s = std::to_string(r.rows) + " rows";
  auto part = [&](std::size_t n, const char* what) {
    // Zero counters are left out of the line.
    if (n)
      s += ", " + std::to_string(n) + " " + what;
  };
  part(r.skippedMoment, "without a moment");
  part(r.skippedOther, "without a temperature or field");
  part(r.otherBranch, "on another branch");
  part(r.outsideRange, "outside the range");
  part(r.mergedAway, "merged");
  part(r.thinnedAway, "thinned out");
  s += "; " + std::to_string(r.points.size()) + " pairs kept. Runs:";
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    const SweepRun& run = r.runs[i];
    // Runs are numbered from 1, as Branch::Run expects. Example: "120 rows, 3 without a moment;
    // 117 pairs kept. Runs: 1 rising 2-300 K".
    s += " " + std::to_string(i + 1) + " " +
         (run.direction > 0   ? "rising"
          : run.direction < 0 ? "falling"
                              : "steady") +
         " " + sixDigits(run.tFirst) + "-" + sixDigits(run.tLast) + " K";
    if (i + 1 < r.runs.size())
      s += ",";
  }
  return s;
}

} // namespace kovira
