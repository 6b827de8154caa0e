#pragma once
#include "base/physconst.h"
#include "rawtable.h"
#include "reduction.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kovira {

// One row of a field sweep: H in Oe, M and its standard error in mu_B per
// formula unit, T in K.
struct MhPoint
{
  double h = 0, m = 0, sigma = 0, t = 0;
  int line = 0; // file line
};

struct MhReduction
{
  Reduction facts; // columns, mass, molar mass, chi_dia, holder per mole
  std::vector<MhPoint> points;
  std::size_t rows = 0;          // data rows in the file
  std::size_t skippedMoment = 0; // empty or non-numeric moment
  std::size_t skippedOther = 0;  // unreadable temperature or field
  std::size_t outsideRange = 0;  // outside tmin..tmax
  std::size_t isotherms = 0;
};

// Field sweeps from a magnetometer export, for every readable row in
// tmin..tmax: M = ((m - m_holder) / n - chi_dia H) / NAMuB and
// sigma_M = sigma_m / (n NAMuB), with n = mass / molar mass and m_holder as
// in reduce (the corrections are exact: only the moment's error carries).
// Throws Failure naming the cause: what sampleFacts refuses, no field
// column, a molar table, an option of temperature sweeps (field, branch,
// merge, max, spacing), a temperature not above 0 K (with its line), no rows
// left, or more rows than an M(H) file holds.
MhReduction reduceMh(const RawTable& table, const ReductionOptions& options);

// Line 1 of the M(H) file: sample, source, mass, molar mass, the constant,
// the corrections and the isotherms. One line.
std::string mhImportComment(const MhReduction& r,
                            const RawTable& table,
                            const ReductionOptions& options,
                            const std::string& sourceName);

// What happened to the rows, in one line.
std::string mhSummaryText(const MhReduction& r);

} // namespace kovira
