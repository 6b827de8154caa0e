/*
 * Tests parseMhFile, isotherms and mhFileText. The parser takes a comment line, skips a header,
 * then reads H, M, T triples from a number stream that may span lines. isotherms groups rows with
 * nearby temperatures, in rising temperature order, each with its mean temperature and its row
 * indices in file order. Errors must name the line and the cause.
 */
#include "base/failure.h"
#include "io/mhfile.h"

#include <gtest/gtest.h>

using namespace kovira;

TEST(MhFile, ReadsRowsAndGroupsIsotherms)
{
  // Two isotherms whose temperatures jitter, in file order 5 K, 2 K, 5 K.
  const MhData d = parseMhFile("Ni(II) powder\r\nH (Oe),M,T (K)\r\n"
                               "0,0,5.01\r\n10000 0.25 4.99\r\n"
                               "10000,0.6,2\r\n50000,\r\n1.9,2.01\r\n"
                               "20000,0.5,5.0\r\n\r\n");
  EXPECT_EQ(d.comment, "Ni(II) powder");
  ASSERT_EQ(d.h.size(), 5u);
  // "50000," and "1.9,2.01" sit on two lines but form the single row 3: H 50000, M 1.9, T 2.01.
  EXPECT_EQ(d.h[3], 50000.0);
  EXPECT_EQ(d.m[3], 1.9);
  EXPECT_EQ(d.t[3], 2.01);
  const auto iso = isotherms(d);
  ASSERT_EQ(iso.size(), 2u);
  // 2.005 is the mean of 2 and 2.01, and 5.0 is the mean of 5.01, 4.99 and 5.0. The 2 K group
  // comes first although 5 K is first in the file.
  EXPECT_DOUBLE_EQ(iso[0].t, 2.005);
  EXPECT_EQ(iso[0].rows, (std::vector<std::size_t>{ 2, 3 }));
  EXPECT_DOUBLE_EQ(iso[1].t, 5.0);
  EXPECT_EQ(iso[1].rows, (std::vector<std::size_t>{ 0, 1, 4 }));
  // Neighbouring temperatures beyond the jitter are two isotherms.
  EXPECT_EQ(isotherms(parseMhFile("c\nh\n0,0,2\n0,0,2.1\n")).size(), 2u);
  EXPECT_TRUE(isotherms(parseMhFile("c\nh\n")).empty());
}

TEST(MhFile, RefusesBadFilesWithLineAndCause)
{
  std::string full = "c\r\nh\r\n";
  for (int i = 0; i <= 5000; ++i)
    full += std::to_string(i) + ",0.1,2\r\n";
  struct Case
  {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
    { "one line", "only\r\n", "the M(H) file has fewer than two lines" },
    { "not a number",
      "c\r\nh\r\n0,0,2\r\n1000,x,2\r\n",
      "line 4: \"x\" is not a number" },
    { "no magnetisation",
      "c\r\nh\r\n0,0,2\r\n1000\r\n",
      "line 4: the last row has no magnetisation (rows are H, M, T)" },
    { "no temperature",
      "c\r\nh\r\n0,0,2\r\n1000,0.1\r\n",
      "line 4: the last row has no temperature (rows are H, M, T)" },
    { "zero temperature",
      "c\r\nh\r\n0,0,2\r\n1000,0.1,0\r\n",
      "line 4: the temperature \"0\" is not above 0 K" },
    { "negative temperature",
      "c\r\nh\r\n1000,0.1,-2\r\n",
      "line 3: the temperature \"-2\" is not above 0 K" },
    { "5001 rows",
      full,
      "line 5003: more than 5000 rows (an M(H) file holds at most 5000)" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseMhFile(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), c.message);
    }
  }
  // Exactly 5000 rows are read.
  const std::string most = full.substr(0, full.rfind("5000,"));
  EXPECT_EQ(parseMhFile(most).h.size(), 5000u);
}

TEST(MhFile, WrittenTextReadsBack)
{
  // The expected text shows the written formats: the tab becomes a blank, H is rounded to two
  // decimals, M keeps six significant digits and negative zero loses its sign.
  const std::string text = mhFileText("a\tcomment",
                                      { 0, 12345.678, -500 },
                                      { -0.0, 1.23456789, -0.01 },
                                      { 2, 2, 300.5 });
  EXPECT_EQ(text,
            "a comment\r\nH (Oe),M (muB/f.u.),T (K)\r\n"
            "0,0.00000,2\r\n12345.68,1.23457,2\r\n-500,-0.0100000,300.5\r\n");
  const MhData d = parseMhFile(text);
  ASSERT_EQ(d.h.size(), 3u);
  // Reading back gives the rounded 1.23457, not the value that was passed in.
  EXPECT_EQ(d.m[1], 1.23457);
}
