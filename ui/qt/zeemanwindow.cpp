#include "zeemanwindow.h"

#include "core/chicalc.h"
#include "mainwindow.h"
#include "ui/anisocommands.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

namespace kovira {

namespace {

QDoubleSpinBox* angleBox(const char* name, double lo, double hi)
{
  auto* b = new QDoubleSpinBox;
  b->setObjectName(name);
  b->setRange(lo, hi);
  b->setDecimals(1);
  b->setSuffix(" \u00b0");
  return b;
}

// Wider than the labels a value axis needs.
int labelWidth(const FigureAxis& a, const QFontMetrics& fm)
{
  int w = 0;
  for (const Tick& t : a.ticks)
    w = std::max(w, fm.horizontalAdvance(QString::fromStdString(t.label)));
  return w;
}

} // namespace

ZeemanWindow::ZeemanWindow(MainWindow& form, QWidget* parent)
  : QWidget(parent, Qt::Window)
  , m_form(form)
  , m_theta(angleBox("theta", 0, 180))
  , m_phi(angleBox("phi", -360, 360))
  , m_bmax(new QDoubleSpinBox)
  , m_n(new QSpinBox)
  , m_message(new QLabel)
{
  setObjectName("ZeemanDiagram");
  setWindowTitle("Zeeman diagram");
  m_bmax->setObjectName("bmax");
  m_bmax->setRange(0.1, 1000);
  m_bmax->setDecimals(1);
  m_bmax->setValue(10);
  m_bmax->setSuffix(" T");
  m_n->setObjectName("fields");
  m_n->setRange(2, MaxZeemanFields);
  m_n->setValue(ZeemanFields);
  m_message->setObjectName("message");
  m_message->setWordWrap(true);
  auto* again = new QPushButton("Refresh");
  connect(again, &QPushButton::clicked, this, [this] { refresh(); });
  for (QDoubleSpinBox* b : { m_theta, m_phi, m_bmax })
    connect(b, &QDoubleSpinBox::editingFinished, this, [this] { refresh(); });
  connect(m_n, &QSpinBox::editingFinished, this, [this] { refresh(); });
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("B along \u03b8"));
  top->addWidget(m_theta);
  top->addWidget(new QLabel("\u03c6"));
  top->addWidget(m_phi);
  top->addWidget(new QLabel("up to"));
  top->addWidget(m_bmax);
  top->addWidget(new QLabel("fields"));
  top->addWidget(m_n);
  top->addWidget(again);
  top->addStretch();
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addStretch();
  v->addWidget(m_message);
  resize(560, 480);
}

QString ZeemanWindow::message() const
{
  return m_message->text();
}

void ZeemanWindow::setSettings(double theta, double phi, double bmax, int n)
{
  m_theta->setValue(theta);
  m_phi->setValue(phi);
  m_bmax->setValue(bmax);
  m_n->setValue(n);
  refresh();
}

std::string ZeemanWindow::words() const
{
  std::ostringstream words;
  words.precision(17);
  words << m_theta->value() << " " << m_phi->value() << " " << m_bmax->value()
        << " " << m_n->value();
  return words.str();
}

ZeemanWindow::Inputs ZeemanWindow::inputs() const
{
  const RunState& rs = m_form.runState();
  Inputs in;
  in.fitkind = rs.fitkind;
  in.model = rs.spinModel;
  in.words = words();
  try {
    in.params = currentParams(rs, m_form.controls());
    in.known = true;
  } catch (const std::exception&) { // a bad field: refresh() reports it
  }
  return in;
}

void ZeemanWindow::followForm()
{
  const Inputs now = inputs();
  if (now == m_inputs)
    return;
  if (m_seconds > m_quickSeconds) {
    m_message->setText(
      QString("The model, its parameters or the settings have changed since "
              "this diagram (it took %1 s): Refresh recomputes it.")
        .arg(m_seconds, 0, 'f', 1));
    return;
  }
  refresh();
}

void ZeemanWindow::refresh()
{
  m_inputs = inputs();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    m_diagram = zeemanAt(m_form.runState(), m_form.controls(), m_inputs.words);
    m_message->setText(QString("%1 levels at %2 fields; E above the lowest "
                               "level at zero field")
                         .arg(m_diagram.E.front().size())
                         .arg(m_diagram.B.size()));
  } catch (const std::exception& f) { // Failure, OutOfMemory, a library's
    m_diagram = ZeemanDiagram();
    m_message->setText(f.what());
  }
  m_seconds =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
      .count();
  double lo = 0, hi = 0;
  for (const std::vector<double>& levels : m_diagram.E) {
    lo = std::min(lo, levels.front());
    hi = std::max(hi, levels.back());
  }
  m_y = linearAxis(lo, hi > lo ? hi : lo + 1, 5);
  m_y.title = "E / K" + (m_y.title.empty() ? "" : " (" + m_y.title + ")");
  m_x = linearAxis(0, m_bmax->value(), 5, false);
  m_x.title = "B / T" + (m_x.title.empty() ? "" : " (" + m_x.title + ")");
  QWidget::update();
}

void ZeemanWindow::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (m_diagram.B.size() < 2)
    return;
  const QFontMetrics fm(font());
  const int axisX = 8 + fm.height() + 4 + labelWidth(m_y, fm) + 6;
  // Between the controls at the top and the message and B axis below.
  const QRect area =
    rect().adjusted(axisX, 50, -16, -(50 + 2 * fm.height() + 10));
  auto xOf = [&](double b) {
    return area.left() + (b - m_x.lo) / (m_x.hi - m_x.lo) * area.width();
  };
  auto yOf = [&](double e) {
    return area.bottom() - (e - m_y.lo) / (m_y.hi - m_y.lo) * area.height();
  };
  p.setPen(Qt::black);
  p.drawRect(area);
  for (const Tick& t : m_y.ticks) {
    const double y = yOf(t.value);
    p.drawLine(QPointF(area.left() - 5, y), QPointF(area.left(), y));
    const QString s = QString::fromStdString(t.label);
    p.drawText(QPointF(area.left() - 7 - fm.horizontalAdvance(s),
                       y + (fm.ascent() - fm.descent()) / 2.0),
               s);
  }
  for (double m : m_y.minor)
    p.drawLine(QPointF(area.left() - 2, yOf(m)), QPointF(area.left(), yOf(m)));
  for (const Tick& t : m_x.ticks) {
    const double x = xOf(t.value);
    p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 5));
    const QString s = QString::fromStdString(t.label);
    p.drawText(QPointF(x - fm.horizontalAdvance(s) / 2.0,
                       area.bottom() + 7 + fm.ascent()),
               s);
  }
  for (double m : m_x.minor)
    p.drawLine(QPointF(xOf(m), area.bottom()),
               QPointF(xOf(m), area.bottom() + 2));
  const QString xTitle = QString::fromStdString(m_x.title);
  p.drawText(QPointF(area.center().x() - fm.horizontalAdvance(xTitle) / 2.0,
                     area.bottom() + 9 + fm.height() + fm.ascent()),
             xTitle);
  const QString yTitle = QString::fromStdString(m_y.title);
  p.save();
  p.translate(8 + fm.ascent(),
              area.center().y() + fm.horizontalAdvance(yTitle) / 2.0);
  p.rotate(-90);
  p.drawText(QPointF(0, 0), yTitle);
  p.restore();
  // Level i against B: the i-th lowest at each field (crossings are drawn
  // as touching lines, which is what the eigenvalues alone can tell).
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setClipRect(area);
  p.setPen(QPen(Qt::darkBlue, 1.5));
  const std::size_t levels = m_diagram.E.front().size();
  for (std::size_t i = 0; i < levels; ++i) {
    QPainterPath path;
    for (std::size_t k = 0; k < m_diagram.B.size(); ++k) {
      const QPointF pt(xOf(m_diagram.B[k]), yOf(m_diagram.E[k][i]));
      if (k == 0)
        path.moveTo(pt);
      else
        path.lineTo(pt);
    }
    p.drawPath(path);
  }
}

} // namespace kovira
