#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovira {

// What wrote a magnetometer export, told by its column names only.
enum class RawFormat
{
  SquidOld, // "[Header]" with "INFO, KEY, value"; "Long Moment (emu)"
  SquidNew, // "INFO,value,KEY"; "DC Moment ... (emu)" and/or "Moment (emu)"
  Vsm,      // "Moment (emu)", "M. Std. Err. (emu)"
  Table     // a plain table: the user names the moment column
};

// A short description of the format for summaries and the dialog.
std::string formatName(RawFormat f);

// A magnetometer export read as text: the header's facts, the column
// heading and the cells of every data row, all as UTF-8.
struct RawTable
{
  RawFormat format = RawFormat::Table;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows; // cells, blanks trimmed
  std::vector<int> rowLine;                   // file line of each row
  std::optional<double> headerMassMg;         // sample mass in the header
  std::optional<double> headerMolarMass;      // g/mol
  std::string headerName;                     // sample name
  std::string headerComment;
};

// Bounds on an export, far above any instrument's: the file's size
// (checked before it is read), the heading's columns, the data rows, and a
// row's cells (4 per column of the heading plus 64, for trailing
// separators and comment cells).
constexpr std::size_t MaxRawFileBytes = 64u * 1024u * 1024u;
constexpr std::size_t MaxRawColumns = 1000;
constexpr std::size_t MaxRawRows = 1000000;
constexpr std::size_t maxRowCells(std::size_t columns)
{
  return 4 * columns + 64;
}

// The text as UTF-8: valid UTF-8 is kept (less a byte-order mark), anything
// else is taken as Latin-1 and converted.
std::string toUtf8(std::string_view bytes);

// Reads an export. With a "[Data]" line, the lines before it are the header
// (its "INFO" lines, in either key order, give mass, molar mass, name and
// comment), the next line is the heading and the rest are comma-separated
// rows. Without one, the first line that is not empty and does not start
// with '#' is the heading; cells are split at commas, else semicolons, else
// tabs, else runs of blanks, whichever the heading uses. CR LF, LF and CR
// end lines; double quotes may enclose a comma-separated cell. The format
// comes from the column names. Throws Failure when there is no heading,
// the heading has more than MaxRawColumns cells, a row more than
// maxRowCells, or there are more than MaxRawRows rows (the line and the
// counts named).
RawTable parseRaw(std::string_view bytes);

// The columns the reduction uses, as indices into RawTable::columns;
// -1 when there is none.
struct ColumnChoice
{
  int temperature = -1;
  int field = -1;
  int moment = -1;
  int error = -1;
};

// Names the user gave for columns; empty means "as detected". The field
// and error names may be "none" to use no column.
struct ColumnNames
{
  std::string temperature;
  std::string field;
  std::string moment;
  std::string error;
};

// The index of a column by its name (blanks trimmed, case ignored), -1 when
// there is none.
int findColumn(const RawTable& t, std::string_view name);

// The moment columns a file of this format offers, most filled first (the
// newer SQUID files hold VSM and DC columns, one of them blank).
std::vector<int> momentCandidates(const RawTable& t);

// The error column that belongs to a moment column, -1 when none is known.
int errorColumnFor(const RawTable& t, int moment);

// The detected columns with the user's names applied. Throws Failure when a
// named column does not exist, when there is no temperature column, or
// when no moment column is known (a plain table whose moment column was
// not named); the message lists the columns found.
ColumnChoice chooseColumns(const RawTable& t, const ColumnNames& names);

// "a, b, c" with control bytes shown as \xNN, for messages.
std::string columnList(const RawTable& t);

} // namespace kovira
