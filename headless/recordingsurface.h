#pragma once
#include "core/surface.h"

#include <string>
#include <vector>

namespace kovira {

// A surface that keeps a list of what was drawn since the last clear, for
// kovira-batch and the tests.
class RecordingSurface : public Surface
{
public:
  enum class Op
  {
    Scale,
    Line,
    Box,
    Dot,
    Circle,
    Width
  };
  struct Item
  {
    Op op;
    double a = 0, b = 0, c = 0, d = 0;
    std::optional<Rgb> colour;
    int width = 1; // drawing width in force for Dot
  };

  void clear() override;
  void setScale(double left, double top, double right, double bottom) override;
  void line(double x1, double y1, double x2, double y2) override;
  void box(double x1, double y1, double x2, double y2) override;
  void dot(double x, double y) override;
  void circle(double x, double y, double r, std::optional<Rgb> colour) override;
  void setDrawWidth(int pixels) override;

  const std::vector<Item>& items() const { return m_items; }
  int clears() const { return m_clears; }
  int drawWidth() const { return m_width; }
  std::size_t count(Op op) const;
  // Dots drawn at width 2 (model-curve points) since the last clear.
  std::size_t curvePoints() const;

private:
  std::vector<Item> m_items;
  int m_clears = 0;
  int m_width = 1;
};

} // namespace kovira
