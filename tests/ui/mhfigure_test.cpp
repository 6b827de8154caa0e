// The M(H) figure: marker sets per isotherm and the model's curve hook.
#include "base/failure.h"
#include "ui/mhfigure.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kovira;

namespace {

MhData twoIsotherms()
{
  MhData d;
  d.file = "ni.dat";
  d.h = { 0, 20000, 40000, 40000, 20000 };
  d.m = { 0, 1.0, 1.6, 1.2, 0.6 };
  d.t = { 2, 2, 2, 5, 5 };
  return d;
}

// A line through the origin per isotherm: M = H / (25000 T) mu_B.
std::vector<double> line(double t, const std::vector<double>& h)
{
  std::vector<double> m;
  for (double x : h)
    m.push_back(x / 25000 / t * 2);
  return m;
}

} // namespace

TEST(MhFigure, OneLinePerIsothermThroughTheHookWithResiduals)
{
  FigureOptions o;
  o.view = FigureView::Mh;
  o.residuals = true;
  o.curvePoints = 11;
  FigureLabels labels;
  labels.model = "Ni(II), D = 5 K";
  const Figure f = buildMhFigure(twoIsotherms(), o, labels, line);
  EXPECT_EQ(f.setLabels, (std::vector<std::string>{ "2 K", "5 K" }));
  EXPECT_EQ(f.curveLabel, "Ni(II), D = 5 K");
  EXPECT_EQ(f.main.y.title,
            "M / \xCE\xBC"
            "B");
  // Two lines of 11 points, each ended by a break.
  ASSERT_EQ(f.main.curveX.size(), 24u);
  EXPECT_TRUE(std::isnan(f.main.curveX[11]) && std::isnan(f.main.curveY[23]));
  EXPECT_EQ(f.main.curveX[10], 40.0);
  EXPECT_DOUBLE_EQ(f.main.curveY[10], 1.6);
  // Observed minus model at the measured fields, in the isotherms' order.
  ASSERT_TRUE(f.residual);
  EXPECT_EQ(f.residual->dataSet, (std::vector<int>{ 0, 0, 0, 1, 1 }));
  const std::vector<double> expected = { 0, 0.2, 0, 0.56, 0.28 };
  ASSERT_EQ(f.residual->dataY.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(f.residual->dataY[i], expected[i], 1e-12) << i;

  // M against H/T: the same points, x = H / T in kOe/K.
  o.view = FigureView::MhT;
  const Figure r = buildMhFigure(twoIsotherms(), o, labels, line);
  EXPECT_DOUBLE_EQ(r.main.dataX[3], 8.0);
  EXPECT_EQ(r.main.x.title, "H/T / kOe K\xE2\x81\xBB\xC2\xB9");
}

TEST(MhFigure, AFailingModelLeavesTheMarkersAndSaysWhy)
{
  FigureOptions o;
  o.view = FigureView::Mh;
  const Figure f = buildMhFigure(
    twoIsotherms(), o, {}, [](double, const std::vector<double>&) {
      throw Failure("no field direction grid");
      return std::vector<double>();
    });
  EXPECT_TRUE(f.main.curveX.empty());
  EXPECT_EQ(f.note, "no model curve: no field direction grid");
  EXPECT_EQ(f.main.dataX.size(), 5u);
  EXPECT_TRUE(f.curveLabel.empty());
  // Without a hook: markers only, and no residual panel to show.
  o.residuals = true;
  const Figure g = buildMhFigure(twoIsotherms(), o, {}, MhCurve());
  EXPECT_FALSE(g.residual);
  EXPECT_EQ(g.dataLabel, "ni.dat");
  EXPECT_LE(g.main.x.lo, 0.0);
  EXPECT_GE(g.main.x.hi, 40.0);
}
