#include "fitbench.h"

#include "base/failure.h"
#include "core/merit.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kovira;
using kovira::test::FitBench;

namespace {

// Against a constant model chi = 0.5: deviations 3/256, -4/256 and 0 at
// 10, 20 and 30 K, all exact in single precision.
const std::vector<float> T3 = { 10, 20, 30 };
const std::vector<float> X3 = { 0.5f + 3.0f / 256, 0.5f - 4.0f / 256, 0.5f };

} // namespace

TEST(Merit, MeasuresOverTheWindow)
{
  struct Case
  {
    const char* name;
    Measure measure;
    const char *tmin, *tmax;
    std::vector<float> t, x;
    double expected;
  };
  const Case cases[] = {
    // sqrt(S) = 5/256 = 0.01953125; / (3 - 1), truncated to 5 decimals.
    { "worked example", Measure::Chi, "0", "300", T3, X3, 0.00976 },
    { "both bounds inclusive", Measure::Chi, "10", "30", T3, X3, 0.00976 },
    // sqrt((30/256)^2 + (80/256)^2) / 2 = 0.1668..., 3 decimals.
    { "chi T", Measure::ChiT, "0", "300", T3, X3, 0.166 },
    // One point in the window: |deviation|, neither divided nor truncated.
    { "one point", Measure::Chi, "15", "25", T3, X3, 4.0 / 256 },
    { "one point chi T", Measure::ChiT, "15", "25", T3, X3, 80.0 / 256 },
    { "none in the window", Measure::Chi, "31", "300", T3, X3, 0 },
    { "window below the data", Measure::ChiT, "0", "5", T3, X3, 0 },
    { "no data", Measure::InvChi, "0", "300", {}, {}, 0 },
    // r = 4, 2, 1 against 1/chi = 2: sqrt(5) / 2 = 1.118...
    { "inverse",
      Measure::InvChi,
      "0",
      "300",
      T3,
      { 0.25f, 0.5f, 1.0f },
      1.118 },
    // Tmax compared in single precision: the single 0.1 is inside "0.1".
    { "single-precision window",
      Measure::Chi,
      "0.1",
      "0.1",
      { 0.1f },
      { 0.625f },
      0.125 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.constantModel("0.5");
    b.points(c.t, c.x);
    b.ui.setText(Ctl::Tmin, c.tmin);
    b.ui.setText(Ctl::Tmax, c.tmax);
    EXPECT_EQ(evaluate(*b.rs, b.ui, c.measure), c.expected);
  }
}

TEST(Merit, ReciprocalIsKeptAsASingle)
{
  FitBench b;
  b.constantModel("0.5");
  b.points({ 7 }, { 0.3f });
  const double r = static_cast<double>(1.0f / 0.3f);
  ASSERT_NE(r, 1.0 / static_cast<double>(0.3f));
  EXPECT_EQ(fitinvchi(*b.rs, b.ui), std::fabs(r - 2.0));
}

TEST(Merit, SelectedMeasureFollowsTheOptions)
{
  FitBench b;
  b.constantModel("0.5");
  b.points(T3, X3);
  b.ui.clearGroup(Ctl::Option5);
  EXPECT_EQ(selectedMeasure(b.ui), Measure::None);
  EXPECT_THROW(selectedFigure(*b.rs, b.ui), Failure);
  b.ui.select(Ctl::Option5);
  EXPECT_EQ(selectedFigure(*b.rs, b.ui), 0.00976);
  b.ui.select(Ctl::Option7);
  EXPECT_EQ(selectedFigure(*b.rs, b.ui), 0.166);
  b.ui.select(Ctl::Option6);
  EXPECT_EQ(selectedFigure(*b.rs, b.ui), fitinvchi(*b.rs, b.ui));
}

TEST(Merit, FailuresNameTheCause)
{
  struct Case
  {
    const char* name;
    Measure measure;
    const char *tip, *tmin, *tmax;
    std::vector<float> x;
    const char* message; // empty: no failure
  };
  const Case cases[] = {
    { "measured chi 0",
      Measure::InvChi,
      "0.5",
      "0",
      "300",
      { 0.5f, 0, 0.5f },
      "measured susceptibility is 0 at T = 20 K" },
    { "model chi 0",
      Measure::InvChi,
      "0",
      "0",
      "300",
      X3,
      "model susceptibility is 0 at T = 10 K" },
    { "Tmin not a number",
      Measure::Chi,
      "0.5",
      "low",
      "300",
      X3,
      "the Tmin field (\"low\") is not a number" },
    { "Tmax not a number",
      Measure::Chi,
      "0.5",
      "0",
      "",
      X3,
      "the Tmax field (\"\") is not a number" },
    // Tmax is read only for a point that passes Tmin.
    { "Tmax unread", Measure::Chi, "0.5", "50", "high", X3, "" },
    // A measured chi of 0 outside the window is never used.
    { "zero outside",
      Measure::InvChi,
      "0.5",
      "15",
      "300",
      { 0, 0.5f, 0.5f },
      "" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.constantModel(c.tip);
    b.points(T3, c.x);
    b.ui.setText(Ctl::Tmin, c.tmin);
    b.ui.setText(Ctl::Tmax, c.tmax);
    if (*c.message == 0) {
      EXPECT_NO_THROW(evaluate(*b.rs, b.ui, c.measure));
      continue;
    }
    try {
      evaluate(*b.rs, b.ui, c.measure);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.message);
    }
  }
}

TEST(Merit, ModelFailureNamesTheTemperature)
{
  FitBench b;
  b.curieModel();
  b.points({ 0, 10 }, { 0.5f, 0.5f });
  b.ui.select(Ctl::Option5);
  try {
    selectedFigure(*b.rs, b.ui);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("T = 0 K"), std::string::npos)
      << f.what();
  }
}

TEST(Residuals, SumsOverAllPoints)
{
  struct Case
  {
    const char* name;
    const char *tmin, *tmax;
    std::vector<float> t, x;
    const char *rx, *r1x, *rxt, *combi;
  };
  // Against chi = 0.5: relative deviations 1, 0, 0 in chi and 0.5, 0, 0 in
  // 1/chi, T |xo - xc| = 1, 0, 0. Each mean is truncated on its own; CFOM
  // from the unrounded sums is 0.833, above 0.333 + 0.166 + 0.333.
  const Case cases[] = {
    { "cfom from unrounded sums",
      "0",
      "300",
      { 4, 10, 20 },
      { 0.25f, 0.5f, 0.5f },
      "0.333",
      "0.166",
      "0.333",
      "0.833" },
    { "window ignored",
      "100",
      "200",
      { 4, 10, 20 },
      { 0.25f, 0.5f, 0.5f },
      "0.333",
      "0.166",
      "0.333",
      "0.833" },
    { "two points",
      "0",
      "300",
      { 10, 20 },
      { 0.25f, 1.0f },
      "0.75",
      "0.75",
      "6.25",
      "7.75" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.constantModel("0.5");
    b.points(c.t, c.x);
    b.ui.setText(Ctl::Tmin, c.tmin);
    b.ui.setText(Ctl::Tmax, c.tmax);
    b.ui.setText(Ctl::remark, "before");
    calcresiduals(*b.rs, b.ui);
    EXPECT_EQ(b.ui.text(Ctl::RX), c.rx);
    EXPECT_EQ(b.ui.text(Ctl::R1X), c.r1x);
    EXPECT_EQ(b.ui.text(Ctl::RXT), c.rxt);
    EXPECT_EQ(b.ui.text(Ctl::combi), c.combi);
    EXPECT_EQ(b.ui.text(Ctl::remark), "before");
  }
}

TEST(Residuals, NoDataAndFailures)
{
  FitBench b;
  b.constantModel("0.5");
  b.ui.setText(Ctl::RX, "1.5");
  calcresiduals(*b.rs, b.ui);
  for (Ctl c : { Ctl::RX, Ctl::R1X, Ctl::RXT, Ctl::combi })
    EXPECT_EQ(b.ui.text(c), "0");
  EXPECT_EQ(b.ui.text(Ctl::remark),
            "Invalid fitting request: no experimental data loaded");

  // A failing point leaves the four fields at "0", as set before the sums.
  b.points({ 4, 10 }, { 0.25f, 0 });
  b.ui.setText(Ctl::RX, "1.5");
  try {
    calcresiduals(*b.rs, b.ui);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()),
              "measured susceptibility is 0 at T = 10 K");
  }
  EXPECT_EQ(b.ui.text(Ctl::RX), "0");
}
