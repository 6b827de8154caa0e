#pragma once
#include "mhimport.h"
#include "rawtable.h"
#include "reduction.h"

#include <string>

namespace kovira {

// Line 1 of the data file written from a reduction: the sample (the given
// name, else the header's, else the source's file name), the source file,
// mass, molar mass, field, and every correction with its value and the
// total added to chi. One line: control characters become blanks.
std::string importComment(const Reduction& r,
                          const RawTable& table,
                          const ReductionOptions& options,
                          const std::string& sourceName);

// The whole data file: the comment, the heading "T (K),chi (emu/mol)", then
// one pair a line as T (7 significant digits),chi (6 significant digits),
// every line ending in CR LF.
std::string dataFileText(const Reduction& r, const std::string& comment);

// The same with the propagated error of each point: the heading
// "T (K),chi (emu/mol),sigma chi (emu/mol)", rows T,chi,sigma (sigma to 6
// significant digits), the form a data file with errors has. Throws
// Failure naming the first point whose error is not positive (no error
// column was read).
std::string dataFileTextWithErrors(const Reduction& r,
                                   const std::string& comment);

struct Imported
{
  RawTable table;
  Reduction reduction;
  MhReduction mh;      // options.fieldSweep: the field sweeps
  std::string text;    // the data file, or the M(H) file of field sweeps
  std::string summary; // what happened to the rows, one line
};

// Reads the export at rawPath, reduces it and composes the data file (with
// options.fieldSweep, the M(H) file).
// Throws Failure when the file cannot be read or the reduction fails;
// writes nothing.
Imported importRawFile(const std::string& rawPath,
                       const ReductionOptions& options);

} // namespace kovira
