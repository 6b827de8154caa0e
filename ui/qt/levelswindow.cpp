/*
 * Shows the cluster's energy levels from modelLevels as a bar diagram. refresh asks the form's run
 * state and controls for the levels at the spin box's temperature, keeps them with a matching
 * energy axis and repaints. paintEvent lays the levels out in one column per distinct S value,
 * with the axis on the left. A failing computation leaves no levels, puts the error text in the
 * message and paints a blank white window.
 */
#include "levelswindow.h"

#include "base/failure.h"
#include "mainwindow.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace kovira {

LevelsWindow::LevelsWindow(MainWindow& form, QWidget* parent)
  : QWidget(parent, Qt::Window)
  , m_form(form)
  , m_T(new QDoubleSpinBox)
  , m_message(new QLabel)
{
  setObjectName("EnergyLevels");
  setWindowTitle("Energy levels");
  m_T->setObjectName("temperature");
  m_T->setRange(0.1, 10000);
  m_T->setDecimals(1);
  // Set before the signal below is connected, so building the window computes nothing; the levels
  // stay empty until refresh is first called.
  m_T->setValue(300);
  m_T->setSuffix(" K");
  m_message->setObjectName("message");
  m_message->setWordWrap(true);
  auto* again = new QPushButton("Refresh");
  connect(again, &QPushButton::clicked, this, [this] { refresh(); });
  // Every step of the spin box recomputes the levels at the new temperature.
  connect(m_T, &QDoubleSpinBox::valueChanged, this, [this] { refresh(); });
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Populations at"));
  top->addWidget(m_T);
  top->addWidget(again);
  top->addStretch();
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addStretch();
  v->addWidget(m_message);
  resize(420, 480);
}

QString LevelsWindow::message() const
{
  return m_message->text();
}

void LevelsWindow::refresh()
{
  try {
    m_levels = modelLevels(m_form.runState(), m_form.controls(), m_T->value());
    m_message->setText(
      QString("%1 levels; bar length = population").arg(m_levels.size()));
  } catch (const std::exception& f) { // Failure, OutOfMemory, a library's
    // With no levels the diagram paints only its white background, and the message carries the
    // error.
    m_levels.clear();
    m_message->setText(f.what());
  }
  double top = 0;
  for (const LevelRow& r : m_levels)
    top = std::max(top, r.energy);
  // The axis runs from 0 to the highest level; when that is 0 (a single level, or none) the span
  // is set to 1 so the axis is not built over an empty range.
  m_axis = linearAxis(0, top > 0 ? top : 1, 5);
  m_axis.title =
    "E / K" + (m_axis.title.empty() ? "" : " (" + m_axis.title + ")");
  QWidget::update();
}

void LevelsWindow::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (m_levels.empty())
    return;
  // Columns by spin, energy upwards; the drawing area between the controls
  // at the top and the message at the bottom, the energy axis on its left.
  std::map<double, int> column;
  // The std::map sorts the spins, so columns run in ascending S from left to right, and a negative
  // S, labelled zero field, comes first.
  for (const LevelRow& r : m_levels)
    column.emplace(r.S, 0);
  int c = 0;
  for (auto& [S, i] : column)
    i = c++;
  const QFontMetrics fm(font());
  int labelWidth = 0;
  for (const Tick& t : m_axis.ticks)
    labelWidth = std::max(
      labelWidth, fm.horizontalAdvance(QString::fromStdString(t.label)));
  // A left margin of 8, one line height for the rotated title plus 4, the widest tick label, and 6
  // for the ticks, which reach 5 px left of the axis line.
  const int axisX = 8 + fm.height() + 4 + labelWidth + 6;
  const QRect area = rect().adjusted(axisX + 6, 50, -10, -50);
  const double lo = m_axis.lo, hi = m_axis.hi;
  auto yOf = [&](double e) {
    // Energy lo lands on the area's bottom edge and hi on its top: with lo 0, hi 100 and a 300 px
    // area, 25 K sits 75 px above the bottom.
    return area.bottom() - (e - lo) / (hi - lo) * area.height();
  };
  const double colWidth = area.width() / static_cast<double>(column.size());
  p.setPen(Qt::black);
  for (const auto& [S, i] : column)
    p.drawText(QPointF(area.left() + (i + 0.3) * colWidth, area.bottom() + 16),
               S < 0 ? QString("zero field") : QString("S=%1").arg(S));
  p.drawLine(QPointF(axisX, area.top()), QPointF(axisX, area.bottom()));
  for (double m : m_axis.minor)
    p.drawLine(QPointF(axisX - 2, yOf(m)), QPointF(axisX, yOf(m)));
  for (const Tick& t : m_axis.ticks) {
    const double y = yOf(t.value);
    p.drawLine(QPointF(axisX - 5, y), QPointF(axisX, y));
    const QString s = QString::fromStdString(t.label);
    p.drawText(QPointF(axisX - 7 - fm.horizontalAdvance(s),
                       y + (fm.ascent() - fm.descent()) / 2.0),
               s);
  }
  const QString title = QString::fromStdString(m_axis.title);
  p.save();
  // Moves the origin to the middle of the left margin, shifted down by half the title's width, so
  // that after the turn by -90 degrees the title reads upwards, centred on the area; save and
  // restore keep the rotation off the bars.
  p.translate(8 + fm.ascent(),
              area.center().y() + fm.horizontalAdvance(title) / 2.0);
  p.rotate(-90);
  p.drawText(QPointF(0, 0), title);
  p.restore();
  for (const LevelRow& r : m_levels) {
    const double y = yOf(r.energy);
    const double x0 = area.left() + column[r.S] * colWidth + 4;
    // The length grows with the square root of the population and never falls under 5 % of the
    // column: population 0.25 gives half, and 0.0001 gives the 0.05 floor.
    const double len = (colWidth - 8) * std::max(0.05, std::sqrt(r.population));
    p.setPen(QPen(Qt::darkBlue, 2));
    p.drawLine(QPointF(x0, y), QPointF(x0 + len, y));
    if (r.sz2 >= 0) {
      // An anisotropic level: its <Sz^2> and degeneracy beside it.
      p.setPen(Qt::black);
      // Prints <Sz^2> to two decimals and the level's count in parentheses, such as 2.50 (3), just
      // right of the bar.
      p.drawText(QPointF(x0 + len + 4, y + fm.ascent() / 2.0 - 1),
                 QString("%1 (%2)").arg(r.sz2, 0, 'f', 2).arg(r.count));
    }
  }
}

} // namespace kovira
