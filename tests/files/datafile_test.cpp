/*
 * Tests parseDataFile. The first line becomes the comment and the second is skipped. The rest is
 * read as one stream of numbers, taken two at a time as temperature and susceptibility, whatever
 * the separators or line ends. A bad file must throw a Failure whose text names the line at fault.
 */
#include "base/failure.h"
#include "io/datafile.h"

#include <gtest/gtest.h>

using namespace kovira;

TEST(DataFile, ReadsPairsInAnyLayout)
{
  struct Case
  {
    const char* name;
    std::string text;
    std::size_t n;
  };
  const Case cases[] = {
    { "one pair a line, CR LF", "s\r\nh\r\n2,0.5\r\n300,0.01\r\n", 2 },
    { "no final line end", "s\r\nh\r\n2,0.5\r\n300,0.01", 2 },
    { "blank separated", "s\r\nh\r\n2 0.5\r\n300 0.01\r\n", 2 },
    { "tab separated, LF", "s\nh\n2\t0.5\n300\t0.01\n", 2 },
    { "CR only", "s\rh\r2,0.5\r300,0.01\r", 2 },
    { "pair split over lines", "s\r\nh\r\n2,\r\n0.5\r\n300,0.01\r\n", 2 },
    { "all on one line", "s\r\nh\r\n2,0.5,300,0.01\r\n", 2 },
    { "trailing blanks and empty lines",
      "s\r\nh\r\n2,0.5\r\n300,0.01\r\n\r\n  \t\r\n",
      2 },
    { "headers only", "s\r\nh\r\n", 0 },
    { "headers without final end", "s\r\nh", 0 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataFile df = parseDataFile(c.text);
    EXPECT_EQ(df.comment, "s");
    ASSERT_EQ(df.t.size(), c.n);
    ASSERT_EQ(df.chi.size(), c.n);
    // Only the two-pair cases have values to check; with headers alone, both vectors must simply
    // be empty.
    if (c.n == 2) {
      EXPECT_EQ(df.t[0], 2.0f);
      EXPECT_EQ(df.chi[0], 0.5f);
      EXPECT_EQ(df.t[1], 300.0f);
      EXPECT_EQ(df.chi[1], 0.01f);
    }
  }
}

TEST(DataFile, RejectsBadFilesWithLineNumbers)
{
  std::string full = "s\r\nh\r\n";
  for (int i = 1; i <= 201; ++i)
    full += std::to_string(i) + ",0.1\r\n";
  struct Case
  {
    const char* name;
    std::string text;
    std::string message;
  };
  // In the comma-decimal case only the comma splits items, so "2;0" is one item and is refused.
  const Case cases[] = {
    { "one line", "only\r\n", "the data file has fewer than two lines" },
    { "empty", "", "the data file has fewer than two lines" },
    { "odd count",
      "s\r\nh\r\n2,0.5\r\n3\r\n",
      "line 4: the last temperature has no susceptibility (an odd count of "
      "numbers)" },
    { "not a number",
      "s\r\nh\r\n2,0.5\r\n3,abc\r\n",
      "line 4: \"abc\" is not a number" },
    { "empty item", "s\r\nh\r\n2,,0.5\r\n", "line 3: \"\" is not a number" },
    { "201 pairs",
      full,
      "line 203: more than 200 pairs (at most 200 points fit)" },
    { "comma decimal",
      "s\r\nh\r\n2;0,5\r\n",
      "line 3: \"2;0\" is not a number" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseDataFile(c.text);
      // Reaching this line means bad text was parsed without a throw.
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), c.message);
    }
  }
}
