/*
 * Tests the results text behind the Save data command. It holds a comment line, a fit line, a
 * residual line, then one row per point of temperature, chi and chi·T. When the fit panel is
 * visible, 51 model curve rows follow. FitBench supplies the run state and an in-memory form, and
 * the results are rendered to strings, compared line by line or against a stored file.
 */
#include "tests/core/fitbench.h"
#include "tests/tempdir.h"
#include "tests/testfiles.h"

#include "base/failure.h"
#include "io/resultsfile.h"
#include "ui/form.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

using namespace kovira;
using kovira::test::FitBench;

using kovira::test::slurp;
using kovira::test::TempDir;

namespace {

// Renders into a string stream, so tests see the exact bytes without touching disk.
std::string written(FitBench& b)
{
  std::ostringstream out;
  writeResults(out, *b.rs, b.ui);
  return out.str();
}

// Splits on CR LF only; a final CR LF adds no empty entry, because the position then passes the
// end and the loop stops.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos)
      end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

} // namespace

TEST(ResultsFile, Rows)
{
  struct Case
  {
    const char* name;
    float t, chi;
    const char* row;
  };
  // chi·T for 300 and 0.5 is 150. Leading zeros are dropped and each field is padded by blanks.
  const Case cases[] = {
    { "worked example", 300, 0.5f, " 300 , .5 , 150 " },
    // The single nearest 0.7 lies below it; the double floor shows it.
    { "chi as single", 10, 0.7f, " 10 , .699999 , 7 " },
    // Rounded to single before the floor: 1.8, not 1.79.
    { "temperature 1.8", 1.8f, 0.25f, " 1.8 , .25 , .45 " },
    { "truncated down", 12.349f, 0.0123456f, " 12.34 , .012345 , .152 " },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dataRow(c.t, c.chi), c.row);
  }
}

TEST(ResultsFile, FitLineAndPanelHidden)
{
  struct Case
  {
    const char* name;
    bool panel;
    float J;
    const char* fitLine;
  };
  // A positive J takes a leading blank where a negative one has its minus sign.
  const Case cases[] = {
    { "negative J",
      true,
      -12.5f,
      "Fit:  with g = 2, theta = 0,TIP = 0, J 1  = -12.5 " },
    { "positive J",
      true,
      12.5f,
      "Fit:  with g = 2, theta = 0,TIP = 0, J 1  =  12.5 " },
    { "panel hidden", false, -12.5f, "" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.curieModel();
    b.rs->nJ = 1;
    b.rs->Jval[1] = c.J;
    b.points({ 300, 10 }, { 0.5f, 0.7f });
    b.ui.setVisible(Ctl::Fit_window, c.panel);
    const auto l = lines(written(b));
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[1], c.fitLine);
    EXPECT_EQ(l[3], " 300 , .5 , 150 ");
    EXPECT_EQ(l[4], " 10 , .699999 , 7 ");
    // Five lines are the comment, fit, residual and two data rows; a visible panel adds 51 curve
    // rows.
    EXPECT_EQ(l.size(), c.panel ? 5u + 51u : 5u);
  }
}

TEST(ResultsFile, ByteForByte)
{
  // Panel hidden: comment, empty fit line, residual line, data rows.
  FitBench b;
  b.ui.setText(Ctl::comments, "Cu acetate\nsecond line");
  b.ui.setText(Ctl::RX, "0.012");
  b.ui.setText(Ctl::R1X, "0.034");
  b.ui.setText(Ctl::RXT, "0.5");
  b.ui.setText(Ctl::combi, "0.547");
  b.points({ 300, 1.8f }, { 0.5f, 0.7f });
  b.ui.setVisible(Ctl::Fit_window, false);
  std::ifstream expected(std::string(KOVIRA_SOURCE_DIR) +
                           "/tests/data/results-panel-hidden.txt",
                         std::ios::binary);
  ASSERT_TRUE(expected.good());
  const std::string want{ std::istreambuf_iterator<char>(expected), {} };
  EXPECT_EQ(written(b), want);
}

TEST(ResultsFile, EmptyFieldsAndNoData)
{
  FitBench b;
  b.curieModel();
  b.ui.setVisible(Ctl::Fit_window, true);
  for (Ctl c : { Ctl::comments, Ctl::RX, Ctl::R1X, Ctl::RXT, Ctl::combi })
    b.ui.setText(c, "");
  const std::string text = written(b);
  const auto l = lines(text);
  // Three header lines and 51 curve rows, with no data rows since no points were set.
  ASSERT_EQ(l.size(), 3u + 51u);
  // An empty comment leaves an empty first line, so the text starts with CR LF.
  EXPECT_EQ(text.substr(0, 2), "\r\n");
  EXPECT_EQ(l[1], "Fit:  with g = 2, theta = 0,TIP = 0");
  EXPECT_EQ(l[2],
            "Residuals: R(X)= (E[|(Xo-Xc)/Xo|])/n =  , R(1/X) = "
            "(E[|(1/Xo - 1/Xc).Xo|]/n =  , R(XT) = (E[|(Xo-Xc)|T]) =  "
            ", CFOM = R(X)+R(1/X)+R(XT)= ");
  // 0 K is written without a model value; Curie law at 6 K: 0.0625.
  EXPECT_EQ(l[3], " , , , 0 ,");
  EXPECT_EQ(l[4], " , , , 6 , .0625 , .375 ");
  EXPECT_EQ(l.back(), " , , , 300 , .00125 , .375 ");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(ResultsFile, CurveRange)
{
  struct Case
  {
    const char *tmin, *tmax;
    std::size_t rows;
    const char *first, *last;
  };
  // The curve goes from Tmin to Tmax in steps of a fiftieth of the span. From 300 to 0 it falls by
  // 6 over 51 rows.
  const Case cases[] = {
    { "300", "0", 51, " , , , 300 , .00125 , .375 ", " , , , 0 ," },
    // Tmin = Tmax: one row, not an endless file.
    { "5", "5", 1, " , , , 5 , .075 , .375 ", " , , , 5 , .075 , .375 " },
    // The running sum of 0.02 passes 1 before the 51st row.
    { "0", "1", 50, " , , , 0 ,", " , , , .98 , .382653 , .375 " },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tmin) + ".." + c.tmax);
    FitBench b;
    b.curieModel();
    b.ui.setVisible(Ctl::Fit_window, true);
    b.ui.setText(Ctl::Tmin, c.tmin);
    b.ui.setText(Ctl::Tmax, c.tmax);
    const auto l = lines(written(b));
    ASSERT_EQ(l.size(), 3 + c.rows);
    EXPECT_EQ(l[3], c.first);
    EXPECT_EQ(l.back(), c.last);
  }
}

TEST(ResultsFile, SaveDataCommand)
{
  TempDir dir;
  const auto target = dir.path / "run.txt";
  kovira::test::FitBench b;
  b.curieModel();
  b.points({ 300 }, { 0.5f });
  b.ui.setVisible(Ctl::Fit_window, false);

  // Cancelled: nothing written.
  EXPECT_TRUE(click(*b.rs, b.ui, Ctl::Command4).ok);
  EXPECT_EQ(dir.entries(), 0u);
  EXPECT_EQ(b.ui.dialogs().back(), "save|*.txt|*.txt");

  // The queued answer is what the next save dialog returns, so this click writes to target.
  b.ui.queueAnswer(target.string());
  ASSERT_TRUE(click(*b.rs, b.ui, Ctl::Command4).ok);
  const std::string first = slurp(target);
  // Four lines: comment, empty fit line, residual line and the one data row.
  EXPECT_EQ(lines(first).size(), 4u);
  EXPECT_EQ(dir.entries(), 1u);

  // A model failure at a curve row: an error, no temporary file left, the
  // earlier file intact.
  b.ui.setVisible(Ctl::Fit_window, true);
  // A g that is not a number makes the model fail while the curve rows are written.
  b.ui.setText(Ctl::g_value, "two");
  b.ui.setText(Ctl::remark, "before");
  b.ui.queueAnswer(target.string());
  ClickResult r = click(*b.rs, b.ui, Ctl::Command4);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(b.ui.text(Ctl::remark).rfind("Error: ", 0), 0u);
  EXPECT_EQ(slurp(target), first);
  EXPECT_EQ(dir.entries(), 1u);

  // Replacing works and leaves one file.
  b.ui.setText(Ctl::g_value, "2");
  b.ui.queueAnswer(target.string());
  ASSERT_TRUE(click(*b.rs, b.ui, Ctl::Command4).ok);
  // The visible panel now adds the 51 curve rows to the four lines.
  EXPECT_EQ(lines(slurp(target)).size(), 4u + 51u);
  EXPECT_EQ(dir.entries(), 1u);
}
