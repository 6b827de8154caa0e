#include "recordingsurface.h"

namespace kovira {

void RecordingSurface::clear()
{
  m_items.clear();
  ++m_clears;
}

void RecordingSurface::setScale(double left,
                                double top,
                                double right,
                                double bottom)
{
  m_items.push_back({ Op::Scale, left, top, right, bottom, {}, m_width });
}

void RecordingSurface::line(double x1, double y1, double x2, double y2)
{
  m_items.push_back({ Op::Line, x1, y1, x2, y2, {}, m_width });
}

void RecordingSurface::box(double x1, double y1, double x2, double y2)
{
  m_items.push_back({ Op::Box, x1, y1, x2, y2, {}, m_width });
}

void RecordingSurface::dot(double x, double y)
{
  m_items.push_back({ Op::Dot, x, y, 0, 0, {}, m_width });
}

void RecordingSurface::circle(double x,
                              double y,
                              double r,
                              std::optional<Rgb> colour)
{
  m_items.push_back({ Op::Circle, x, y, r, 0, colour, m_width });
}

void RecordingSurface::setDrawWidth(int pixels)
{
  m_width = pixels;
  m_items.push_back(
    { Op::Width, static_cast<double>(pixels), 0, 0, 0, {}, pixels });
}

std::size_t RecordingSurface::count(Op op) const
{
  std::size_t n = 0;
  for (const auto& it : m_items)
    if (it.op == op)
      ++n;
  return n;
}

std::size_t RecordingSurface::curvePoints() const
{
  std::size_t n = 0;
  for (const auto& it : m_items)
    if (it.op == Op::Dot && it.width == 2)
      ++n;
  return n;
}

} // namespace kovira
