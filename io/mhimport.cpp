#include "mhimport.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "mhfile.h"

#include <algorithm>
#include <cmath>

namespace kovira {

MhReduction reduceMh(const RawTable& table, const ReductionOptions& o)
{
  // Only a moment table can be reduced here, so a chi or chi*T quantity is refused before any row
  // is read.
  if (o.quantity != ReductionOptions::Quantity::Moment)
    throw Failure("kind=mh reads the sample's moment, not a chi or chi*T "
                  "table");
  // Every temperature-sweep option must be in its unset state, so a setting that would have no
  // effect on an M(H) import is reported instead of being dropped.
  if (o.fieldOe || o.branch.kind != Branch::All || o.mergeK != 0 ||
      o.maxPairs != 200 || o.logSpacing)
    throw Failure("field, branch, merge, max and spacing are for temperature "
                  "sweeps; kind=mh keeps every row (tmin and tmax choose "
                  "isotherms)");
  // Both bounds are optional. An inverted pair is refused here because it would put every row
  // outside the range and end in the less telling "no rows left".
  if (o.tmin && o.tmax && *o.tmin > *o.tmax)
    throw Failure("tmin " + sixDigits(*o.tmin) + " K is above tmax " +
                  sixDigits(*o.tmax) + " K");
  MhReduction r;
  r.facts = sampleFacts(table, o);
  const ColumnChoice& c = r.facts.columns;
  // chooseColumns may give -1 for the field (field=none, or no known alias), but here the field is
  // required because every point carries its own H.
  if (c.field < 0)
    throw Failure("kind=mh needs the field of every row, and no field column "
                  "was found among the columns (" +
                  columnList(table) + ")");

  // Gives no value for a column index of -1, for one past the end of a short row, or for a cell
  // parseDouble cannot read. A table without an error column therefore simply gives sigma 0.
  auto cell = [](const std::vector<std::string>& row,
                 int col) -> std::optional<double> {
    if (col < 0 || static_cast<std::size_t>(col) >= row.size())
      return std::nullopt;
    return parseDouble(row[static_cast<std::size_t>(col)]);
  };
  // Moles of sample from the mass in mg: 4.5 mg of a 450 g/mol compound gives 4.5e-3 / 450 = 1e-5
  // mol.
  const double n = r.facts.massMg * 1e-3 / r.facts.molarMass;
  // Emu/mol per oersted taken from m/n: the holder's and the compound's own
  // diamagnetism.
  const double perOe = r.facts.holderPerMol + r.facts.chiDia;
  // Every data row is counted here, whatever happens to it below, so rows = points + skippedMoment
  // + skippedOther + outsideRange when the function returns.
  r.rows = table.rows.size();
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const auto& cells = table.rows[i];
    const auto m = cell(cells, c.moment);
    if (!m) {
      ++r.skippedMoment;
      continue;
    }
    const auto t = cell(cells, c.temperature);
    const auto h = cell(cells, c.field);
    if (!t || !h) {
      ++r.skippedOther;
      continue;
    }
    // The range test comes before the check on T > 0. With tmin = 2, a row at 0 K is counted as
    // outside the range rather than stopping the import.
    if ((o.tmin && *t < *o.tmin) || (o.tmax && *t > *o.tmax)) {
      ++r.outsideRange;
      continue;
    }
    const int line = table.rowLine[i];
    if (!(*t > 0))
      throw Failure("line " + std::to_string(line) + ": the temperature " +
                    sixDigits(*t) + " K is not above 0 K");
    // Traced: m = 0.01 emu and n = 1e-5 mol give 1000 emu/mol. With perOe = -2e-4 emu/mol per Oe
    // at H = 10000 Oe, the subtraction adds 2, giving 1002 emu/mol before the division by NAMuB.
    // The error is only scaled, as an absolute value.
    const auto sm = cell(cells, c.error);
    MhPoint p;
    p.h = *h;
    p.t = *t;
    p.m = (*m / n - perOe * *h) / NAMuB;
    p.sigma = (sm ? std::fabs(*sm) : 0.0) / (n * NAMuB);
    p.line = line;
    // A mass or molar mass near zero can drive M or sigma to infinity or NaN, and such a row stops
    // the import with its line.
    if (!std::isfinite(p.m) || !std::isfinite(p.sigma))
      throw Failure("line " + std::to_string(line) +
                    ": M is beyond the range of a number");
    r.points.push_back(p);
    // Checked after the push, so exactly MaxMhRows points are accepted and the next one throws.
    if (r.points.size() > MaxMhRows)
      throw Failure("more than " + std::to_string(MaxMhRows) + " rows (line " +
                    std::to_string(line) + "); an M(H) file holds at most " +
                    std::to_string(MaxMhRows) +
                    ": choose isotherms with "
                    "tmin and tmax");
  }
  if (r.points.empty())
    throw Failure("no rows left (" + std::to_string(r.rows) + " data rows, " +
                  std::to_string(r.skippedMoment) + " without a moment, " +
                  std::to_string(r.skippedOther) +
                  " without a temperature or field, " +
                  std::to_string(r.outsideRange) + " outside the range)");
  // Only the temperatures are copied into the MhData handed to isotherms, and only the number of
  // groups it returns is kept.
  MhData grouped;
  for (const MhPoint& p : r.points)
    grouped.t.push_back(p.t);
  r.isotherms = isotherms(grouped).size();
  return r;
}

std::string mhImportComment(const MhReduction& r,
                            const RawTable& table,
                            const ReductionOptions& o,
                            const std::string& sourceName)
{
  // Splits at either kind of slash, so the file name is stripped of its directories for both path
  // styles.
  const auto slash = sourceName.find_last_of("/\\");
  const std::string source =
    slash == std::string::npos ? sourceName : sourceName.substr(slash + 1);
  // The sample name falls back from the option to the header's NAME or SAMPLE_MATERIAL value, and
  // then to the bare file name.
  const std::string sample = !o.sample.empty()           ? o.sample
                             : !table.headerName.empty() ? table.headerName
                                                         : source;
  const Reduction& f = r.facts;
  std::string s = sample + " from " + source + ": M(H), " +
                  sixDigits(f.massMg) + " mg, M " + sixDigits(f.molarMass) +
                  " g/mol, M = m/n / 5584.94 emu/mol per muB (CODATA 2018)";
  s += "; chi_dia " + sixDigits(f.chiDia) + " emu/mol (" + f.diaSource + ")";
  if (!o.holder.name.empty())
    s += "; holder " + o.holder.name + " " + sixDigits(o.holder.massMg) +
         " mg = " + sixDigits(f.holderPerMol) + " emu/mol";
  else
    s += "; no holder correction";
  s += "; " + std::to_string(r.isotherms) +
       (r.isotherms == 1 ? " isotherm" : " isotherms");
  // Control characters, including a CR or LF carried in from a header value, become blanks so the
  // text stays the single comment line of the M(H) file.
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 0x20u || ch == '\x7F')
      ch = ' ';
  return s;
}

std::string mhSummaryText(const MhReduction& r)
{
  std::string s = std::to_string(r.rows) + " rows";
  // Zero counts are left out, so 300 rows with 4 lacking a moment read "300 rows, 4 without a
  // moment; ...".
  auto part = [&](std::size_t k, const char* what) {
    if (k)
      s += ", " + std::to_string(k) + " " + what;
  };
  part(r.skippedMoment, "without a moment");
  part(r.skippedOther, "without a temperature or field");
  part(r.outsideRange, "outside the range");
  // Starts from 0, so a table without an error column reports a largest sigma of 0.
  double largest = 0;
  for (const MhPoint& p : r.points)
    largest = std::max(largest, p.sigma);
  s += "; " + std::to_string(r.points.size()) + " rows kept in " +
       std::to_string(r.isotherms) +
       (r.isotherms == 1 ? " isotherm" : " isotherms") +
       "; largest sigma of M " + sixDigits(largest) + " muB";
  return s;
}

} // namespace kovira
