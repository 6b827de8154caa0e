#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kovira {

// A magnetisation file: line 1 a comment, line 2 ignored (column headings),
// then rows of field H (Oe), molar magnetisation M (mu_B per formula unit)
// and temperature T (K) as a free-format number stream, three numbers a row.
// The isotherms are the rows grouped by temperature.
struct MhData
{
  std::string file; // the path read (empty for a text parsed in memory)
  std::string comment;
  std::vector<double> h, m, t;
};

constexpr std::size_t MaxMhRows = 5000;
constexpr std::size_t MaxMhFileBytes = std::size_t{ 4 } * 1024 * 1024;

// Parses the whole text. Throws Failure (with the line number) for fewer than
// two lines, more than MaxMhRows rows, a count of numbers that is not a
// multiple of three, an item that is not a number, or a temperature that is
// not above 0 K (M against H/T divides by it). Blanks and line ends after the
// last row are accepted.
MhData parseMhFile(std::string_view text);

// Reads and parses the file at path (at most MaxMhFileBytes); the message of
// a failure names the file. Changes nothing.
MhData readMhFile(const std::string& path);

// One isotherm: its mean temperature and its rows (indices into MhData, in
// file order).
struct Isotherm
{
  double t = 0;
  std::vector<std::size_t> rows;
};

// The rows grouped by temperature, coldest first: sorted by T, a row joins
// the isotherm of the row before it unless their temperatures differ by more
// than the instrument's jitter, 0.02 K + 0.5 % of T.
std::vector<Isotherm> isotherms(const MhData& d);

// An isotherm's temperature as a label shows it: 3 significant digits
// ("2", "1.85", "300").
std::string isothermLabel(double t);

// The file's text: the comment (control characters as blanks), the heading
// "H (Oe),M (muB/f.u.),T (K)", then one row a line as H (7 significant
// digits),M (6),T (7), every line ending in CR LF.
std::string mhFileText(const std::string& comment,
                       const std::vector<double>& h,
                       const std::vector<double>& m,
                       const std::vector<double>& t);

} // namespace kovira
