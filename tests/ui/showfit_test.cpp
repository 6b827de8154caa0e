#include "tests/core/fitbench.h"

#include "core/refine.h"
#include "ui/form.h"
#include "ui/showfit.h"

#include <gtest/gtest.h>

using namespace kovira;
using kovira::test::FitBench;
using Op = RecordingSurface::Op;

namespace {

struct Point
{
  double x, y;
};

std::vector<Point> curve(FitBench& b)
{
  std::vector<Point> out;
  for (const auto& it : b.ui.recording().items())
    if (it.op == Op::Dot && it.width == 2)
      out.push_back({ it.a, it.b });
  return out;
}

// Curves on the surface: runs of width-2 dots, each closed by width 1.
int curves(FitBench& b)
{
  int n = 0;
  bool inCurve = false;
  for (const auto& it : b.ui.recording().items()) {
    if (it.op == Op::Dot && it.width == 2)
      inCurve = true;
    if (it.op == Op::Width && it.a == 1 && inCurve) {
      ++n;
      inCurve = false;
    }
  }
  return n;
}

} // namespace

TEST(Showfit, CurveTemperaturesAndClipping)
{
  // Curie law, g = 2: chi T = 0.375 at every T, 1/chi = T / 0.375.
  struct Case
  {
    const char* name;
    Ctl view;
    const char *tmin, *tmax, *ymin, *ymax;
    std::size_t points;
    double firstX, lastX, firstY;
  };
  const Case cases[] = {
    { "0 passed over", Ctl::Option3, "0", "300", "0", "1", 50, 6, 300, 112.5 },
    { "downwards", Ctl::Option3, "300", "0", "0", "1", 50, 0, 294, 112.5 },
    { "50 temperatures", Ctl::Option3, "0", "1", "0", "1", 49, 6, 294, 112.5 },
    // Points beyond the top or the bottom of the frame are not drawn.
    { "above the frame", Ctl::Option3, "0", "300", "0", "0.3", 0, 0, 0, 0 },
    { "below the frame", Ctl::Option3, "0", "300", "0.4", "1", 0, 0, 0, 0 },
    // 1/chi = 16 T / 6 from 16 to 800: y = T, drawn up to 294.
    { "inverse view", Ctl::Option2, "0", "300", "0", "800", 49, 6, 294, 6 },
    // chi = 0.375 / T, y = 11250 / T: inside the frame from 42 K on.
    { "chi view",
      Ctl::Option1,
      "0",
      "300",
      "0",
      "0.01",
      44,
      42,
      300,
      11250.0 / 42 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.curieModel();
    b.ui.select(c.view);
    b.ui.setText(Ctl::Tmin, c.tmin);
    b.ui.setText(Ctl::Tmax, c.tmax);
    b.ui.setText(Ctl::ymin, c.ymin);
    b.ui.setText(Ctl::ymax, c.ymax);
    showfit(*b.rs, b.ui);
    const auto pts = curve(b);
    EXPECT_EQ(pts.size(), c.points);
    if (!pts.empty()) {
      EXPECT_DOUBLE_EQ(pts.front().x, c.firstX);
      EXPECT_DOUBLE_EQ(pts.back().x, c.lastX);
      EXPECT_DOUBLE_EQ(pts.front().y, c.firstY);
    }
    EXPECT_EQ(b.ui.recording().drawWidth(), 1);
    // No data: the residuals report it after the curve.
    EXPECT_EQ(b.ui.text(Ctl::remark),
              "Invalid fitting request: no experimental data loaded");
  }
}

TEST(Showfit, PolesPassedOverAndJvalLoaded)
{
  // TIP = -0.0025 cancels the Curie law at 150 K: that 1/chi is passed over.
  FitBench b;
  b.curieModel();
  b.rs->nJ = 1;
  b.ui.select(Ctl::Option2);
  b.ui.setText(Ctl::TIP, "-0.0025");
  b.ui.setText(Ctl::ymin, "-100000");
  b.ui.setText(Ctl::ymax, "100000");
  b.ui.setText(Ctl::J1value, "-12.5");
  b.ui.setText(Ctl::J2value, "not read");
  b.rs->Jval[2] = 7;
  showfit(*b.rs, b.ui);
  const auto pts = curve(b);
  EXPECT_EQ(pts.size(), 49u);
  for (const auto& p : pts)
    EXPECT_NE(p.x, 150);
  EXPECT_EQ(b.rs->Jval[1], -12.5f);
  EXPECT_EQ(b.rs->Jval[2], 7);

  // No view selected: nothing drawn, residuals still computed.
  FitBench n;
  n.curieModel();
  n.ui.clearGroup(Ctl::Option1);
  n.points({ 10 }, { 0.0375f });
  showfit(*n.rs, n.ui);
  EXPECT_EQ(curve(n).size(), 0u);
  EXPECT_EQ(n.ui.text(Ctl::RX), "0");
}

TEST(Showfit, FitClicks)
{
  struct Case
  {
    const char* name;
    const char *tmin, *tmax, *ymin, *ymax, *g;
    const char* error; // empty: succeeds
  };
  const Case cases[] = {
    { "ok", "0", "300", "0", "1", "2", "" },
    { "equal T range",
      "5",
      "5",
      "0",
      "1",
      "2",
      "Error: Tmin and Tmax are equal (5): the model curve has no "
      "temperature range" },
    { "equal y range",
      "0",
      "300",
      "1",
      "1",
      "2",
      "Error: Ymin and Ymax are equal (1): the model curve has no y range" },
    { "g not a number",
      "0",
      "300",
      "0",
      "1",
      "g",
      "Error: the g field (\"g\") is not a number" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.curieModel();
    b.points({ 10, 20 }, { 0.0375f, 0.02f });
    b.ui.setText(Ctl::Tmin, c.tmin);
    b.ui.setText(Ctl::Tmax, c.tmax);
    b.ui.setText(Ctl::ymin, c.ymin);
    b.ui.setText(Ctl::ymax, c.ymax);
    b.ui.setText(Ctl::g_value, c.g);
    b.ui.setText(Ctl::RX, "old");
    ClickResult r = click(*b.rs, b.ui, Ctl::Command11);
    if (*c.error == 0) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(curves(b), 1);
      // Second point: 0.02 against 0.01875.
      EXPECT_EQ(b.ui.text(Ctl::RX), "0.031");
      // A second Fit adds a second curve.
      b.ui.setText(Ctl::g_value, "2.1");
      ASSERT_TRUE(click(*b.rs, b.ui, Ctl::Command11).ok);
      EXPECT_EQ(curves(b), 2);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(b.ui.text(Ctl::remark), c.error);
      EXPECT_EQ(curve(b).size(), 0u);
      EXPECT_EQ(b.ui.text(Ctl::RX), "old");
    }
  }
}

TEST(Refine, OneCurvePerCycleThenReplot)
{
  FitBench b;
  b.curieModel();
  b.points({ 10, 20 }, { 0.0375f, 0.01875f });
  int shown = 0;
  std::vector<int> seen;
  RefineHooks hooks;
  hooks.showfit = [&] {
    showfit(*b.rs, b.ui);
    seen.push_back(curves(b));
    ++shown;
  };
  hooks.replot = [&] { replot(*b.rs, b.ui); };
  refine(*b.rs, b.ui, hooks);
  EXPECT_EQ(seen, (std::vector<int>{ 1, 2, 3, 4, 5 }));
  // The replot redraws the frame and the data: one curve is left.
  EXPECT_EQ(curves(b), 1);
}

TEST(Refine, ClickReportsInOrder)
{
  struct Case
  {
    const char* name;
    bool data;
    bool target;
    std::vector<std::string> remarks;
  };
  const std::string noData =
    "Invalid fitting request: no experimental data loaded";
  const std::string tol = "Tolerance in J:  .375 K; in g .0015625";
  const Case cases[] = {
    { "no data",
      false,
      true,
      { "refining against XT",
        noData,
        noData,
        noData,
        noData,
        noData,
        noData,
        tol } },
    { "no target",
      true,
      false,
      { "Error: no refinement target selected; load a fitting function "
        "first" } },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitBench b;
    b.curieModel();
    if (c.data)
      b.points({ 10 }, { 0.0375f });
    if (!c.target)
      b.ui.clearGroup(Ctl::Option5);
    b.tick({ Ctl::thetacheck });
    b.ui.setText(Ctl::theta, "0.5");
    const ClickResult r = click(*b.rs, b.ui, Ctl::Command9);
    EXPECT_EQ(r.ok, c.target);
    EXPECT_EQ(b.ui.remarks, c.remarks);
    EXPECT_EQ(b.ui.text(Ctl::theta), "0.5");
  }
}
