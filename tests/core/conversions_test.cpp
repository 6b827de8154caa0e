#include "base/conversions.h"
#include "base/failure.h"
#include "core/fieldnumber.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace kovira;

TEST(Conversions, NumtextAndSigntextForms)
{
  struct Case
  {
    const char* name;
    std::string got, want;
  };
  const Case cases[] = {
    { "double 0.01", numtext(0.01), "0.01" },
    { "double -0.5", numtext(-0.5), "-0.5" },
    { "integral", numtext(300.0), "300" },
    { "single 12.3", numtext(12.3f), "12.3" },
    { "single widened",
      numtext(static_cast<double>(12.3f)),
      "12.3000001907349" },
    { "zero", numtext(0.0), "0" },
    { "negative zero", numtext(-0.0), "0" },
    { "int16", numtext(std::int16_t{ -32768 }), "-32768" },
    { "small exponent", numtext(0.00001), "1E-05" },
    { "large exponent", numtext(123456789.0f), "1.234568E+08" },
    { "negative exponent", numtext(-0.0000025), "-2.5E-06" },
    { "at 1E-4 no exponent", numtext(0.0001), "0.0001" },
    { "15 digits", numtext(1.0 / 3), "0.333333333333333" },
    { "signtext .25", signtext(0.25), " .25" },
    { "signtext -.25", signtext(-0.25), "-.25" },
    { "signtext int16", signtext(std::int16_t{ 35 }), " 35" },
    { "signtext exponent", signtext(0.00001), " 1E-05" },
    { "signtext zero", signtext(0.0), " 0" },
    { "printnum 300", printnum(300.0), " 300 " },
    { "printnum -12.5", printnum(-12.5f), "-12.5 " },
    { "printnum .5", printnum(0.5), " .5 " },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_THROW(numtext(std::nan("")), Failure);
  EXPECT_THROW(signtext(HUGE_VAL), Failure);
}

TEST(Conversions, StrictReaders)
{
  struct Case
  {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
    { " 2 ", true, 2 },   { "\t-1.5e3\t", true, -1500 },
    { ".5", true, 0.5 },  { "5.", true, 5 },
    { "+7", true, 7 },    { "1E-3", true, 0.001 },
    { "", false, 0 },     { "   ", false, 0 },
    { "abc", false, 0 },  { "1,5", false, 0 },
    { "0x10", false, 0 }, { "inf", false, 0 },
    { "nan", false, 0 },  { "1e", false, 0 },
    { ".", false, 0 },    { "1 2", false, 0 },
    { "--1", false, 0 },  { "1.2.3", false, 0 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = parseDouble(c.text);
    ASSERT_EQ(d.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*d, c.value);
    }
  }
  // Single precision is rounded from the text itself.
  EXPECT_EQ(strictsingle("12.3"), 12.3f);
  EXPECT_EQ(strictsingle("0.1"), 0.1f);
  // The message names the field and shows its text.
  struct Refused
  {
    std::function<void()> read;
    const char* message;
  };
  const Refused refused[] = {
    { [] { strictsingle("abc", "Tmin"); },
      "the Tmin field (\"abc\") is not a number" },
    { [] { strictdouble("x", "g_value"); },
      "the g field (\"x\") is not a number" },
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.message);
    try {
      r.read();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_STREQ(f.what(), r.message);
    }
  }
}

TEST(Conversions, LeadnumAndFloordec)
{
  EXPECT_EQ(leadnum("12abc"), 12);
  EXPECT_EQ(leadnum("abc"), 0);
  EXPECT_EQ(leadnum(""), 0);
  EXPECT_EQ(leadnum("1/2"), 1);
  EXPECT_EQ(leadnum(" 2 .5\n"), 2.5);
  EXPECT_EQ(leadnum("1e"), 1);
  EXPECT_EQ(leadnum("-3.5e1x"), -35);

  EXPECT_DOUBLE_EQ(floordec(-1.25, 1), -1.3);
  EXPECT_DOUBLE_EQ(floordec(2.99, 1), 2.9);
  EXPECT_EQ(numtext(floordec(-10.567, 2)), "-10.57");
  EXPECT_EQ(numtext(floordec(0.12345, 4)), "0.1234");
  EXPECT_EQ(numtext(floordec(-0.12345, 4)), "-0.1235");
}

TEST(Conversions, OutOfRangeIsNoNumber)
{
  // Found by fuzzing: ".5e+66" rounded to single gave infinity, which no
  // field can show again.
  EXPECT_FALSE(parseSingle(".5e+66").has_value());
  EXPECT_EQ(*parseDouble(".5e+66"), 0.5e66);
  EXPECT_FALSE(parseDouble("1e400").has_value());
  EXPECT_EQ(*parseSingle("1e-50"), 0.0f);
  EXPECT_EQ(*parseDouble("-1e-400"), 0.0);
}

TEST(Conversions, FloordecOfHugeValuesKeepsThem)
{
  // Found by fuzzing: 3.3e305 * 1000 overflowed to infinity.
  EXPECT_EQ(floordec(33e304, 3), 33e304);
  EXPECT_EQ(numtext(floordec(-1.7e308, 4)), "-1.7E+308");
}
