/*
 * Reads a magnetometer export or a plain table into a RawTable and chooses its columns. parseRaw
 * converts the bytes to UTF-8 with toUtf8, then looks for a [Data] line. Before that line, INFO
 * lines fill in the header mass, molar mass, name and comment, and the line after it is a
 * comma-separated heading. Without a [Data] line, the first line that is neither blank nor a '#'
 * comment is the heading and fixes the separator. Each line is measured with cellCount before
 * splitCells builds it. The column names then set the format, and findColumn, chooseColumns and
 * columnList work on the finished table by normalised name.
 */
#include "rawtable.h"

#include "base/conversions.h"
#include "base/failure.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kovira {

namespace {

bool isBlank(char c)
{
  return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed; CR and LF never reach a line because Lines removes them.
std::string trim(std::string_view s)
{
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  return std::string(s.substr(b, e - b));
}

// Lower case, blanks collapsed: how column names are compared.
std::string normalised(std::string_view s)
{
  // Example: "  Temp   (K) " becomes "temp (k)". A name of blanks only becomes empty, which
  // findColumn treats as no name.
  std::string out;
  bool blank = false;
  for (char c : trim(s)) {
    if (isBlank(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty())
      out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The lines of a text one at a time, as views into it: CR LF, LF and CR
// end a line. None is copied or kept, so a file of millions of empty lines
// costs nothing but the time to pass them.
class Lines
{
public:
  // The view must not outlive the text, which is why parseRaw keeps the converted string alive for
  // both of its passes.
  explicit Lines(std::string_view text)
    : m_text(text)
  {
  }
  // The next line; false after the last.
  bool next(std::string_view& line)
  {
    // A line end as the last character ends the text, so "a\n" gives one line while "a\n\n" gives
    // "a" and then an empty line.
    if (m_pos >= m_text.size())
      return false;
    std::size_t end = m_pos;
    while (end < m_text.size() && m_text[end] != '\r' && m_text[end] != '\n')
      ++end;
    line = m_text.substr(m_pos, end - m_pos);
    m_pos = end;
    if (m_pos < m_text.size()) {
      const bool cr = m_text[m_pos] == '\r';
      ++m_pos;
      // A lone CR also ends a line, so CR CR LF gives one line followed by an empty one.
      if (cr && m_pos < m_text.size() && m_text[m_pos] == '\n')
        ++m_pos; // CR LF is one line end
    }
    ++m_number;
    return true;
  }
  // The number of the line next gave last, from 1.
  std::size_t number() const { return m_number; }

private:
  std::string_view m_text;
  std::size_t m_pos = 0;
  std::size_t m_number = 0;
};

bool blankLine(std::string_view line)
{
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

enum class Split
{
  Comma,
  Semicolon,
  Tab,
  Blanks
};

// Cells of one line, blanks trimmed. A comma-separated cell may be quoted
// ("a, b" with "" for a quote inside).
std::vector<std::string> splitCells(std::string_view line, Split how)
{
  std::vector<std::string> cells;
  // Runs of blanks separate, never giving an empty cell, and quotes are ordinary characters in
  // this mode.
  if (how == Split::Blanks) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && isBlank(line[i]))
        ++i;
      std::size_t b = i;
      while (i < line.size() && !isBlank(line[i]))
        ++i;
      if (i > b)
        cells.emplace_back(line.substr(b, i - b));
    }
    return cells;
  }
  const char sep = how == Split::Comma       ? ','
                   : how == Split::Semicolon ? ';'
                                             : '\t';
  // A quote opens a quoted cell only when the cell so far is blank; anywhere else it is kept as
  // text. With commas, a,"b, c",d gives the cells a, "b, c" and d.
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"' && trim(cell).empty()) {
      cell.clear();
      quoted = true;
    } else if (c == sep) {
      cells.push_back(trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  // The last cell is always pushed, so an empty line gives one empty cell and a trailing separator
  // gives an empty last cell, which parseRaw trims off the heading.
  cells.push_back(trim(cell));
  return cells;
}

// How many cells splitCells would make of the line, counted without
// making them: a hostile line of millions of cells costs no memory here.
std::size_t cellCount(std::string_view line, Split how)
{
  std::size_t n = 0;
  if (how == Split::Blanks) {
    bool inCell = false;
    for (char c : line) {
      if (!isBlank(c) && !inCell)
        ++n;
      inCell = !isBlank(c);
    }
    return n;
  }
  const char sep = how == Split::Comma       ? ','
                   : how == Split::Semicolon ? ';'
                                             : '\t';
  // blankSoFar stands for splitCells' test that the cell so far trims to nothing. Separators
  // inside quotes are not counted.
  bool quoted = false, blankSoFar = true;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"' && blankSoFar) {
      quoted = true;
    } else if (c == sep) {
      ++n;
      blankSoFar = true;
    } else if (!isBlank(c)) {
      blankSoFar = false;
    }
  }
  // The separators outside quotes, plus one for the last cell that splitCells always pushes.
  return n + 1;
}

bool isKeyword(const std::string& s)
{
  // A keyword starts with an upper-case letter and holds only upper-case letters, digits, '_' and
  // spaces: SAMPLE_MASS and WEIGHT pass, while 4.5 and Weight fail.
  if (s.empty() || !(s[0] >= 'A' && s[0] <= 'Z'))
    return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == ' '))
      return false;
  return true;
}

std::string joinCells(const std::vector<std::string>& cells,
                      std::size_t from,
                      std::size_t to)
{
  std::string s;
  for (std::size_t i = from; i < to; ++i)
    s += (i > from ? ", " : "") + cells[i];
  return s;
}

// An "INFO" line of either generation: "INFO, WEIGHT, 4.500" (key first)
// or "INFO,4.5,SAMPLE_MASS" (key last).
void readInfo(std::string_view line, RawTable& t)
{
  if (cellCount(line, Split::Comma) > MaxRawColumns)
    return; // not an INFO line, and not to be split into millions of cells
  const auto cells = splitCells(line, Split::Comma);
  // The INFO tag is compared normalised, so "info" and " INFO " match, but the keys below are
  // compared case-sensitively.
  if (cells.size() < 3 || normalised(cells[0]) != "info")
    return;
  std::string key, value;
  const std::string& last = cells.back();
  // The key is taken from the last cell when that cell is a keyword and either starts with SAMPLE_
  // or the second cell is not a keyword. So INFO,4.5,SAMPLE_MASS gives SAMPLE_MASS = 4.5. INFO,
  // WEIGHT, 4.500 fails that test on 4.500 and gives WEIGHT = 4.500. A value split at its commas
  // is joined again with ", ".
  if (isKeyword(last) &&
      (last.rfind("SAMPLE_", 0) == 0 || !isKeyword(cells[1]))) {
    key = last;
    value = joinCells(cells, 1, cells.size() - 1);
  } else if (isKeyword(cells[1])) {
    key = cells[1];
    value = joinCells(cells, 2, cells.size());
  } else {
    return;
  }
  // The first value that parses wins, and one that does not parse leaves the slot empty for a
  // later line. Name and comment likewise keep their first value.
  auto number = [&](std::optional<double>& slot) {
    if (!slot)
      slot = parseDouble(value);
  };
  if (key == "WEIGHT" || key == "SAMPLE_MASS")
    number(t.headerMassMg);
  else if (key == "SAMPLE_MOLECULAR_WEIGHT")
    number(t.headerMolarMass);
  else if ((key == "NAME" || key == "SAMPLE_MATERIAL") && t.headerName.empty())
    t.headerName = value;
  else if ((key == "COMMENT" || key == "SAMPLE_COMMENT") &&
           t.headerComment.empty())
    t.headerComment = value;
}

bool has(const RawTable& t, std::string_view name)
{
  return findColumn(t, name) >= 0;
}

// Names are tried in list order, so an earlier alias wins even when its column comes later in the
// heading.
int firstOf(const RawTable& t, std::initializer_list<const char*> names)
{
  for (const char* n : names) {
    const int i = findColumn(t, n);
    if (i >= 0)
      return i;
  }
  return -1;
}

std::size_t numericCells(const RawTable& t, int col)
{
  std::size_t n = 0;
  const auto c = static_cast<std::size_t>(col);
  // A row too short to reach the column counts as not numeric.
  for (const auto& row : t.rows)
    if (c < row.size() && parseDouble(row[c]))
      ++n;
  return n;
}

// A named column, or a Failure that lists the columns there are.
// A whole number that names no column is a position, counted from 1.
int namedColumn(const RawTable& t, const std::string& name, const char* what)
{
  // A name is tried before a position. In a headless table the columns are named 1, 2, ..., so
  // both readings agree. "3" with five columns gives index 2, while "2.5" or "0" gives the
  // Failure.
  int i = findColumn(t, name);
  const auto n = parseDouble(name);
  if (i < 0 && n && *n >= 1 && *n <= static_cast<double>(t.columns.size()) &&
      *n == std::floor(*n))
    i = static_cast<int>(*n) - 1;
  if (i < 0)
    throw Failure(std::string("no ") + what + " column named '" + name +
                  "'; the columns found are: " + columnList(t));
  return i;
}

} // namespace

std::string formatName(RawFormat f)
{
  // Table, and any value not listed, falls through to "plain table".
  switch (f) {
    case RawFormat::SquidOld:
      return "SQUID magnetometer, older generation";
    case RawFormat::SquidNew:
      return "SQUID magnetometer, newer generation";
    case RawFormat::Vsm:
      return "vibrating-sample magnetometer";
    case RawFormat::Table:
      break;
  }
  return "plain table";
}

std::string toUtf8(std::string_view b)
{
  auto cont = [&](std::size_t i) {
    return i < b.size() && (static_cast<unsigned char>(b[i]) & 0xC0u) == 0x80u;
  };
  bool valid = true;
  // The whole input is checked as UTF-8 first, stopping at the first bad sequence.
  for (std::size_t i = 0; i < b.size() && valid;) {
    const auto c = static_cast<unsigned char>(b[i]);
    std::size_t len = 0;
    unsigned cp = 0;
    if (c < 0x80u) {
      ++i;
      continue;
    }
    // Lead bytes C0, C1 and above F4 cannot start a valid sequence and fail here. The three- and
    // four-byte overlong forms need the decoded value and are caught below.
    if (c >= 0xC2u && c <= 0xDFu) {
      len = 2;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0u && c <= 0xEFu) {
      len = 3;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0u && c <= 0xF4u) {
      len = 4;
      cp = c & 0x07u;
    } else {
      valid = false;
      break;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (!cont(i + k)) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(b[i + k]) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if (valid && ((len == 3 && cp < 0x800u) || (len == 4 && cp < 0x10000u) ||
                  (cp >= 0xD800u && cp <= 0xDFFFu) || cp > 0x10FFFFu))
      valid = false;
    i += len;
  }
  // Valid input is returned unchanged, apart from a leading byte order mark.
  if (valid) {
    if (b.substr(0, 3) == "\xEF\xBB\xBF")
      b.remove_prefix(3);
    return std::string(b);
  }
  // Otherwise every byte is read as a Latin-1 character. A byte c of 0x80 or more becomes the two
  // bytes 0xC0|(c>>6) and 0x80|(c&0x3F), so 0xE9 becomes C3 A9, and the result is valid UTF-8.
  std::string out;
  out.reserve(b.size() + b.size() / 8);
  for (char ch : b) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80u) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0u | (c >> 6));
      out += static_cast<char>(0x80u | (c & 0x3Fu));
    }
  }
  return out;
}

RawTable parseRaw(std::string_view bytes)
{
  const std::string text = toUtf8(bytes);
  RawTable t;
  // The line "[Data]", when there is one (0 when not). Only a short line
  // can be it: a long one is not copied to see.
  std::size_t dataLine = 0;
  std::string_view line;
  for (Lines scan(text); scan.next(line);)
    if (line.size() <= 64 && normalised(line) == "[data]") {
      dataLine = scan.number();
      break;
    }
  // A second pass from the start: the header lines before [Data] can only be told apart once its
  // line number is known.
  Lines lines(text);
  Split how = Split::Comma;
  if (dataLine > 0) {
    // The loop also consumes the [Data] line itself, whose number equals dataLine, so the
    // following next gives the heading. The separator stays Comma for these files.
    while (lines.next(line) && lines.number() < dataLine)
      readInfo(line, t);
    if (!lines.next(line))
      throw Failure("the [Data] section has no column heading");
  } else {
    bool found = false;
    // Skips blank lines and '#' comment lines, indented ones included.
    while (!found && lines.next(line)) {
      const std::string_view s =
        line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
      found = !s.empty() && s[0] != '#';
    }
    if (!found)
      throw Failure("the file has no column heading (it is empty)");
    // The first of comma, semicolon and tab found in the heading fixes the separator for every
    // row. When none is found, runs of blanks separate.
    how = line.find(',') != std::string::npos    ? Split::Comma
          : line.find(';') != std::string::npos  ? Split::Semicolon
          : line.find('\t') != std::string::npos ? Split::Tab
                                                 : Split::Blanks;
  }
  // Counted before splitting, so an overlong heading is refused without building its cells.
  const std::size_t headingCells = cellCount(line, how);
  if (headingCells > MaxRawColumns)
    throw Failure("the column heading (line " + std::to_string(lines.number()) +
                  ") has " + std::to_string(headingCells) + " cells; at most " +
                  std::to_string(MaxRawColumns) + " columns are read");
  t.columns = splitCells(line, how);
  // The heading of the older files ends in a comma.
  while (!t.columns.empty() && t.columns.back().empty())
    t.columns.pop_back();
  // A plain table that starts with numbers has no heading: that line is the
  // first row and the columns are named by position, 1, 2, ...
  bool allNumbers = dataLine == 0 && !t.columns.empty();
  // Only tables without [Data] are tested, and an empty heading, or one non-numeric cell, keeps
  // the line as the heading.
  for (const std::string& c : t.columns)
    allNumbers = allNumbers && parseDouble(c).has_value();
  if (allNumbers) {
    t.rows.push_back(t.columns);
    t.rowLine.push_back(static_cast<int>(lines.number()));
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      t.columns[i] = std::to_string(i + 1);
  }
  // Only an upper bound is set. Shorter rows are kept, so readers must check a cell's index
  // against the row's size.
  const std::size_t maxCells = maxRowCells(t.columns.size());
  while (lines.next(line)) {
    // Blank lines get no entry, and rowLine keeps each row's own file line for later messages.
    if (blankLine(line))
      continue;
    // Counted first: a row is not split into millions of cells.
    const std::size_t cells = cellCount(line, how);
    if (cells > maxCells)
      throw Failure("line " + std::to_string(lines.number()) + " has " +
                    std::to_string(cells) + " cells; the heading has " +
                    std::to_string(t.columns.size()) +
                    " columns, so a row may have at most " +
                    std::to_string(maxCells));
    // Tested before the push, so MaxRawRows rows are accepted and the next one throws.
    if (t.rows.size() == MaxRawRows)
      throw Failure("more than " + std::to_string(MaxRawRows) +
                    " data rows (line " + std::to_string(lines.number()) +
                    " is one too many)");
    t.rows.push_back(splitCells(line, how));
    t.rowLine.push_back(static_cast<int>(lines.number()));
  }

  // The tests run in this order, so a table with both Long Moment (emu) and Moment (emu) is taken
  // as the older SQUID format.
  if (has(t, "Long Moment (emu)"))
    t.format = RawFormat::SquidOld;
  else if (has(t, "DC Moment Free Ctr (emu)") ||
           has(t, "DC Moment Fixed Ctr (emu)"))
    t.format = RawFormat::SquidNew;
  else if (has(t, "Moment (emu)"))
    t.format = RawFormat::Vsm;
  else
    t.format = RawFormat::Table;
  return t;
}

int findColumn(const RawTable& t, std::string_view name)
{
  // An empty or all-blank name never matches, not even an empty heading cell. Otherwise the first
  // column whose normalised name matches wins.
  const std::string n = normalised(name);
  if (n.empty())
    return -1;
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    if (normalised(t.columns[i]) == n)
      return static_cast<int>(i);
  return -1;
}

std::vector<int> momentCandidates(const RawTable& t)
{
  std::vector<int> cols;
  for (const char* n : { "DC Moment Free Ctr (emu)",
                         "DC Moment Fixed Ctr (emu)",
                         "Long Moment (emu)",
                         "Moment (emu)" }) {
    const int i = findColumn(t, n);
    if (i >= 0)
      cols.push_back(i);
  }
  std::vector<std::size_t> filled;
  filled.reserve(cols.size());
  for (int c : cols)
    filled.push_back(numericCells(t, c));
  // Sorts by how many rows hold a number in each column, most first. stable_sort keeps the list
  // order on ties, so with equal counts Free Ctr comes before Fixed Ctr. An empty Free Ctr column
  // next to a Fixed Ctr column with 300 numbers puts Fixed Ctr first.
  std::vector<std::size_t> order(cols.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(
    order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return filled[a] > filled[b];
    });
  std::vector<int> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order)
    sorted.push_back(cols[i]);
  return sorted;
}

int errorColumnFor(const RawTable& t, int moment)
{
  // Each known moment column is paired with its own error column. A moment chosen under any other
  // name, or an index out of range, gets -1, and reduceMh then uses sigma 0.
  if (moment < 0 || static_cast<std::size_t>(moment) >= t.columns.size())
    return -1;
  const std::string m = normalised(t.columns[static_cast<std::size_t>(moment)]);
  if (m == "long moment (emu)")
    return findColumn(t, "Long Scan Std Dev");
  if (m == "moment (emu)")
    return findColumn(t, "M. Std. Err. (emu)");
  if (m == "dc moment free ctr (emu)")
    return findColumn(t, "DC Moment Err Free Ctr (emu)");
  if (m == "dc moment fixed ctr (emu)")
    return findColumn(t, "DC Moment Err Fixed Ctr (emu)");
  return -1;
}

ColumnChoice chooseColumns(const RawTable& t, const ColumnNames& names)
{
  ColumnChoice c;
  // A named moment column overrides the automatic choice; otherwise the candidate with the most
  // numbers is taken.
  if (!names.moment.empty()) {
    c.moment = namedColumn(t, names.moment, "moment");
  } else {
    const auto candidates = momentCandidates(t);
    if (candidates.empty())
      throw Failure("no known format: no moment column among the columns "
                    "found (" +
                    columnList(t) + "); name it (moment=\"NAME\")");
    c.moment = candidates.front();
  }

  if (!names.temperature.empty())
    c.temperature = namedColumn(t, names.temperature, "temperature");
  else
    c.temperature = firstOf(t,
                            { "Temperature (K)",
                              "Temperature",
                              "Temp (K)",
                              "Temp",
                              "T (K)",
                              "T(K)",
                              "T" });
  // Besides the moment, temperature is the only column this function insists on.
  if (c.temperature < 0)
    throw Failure("no temperature column among the columns found (" +
                  columnList(t) + "); name it (temperature=\"NAME\")");

  // field=none asks for no field column. With no name given and no alias found, field is also -1
  // without a Failure, leaving any demand for it to callers such as reduceMh.
  if (normalised(names.field) == "none")
    c.field = -1;
  else if (!names.field.empty())
    c.field = namedColumn(t, names.field, "field");
  else
    c.field = firstOf(t,
                      { "Magnetic Field (Oe)",
                        "Field (Oe)",
                        "Field (Oersted)",
                        "Field",
                        "H (Oe)",
                        "H(Oe)",
                        "H" });

  // The same for the error column: none turns it off, and an empty name pairs it with the moment
  // column.
  if (normalised(names.error) == "none")
    c.error = -1;
  else if (!names.error.empty())
    c.error = namedColumn(t, names.error, "error");
  else
    c.error = errorColumnFor(t, c.moment);
  return c;
}

std::string columnList(const RawTable& t)
{
  std::string s;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    // At most twelve names are listed, followed by the total, so a very wide heading still gives a
    // short message.
    if (i == 12) {
      s += ", ... (" + std::to_string(t.columns.size()) + " in all)";
      break;
    }
    if (i > 0)
      s += ", ";
    std::string name = t.columns[i];
    if (name.size() > 60) {
      std::size_t cut = 60; // not inside a UTF-8 sequence
      // Steps back while name[cut] is a continuation byte, so the cut falls just before a lead
      // byte.
      while (cut > 0 &&
             (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u)
        --cut;
      name = name.substr(0, cut) + "...";
    }
    s += '\'';
    for (char c : name) {
      const auto u = static_cast<unsigned char>(c);
      // Control characters are written as \xNN, so a tab reads \x09 and the message stays on one
      // visible line.
      if (u < 0x20u || u == 0x7Fu) {
        const char* hex = "0123456789ABCDEF";
        s += "\\x";
        s += hex[u >> 4];
        s += hex[u & 0xFu];
      } else {
        s += c;
      }
    }
    s += '\'';
  }
  // An empty heading reads "none".
  return s.empty() ? "none" : s;
}

} // namespace kovira
