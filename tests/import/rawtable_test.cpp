#include "base/failure.h"
#include "base/freeformat.h"
#include "io/rawtable.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace kovira;

namespace {

std::string fixture(const std::string& name)
{
  std::string text, reason;
  const std::string path =
    std::string(KOVIRA_SOURCE_DIR) + "/tests/data/import/" + name;
  if (!readWholeFile(path, 1 << 20, text, reason))
    ADD_FAILURE() << path << ": " << reason;
  return text;
}

std::string column(const RawTable& t, int i)
{
  return i < 0 ? "(none)" : t.columns[static_cast<std::size_t>(i)];
}

} // namespace

// Each layout from its fixture (tools/make_import_fixtures.py): the format
// and default columns come from the names, the header facts from either
// key order.
TEST(RawTable, ReadsEachFormat)
{
  struct Case
  {
    const char* file;
    RawFormat format;
    const char* moment;
    const char* error;
    const char* field;
    std::size_t rows;
    std::optional<double> mass, molarMass;
    const char* name;
    const char* comment;
  };
  const Case cases[] = {
    { "squid-old.dat",
      RawFormat::SquidOld,
      "Long Moment (emu)",
      "Long Scan Std Dev",
      "Field (Oe)",
      14,
      12.3,
      std::nullopt,
      "CuSO4.5H2O",
      "eicosane 3.1" },
    { "squid-new-dc.dat",
      RawFormat::SquidNew,
      "DC Moment Free Ctr (emu)",
      "DC Moment Err Free Ctr (emu)",
      "Magnetic Field (Oe)",
      6,
      20.5,
      290.79,
      "Ni(NO3)2.6H2O",
      "pressed 5 \xC2\xB5m foil" }, // Latin-1 byte read
    { "vsm.dat",
      RawFormat::Vsm,
      "Moment (emu)",
      "M. Std. Err. (emu)",
      "Field (Oersted)",
      4,
      std::nullopt,
      std::nullopt,
      "",
      "" },
    { "table.csv",
      RawFormat::Table,
      "(none)",
      "(none)",
      "H (Oe)",
      4,
      std::nullopt,
      std::nullopt,
      "",
      "" },
    { "table-blanks.txt",
      RawFormat::Table,
      "(none)",
      "(none)",
      "(none)",
      4,
      std::nullopt,
      std::nullopt,
      "",
      "" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RawTable t = parseRaw(fixture(c.file));
    EXPECT_EQ(t.format, c.format);
    EXPECT_EQ(t.rows.size(), c.rows);
    EXPECT_EQ(t.headerMassMg, c.mass);
    EXPECT_EQ(t.headerMolarMass, c.molarMass);
    EXPECT_EQ(t.headerName, c.name);
    EXPECT_EQ(t.headerComment, c.comment);
    const auto candidates = momentCandidates(t);
    EXPECT_EQ(column(t, candidates.empty() ? -1 : candidates.front()),
              c.moment);
    if (!candidates.empty()) {
      const ColumnChoice ch = chooseColumns(t, {});
      EXPECT_EQ(column(t, ch.error), c.error);
      EXPECT_EQ(column(t, ch.field), c.field);
      EXPECT_EQ(column(t, ch.temperature), "Temperature (K)");
    }
  }
}

TEST(RawTable, ColumnsAreFoundByNameInAnyOrderAndCase)
{
  // The older layout with its columns shuffled, a byte-order mark, quoted
  // cells holding commas, and a short row.
  const RawTable t =
    parseRaw("\xEF\xBB\xBF[Header]\nINFO, WEIGHT, 2\n[Data]\n"
             "Long Scan Std Dev,\"Comment, free\",long moment (EMU),"
             "Temperature  (K),Field (Oe),\n"
             "1e-9,\"a, b\",2e-5,300,1000,\n"
             "1e-9,x\n");
  EXPECT_EQ(t.format, RawFormat::SquidOld);
  ASSERT_EQ(t.columns.size(), 5u);
  EXPECT_EQ(t.columns[1], "Comment, free");
  EXPECT_EQ(t.rows[0][1], "a, b");
  const ColumnChoice c = chooseColumns(t, {});
  EXPECT_EQ(c.moment, 2);
  EXPECT_EQ(c.error, 0);
  EXPECT_EQ(c.temperature, 3);
  EXPECT_EQ(c.field, 4);
  EXPECT_EQ(t.rowLine, (std::vector<int>{ 5, 6 }));
}

TEST(RawTable, TheUserNamesOrSwitchesColumns)
{
  const RawTable dc = parseRaw(fixture("squid-new-dc.dat"));
  ColumnNames names;
  names.moment = "DC Moment Fixed Ctr (emu)";
  ColumnChoice c = chooseColumns(dc, names);
  EXPECT_EQ(column(dc, c.moment), "DC Moment Fixed Ctr (emu)");
  EXPECT_EQ(column(dc, c.error), "DC Moment Err Fixed Ctr (emu)");
  names.field = "none";
  names.error = "none";
  c = chooseColumns(dc, names);
  EXPECT_EQ(c.field, -1);
  EXPECT_EQ(c.error, -1);

  const RawTable csv = parseRaw(fixture("table.csv"));
  c = chooseColumns(csv, { "", "", "m (emu)", "dm (emu)" });
  EXPECT_EQ(column(csv, c.moment), "m (emu)");
  EXPECT_EQ(column(csv, c.error), "dm (emu)");
  EXPECT_EQ(column(csv, c.temperature), "T (K)");
}

TEST(RawTable, NewerFilesTakeTheFilledMomentColumn)
{
  // A newer file measured in VSM mode: the DC cells are blank.
  const RawTable t =
    parseRaw("[Header]\nINFO,1.5,SAMPLE_MASS\n[Data]\n"
             "Temperature (K),Magnetic Field (Oe),DC Moment Free Ctr (emu),"
             "DC Moment Err Free Ctr (emu),Moment (emu),M. Std. Err. (emu)\n"
             "2,1000,,,1e-4,1e-8\n3,1000,,,2e-4,1e-8\n");
  EXPECT_EQ(t.format, RawFormat::SquidNew);
  EXPECT_EQ(t.headerMassMg, 1.5);
  const ColumnChoice c = chooseColumns(t, {});
  EXPECT_EQ(column(t, c.moment), "Moment (emu)");
  EXPECT_EQ(column(t, c.error), "M. Std. Err. (emu)");
}

TEST(RawTable, RefusesWhatItCannotRead)
{
  struct Case
  {
    const char* name;
    std::string text;
    ColumnNames names;
    std::string message;
  };
  const Case cases[] = {
    { "no known format",
      "Time,Volts\n1,2\n",
      {},
      "no known format: no moment column among the columns found ('Time', "
      "'Volts'); name it (moment=\"NAME\")" },
    { "named column missing",
      "T,m\n1,2\n",
      { "", "", "M (emu)", "" },
      "no moment column named 'M (emu)'; the columns found are: 'T', 'm'" },
    { "no temperature",
      "Kelvin,m\n1,2\n",
      { "", "", "m", "" },
      "no temperature column among the columns found ('Kelvin', 'm'); name "
      "it (temperature=\"NAME\")" },
    { "binary heading",
      std::string("A\0B,m\n", 6),
      {},
      "no known format: no moment column among the columns found "
      "('A\\x00B', 'm'); name it (moment=\"NAME\")" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      chooseColumns(parseRaw(c.text), c.names);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), c.message);
    }
  }
  for (const char* text : { "", "\n# only a comment\n\n", "[Header]\n[Data]" })
    EXPECT_THROW(parseRaw(text), Failure) << text;
}

TEST(RawTable, Utf8IsKeptAndLatin1Converted)
{
  EXPECT_EQ(toUtf8("\xC2\xB5m"), "\xC2\xB5m");
  EXPECT_EQ(toUtf8("\xB5m"), "\xC2\xB5m");
  EXPECT_EQ(toUtf8("\xEF\xBB\xBFT"), "T");
  // Overlong and surrogate forms are not UTF-8: read as Latin-1.
  EXPECT_EQ(toUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");
  EXPECT_EQ(toUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");
}

namespace {

// n cells "1" separated by `sep`.
std::string cells(std::size_t n, char sep)
{
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += '1';
    s += sep;
  }
  s.pop_back();
  return s;
}

long maxRssKiB()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

} // namespace

// A row may have 4 cells per column of the heading plus 64; the heading
// 1000 columns. Beyond, the file is refused with the counts, before the
// cells are made: a row of millions of cells costs a few copies of its
// text, not a string per cell.
TEST(RawTable, RefusesRowsFarLongerThanTheHeading)
{
  const std::string heading = "T (K),H (Oe),m (emu),a,b,c,d\n";
  EXPECT_EQ(parseRaw(heading + cells(4 * 7 + 64, ',')).rows[0].size(), 92u);

  struct Case
  {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
    { "one cell too many",
      heading + "2,1000,0.1\n" + cells(93, ',') + "\n",
      "line 3 has 93 cells; the heading has 7 columns, so a row may have at "
      "most 92" },
    { "blank-separated",
      "T H m\n" + cells(77, ' ') + "\n",
      "line 2 has 77 cells; the heading has 3 columns, so a row may have at "
      "most 76" },
    { "4*10^6 cells",
      heading + cells(4000000, ','),
      "line 2 has 4000000 cells; the heading has 7 columns, so a row may "
      "have at most 92" },
    { "a heading of 1001 columns",
      "# made by hand\n" + cells(1001, ';') + "\n1;2\n",
      "the column heading (line 2) has 1001 cells; at most 1000 columns are "
      "read" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long rss = maxRssKiB();
    try {
      parseRaw(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), c.message);
    }
    // A few copies of the text at most (8 MB each for the longest), not a
    // string of 32 bytes or more per cell.
    EXPECT_LT(maxRssKiB() - rss, 64L * 1024) << "KiB more at the peak";
  }
  // Quoted separators are inside their cell; a header line of many cells
  // before [Data] is not an INFO line and is passed over.
  EXPECT_EQ(parseRaw("T,m\n\"" + cells(200, ',') + "\",2\n").rows[0].size(),
            2u);
  EXPECT_EQ(
    parseRaw("[Header]\nINFO," + cells(1000000, ',') + "\n[Data]\nT,m\n1,2\n")
      .rows.size(),
    1u);
}

// Lines are passed over one at a time, not kept: millions of empty lines
// cost no memory (a string each would be 32 bytes or more).
TEST(RawTable, EmptyLinesAreNotKept)
{
  const std::string text = "T,m\n" + std::string(4000000, '\n') + "1,2\r\n";
  const long rss = maxRssKiB();
  const RawTable t = parseRaw(text);
  EXPECT_LT(maxRssKiB() - rss, 64L * 1024) << "KiB more at the peak";
  EXPECT_EQ(t.rowLine, std::vector<int>{ 4000002 });
  // CR, LF and CR LF each end one line.
  EXPECT_EQ(parseRaw("T,m\r1,2\n\r\n3,4\r\r5,6").rowLine,
            (std::vector<int>{ 2, 4, 6 }));
}
