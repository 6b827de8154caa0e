/*
 * Provides the least-squares window and the plot of one parameter's profile. LsqDialog turns its
 * fields into an LsqSetup (setup, which reports bad entries through an error string) and hands it
 * to cmdLeastSquares with a progress callback and the form's run state. It then keeps the outcome
 * as the last result, adds each uninterrupted one to the session's runs and emits runEnded.
 * setRunning greys the editable controls for the length of a run, and syncTicks mirrors the form's
 * tick boxes into the vary column. ProfilePlot draws whichever varied parameter's profile is
 * chosen below the results; while a run is going, Esc and the close button interrupt it instead of
 * closing.
 */
#include "lsqdialog.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "lsq/lsqreport.h"
#include "mainwindow.h"
#include "namedparams.h"
#include "ui/commands.h"
#include "ui/lsqcommand.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovira {

namespace {

std::string firstLine(const std::string& s)
{
  // Cuts at the first CR or LF; with neither, find_first_of gives npos and the whole string is
  // kept, so "Sample A\r\nrun 2" yields "Sample A".
  return s.substr(0, s.find_first_of("\r\n"));
}

} // namespace

ProfilePlot::ProfilePlot(QWidget* parent)
  : QWidget(parent)
{
  setObjectName("lsqProfilePlot");
  setMinimumSize(320, 160);
}

void ProfilePlot::setProfile(const LsqParam* param,
                             double limit68,
                             double limit95)
{
  m_curve.clear();
  // A null parameter only empties the curve, which paintEvent shows as the no-profile message.
  if (param) {
    m_curve = param->profileCurve;
    m_name = nameOf(*param); // a named slot's own name too
    m_best = param->value;
  }
  m_limit68 = limit68;
  m_limit95 = limit95;
  update();
}

void ProfilePlot::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // 48 px on the left for the SSR label, and 28 below for the range ends and the name.
  const QRectF area = QRectF(rect()).adjusted(48, 10, -10, -28);
  p.setPen(Qt::black);
  p.drawRect(area);
  if (m_curve.size() < 2) {
    p.drawText(area, Qt::AlignCenter, "no profile: press Profile");
    return;
  }
  // The horizontal span is taken from the first and last points; the vertical one from all the
  // points.
  double x0 = m_curve.front()[0], x1 = m_curve.back()[0];
  double y0 = m_curve.front()[1], y1 = y0;
  for (const auto& pt : m_curve) {
    y0 = std::min(y0, pt[1]);
    y1 = std::max(y1, pt[1]);
  }
  // Raised so the 95 % limit line stays inside the frame even when the whole curve lies below it.
  if (std::isfinite(m_limit95))
    y1 = std::max(y1, m_limit95);
  // A flat span would divide by zero in at, and the negated tests also catch NaN, so in those
  // cases only the frame is drawn.
  if (!(x1 > x0) || !(y1 > y0))
    return;
  // A little room above and below.
  const double pad = 0.05 * (y1 - y0);
  // With SSR from 10 to 30 the pad is 1, and the drawn range becomes 9 to 31.
  y0 -= pad;
  y1 += pad;
  auto at = [&](double x, double y) {
    return QPointF(area.left() + (x - x0) / (x1 - x0) * area.width(),
                   area.bottom() - (y - y0) / (y1 - y0) * area.height());
  };
  p.setRenderHint(QPainter::Antialiasing, true);
  // Clipped so the dashed limits, the line and the dots stay inside the frame; clipping is turned
  // off again before the labels are written outside it.
  p.setClipRect(area);
  for (double limit : { m_limit68, m_limit95 })
    if (std::isfinite(limit)) {
      p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
      p.drawLine(at(x0, limit), at(x1, limit));
    }
  QPainterPath path;
  path.moveTo(at(m_curve.front()[0], m_curve.front()[1]));
  for (const auto& pt : m_curve)
    path.lineTo(at(pt[0], pt[1]));
  p.setPen(QPen(QColor(214, 39, 40), 1.5));
  p.drawPath(path);
  p.setBrush(QColor(214, 39, 40));
  for (const auto& pt : m_curve)
    p.drawEllipse(at(pt[0], pt[1]), 2, 2);
  p.setClipping(false);
  p.setPen(Qt::black);
  const QString lo = QString::number(x0, 'g', 5);
  const QString hi = QString::number(x1, 'g', 5);
  p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 24),
             Qt::AlignLeft | Qt::AlignTop,
             lo);
  p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 24),
             Qt::AlignRight | Qt::AlignTop,
             hi);
  p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 24),
             Qt::AlignHCenter | Qt::AlignTop,
             QString::fromStdString(m_name));
  p.drawText(QRectF(0, area.top(), area.left() - 4, 20),
             Qt::AlignRight | Qt::AlignTop,
             "SSR");
}

LsqDialog::LsqDialog(MainWindow& form, QWidget* parent)
  : QDialog(parent)
  , m_form(form)
{
  setObjectName("LsqDialog");
  setWindowTitle("Least squares");
  setModal(false);
  auto* top = new QVBoxLayout(this);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("vary"), 0, 0);
  grid->addWidget(new QLabel("lower bound"), 0, 1);
  grid->addWidget(new QLabel("upper bound"), 0, 2);
  // One row per parameter below the heading row 0, hence row i + 1; the object names carry the
  // parameter name so each box can be found by it.
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const QString nm = paramName(static_cast<Param>(i));
    m_vary[i] = new QCheckBox(nm);
    m_vary[i]->setObjectName("lsqVary_" + nm);
    m_lo[i] = new QLineEdit;
    m_hi[i] = new QLineEdit;
    m_lo[i]->setObjectName("lsqLower_" + nm);
    m_hi[i]->setObjectName("lsqUpper_" + nm);
    m_lo[i]->setPlaceholderText("default");
    m_hi[i]->setPlaceholderText("default");
    m_lo[i]->setToolTip("empty: the default bounds; none: open");
    const int row = static_cast<int>(i) + 1;
    grid->addWidget(m_vary[i], row, 0);
    grid->addWidget(m_lo[i], row, 1);
    grid->addWidget(m_hi[i], row, 2);
    // The boxes are the form's own tick boxes.
    connect(m_vary[i], &QCheckBox::toggled, this, [this, i](bool on) {
      m_form.controls().setTicked(tickBox(static_cast<Param>(i)), on);
    });
  }
  top->addLayout(grid);
  top->addWidget(new QLabel(
    "Defaults: g 1.5 to 3, alpha 0 to 1, theta below the lowest T of the "
    "window; J and TIP free."));
  m_named = new NamedParamsTable(m_form);
  top->addWidget(m_named);

  auto* opts = new QHBoxLayout;
  opts->addWidget(new QLabel("starts"));
  m_starts = new QSpinBox;
  m_starts->setObjectName("lsqStarts");
  m_starts->setRange(1, MaxStarts);
  opts->addWidget(m_starts);
  opts->addWidget(new QLabel("seed"));
  m_seed = new QSpinBox;
  m_seed->setObjectName("lsqSeed");
  m_seed->setRange(0, 1000000000);
  m_seed->setValue(1);
  opts->addWidget(m_seed);
  opts->addWidget(new QLabel("weights"));
  m_weights = new QComboBox;
  m_weights->setObjectName("lsqWeights");
  // The item data are the script's words.
  m_weights->addItem("none", "none");
  m_weights->addItem("relative", "relative");
  m_weights->addItem("1/sigma^2 of the data", "sigma");
  m_weights->addItem("temperature interval", "interval");
  m_weights->setToolTip("1/sigma^2 needs data with errors (Open data with "
                        "errors..., or an import that kept them)");
  opts->addWidget(m_weights);
  m_openErrors = new QPushButton("Open data with errors...");
  m_openErrors->setObjectName("lsqOpenErrors");
  opts->addWidget(m_openErrors);
  opts->addWidget(new QLabel("bootstrap"));
  m_bootstrap = new QSpinBox;
  m_bootstrap->setObjectName("lsqBootstrap");
  m_bootstrap->setRange(0, 100000);
  // At its minimum of 0 the box shows none.
  m_bootstrap->setSpecialValueText("none");
  m_bootstrap->setToolTip("Residual bootstrap refits after the fit (at least "
                          "100); none: no bootstrap");
  opts->addWidget(m_bootstrap);
  opts->addWidget(new QLabel("M(H) weight"));
  m_mhWeight = new QLineEdit;
  m_mhWeight->setObjectName("lsqMhWeight");
  m_mhWeight->setPlaceholderText("chi only");
  m_mhWeight->setToolTip("Fit the M(H) data too: SSR_chi + W SSR_M for a "
                         "weight W >= 0; only: the M(H) data alone; empty: "
                         "chi alone. Needs M(H) data (File > Open "
                         "magnetisation data...)");
  // Stays disabled until updateMhEntry finds M(H) data.
  m_mhWeight->setEnabled(false);
  opts->addWidget(m_mhWeight);
  top->addLayout(opts);

  auto* buttons = new QHBoxLayout;
  m_run = new QPushButton("Run");
  m_run->setObjectName("lsqRun");
  m_profile = new QPushButton("Profile");
  m_profile->setObjectName("lsqProfile");
  m_profile->setToolTip("Run, then the 68 % and 95 % profile-likelihood "
                        "intervals of every varied parameter");
  m_interrupt = new QPushButton("Interrupt");
  m_interrupt->setObjectName("lsqInterrupt");
  m_interrupt->setEnabled(false);
  m_save = new QPushButton("Save report...");
  m_save->setObjectName("lsqSave");
  m_save->setEnabled(false);
  buttons->addWidget(m_run);
  buttons->addWidget(m_profile);
  buttons->addWidget(m_interrupt);
  buttons->addWidget(m_save);
  top->addLayout(buttons);
  m_progress = new QProgressBar;
  m_progress->setObjectName("lsqProgress");
  m_progress->setTextVisible(true);
  m_progress->setValue(0);
  top->addWidget(m_progress);
  m_results = new QPlainTextEdit;
  m_results->setObjectName("lsqResults");
  m_results->setReadOnly(true);
  m_results->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_results->setMinimumSize(560, 280);
  top->addWidget(m_results);
  auto* profileRow = new QHBoxLayout;
  profileRow->addWidget(new QLabel("profile of"));
  m_profileParam = new QComboBox;
  m_profileParam->setObjectName("lsqProfileParam");
  profileRow->addWidget(m_profileParam);
  profileRow->addStretch(1);
  top->addLayout(profileRow);
  m_profilePlot = new ProfilePlot;
  top->addWidget(m_profilePlot);
  connect(m_profileParam,
          &QComboBox::currentIndexChanged,
          this,
          &LsqDialog::showProfile);

  connect(m_run, &QPushButton::clicked, this, [this] { run(false); });
  connect(m_profile, &QPushButton::clicked, this, [this] { run(true); });
  connect(m_interrupt, &QPushButton::clicked, this, &LsqDialog::interruptRun);
  connect(m_save, &QPushButton::clicked, this, &LsqDialog::saveReport);
  connect(
    m_openErrors, &QPushButton::clicked, this, &LsqDialog::openDataWithErrors);
}

void LsqDialog::openDataWithErrors()
{
  // The form's command: its file dialog, its catch point and remark.
  std::vector<float> sigma;
  bool read = false;
  const ClickResult r = m_form.runMenuCommand([&] {
    // sigma is filled only by the read; it reaches the form only when the command did not fail and
    // the read reports success, and then the weights switch to 1/sigma^2.
    read = readDataWithErrors(m_form.runState(), m_form.controls(), sigma);
  });
  if (r.ok && read) {
    m_form.setDataSigma(std::move(sigma));
    m_weights->setCurrentIndex(m_weights->findData("sigma"));
  }
  // Either way the results area shows the outcome: the form's remark, or the error the form
  // caught.
  m_results->setPlainText(QString::fromStdString(
    r.ok ? m_form.controls().text(Ctl::remark) : "Error: " + r.error));
}

void LsqDialog::syncTicks()
{
  const RunState& rs = m_form.runState();
  for (std::size_t i = 0; i < ParamCount; ++i) {
    // The first MaxJ rows are usable only below the model's rs.nJ: with nJ 2, rows 0 and 1 are
    // live and the rest of those rows are greyed and unticked. Rows from MaxJ on are enabled
    // unless a run is going.
    const bool row = i >= MaxJ || static_cast<int>(i) < rs.nJ;
    // Blocked so that mirroring the form's state does not fire toggled and write it back to the
    // form.
    QSignalBlocker block(m_vary[i]);
    m_vary[i]->setEnabled(row && !m_running);
    m_vary[i]->setChecked(
      row && m_form.controls().isTicked(tickBox(static_cast<Param>(i))));
  }
}

void LsqDialog::showEvent(QShowEvent* e)
{
  QDialog::showEvent(e);
  // The form may have changed its ticks, model or M(H) data while the window was hidden.
  syncTicks();
  m_named->refresh();
  updateMhEntry();
}

LsqSetup LsqDialog::setup(std::string& error) const
{
  LsqSetup s;
  s.starts = m_starts->value();
  s.seed = static_cast<std::uint64_t>(m_seed->value());
  const std::string w = m_weights->currentData().toString().toStdString();
  // Relative weighting is a flag of its own, with weights set to none; sigma and interval pass
  // through as the script's words.
  s.relative = w == "relative";
  s.weights = s.relative ? "none" : w;
  s.bootstrap = m_bootstrap->value();
  const std::string mh = m_mhWeight->text().trimmed().toStdString();
  // The entry counts only while it is enabled, that is while M(H) data exist.
  if (m_mhWeight->isEnabled() && mh == "only") {
    s.mhOnly = true;
  } else if (m_mhWeight->isEnabled() && !mh.empty()) {
    const auto weight = parseDouble(mh);
    // The >= test also fails for NaN, so NaN, infinities and negative values all give the error
    // and leave mhWeight unset.
    if (!weight || !(*weight >= 0) || !std::isfinite(*weight))
      error = "the M(H) weight is a number >= 0 or only, not " + mh;
    else
      s.mhWeight = *weight;
  }
  constexpr double Inf = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const std::string lo = m_lo[i]->text().trimmed().toStdString();
    const std::string hi = m_hi[i]->text().trimmed().toStdString();
    // A row with both fields empty keeps its default bounds.
    if (lo.empty() && hi.empty())
      continue;
    // An empty side of a half-filled row is open, not the default: a lower bound of 5 with the
    // upper field empty gives the range 5 to +infinity.
    auto side = [&](const std::string& t, double open) -> double {
      if (t.empty() || t == "none")
        return open;
      auto v = parseDouble(t);
      // A bad bound writes the error and counts as open, so setup still returns a whole setup; run
      // refuses it and currentSetup ignores the error.
      if (!v || std::isnan(*v)) {
        error = std::string("a bound of ") + paramName(static_cast<Param>(i)) +
                " is not a number: " + t;
        return open;
      }
      return *v;
    };
    BoundSpec& b = s.bounds[i];
    b.mode = BoundSpec::Mode::Range;
    b.lo = side(lo, -Inf);
    b.hi = side(hi, Inf);
  }
  m_named->addBounds(s);
  return s;
}

LsqSetup LsqDialog::currentSetup() const
{
  std::string error;
  // The error string is discarded, so a bound that is not a number is kept as open.
  LsqSetup s = setup(error);
  m_named->addVaried(s); // a project keeps the ticked names too
  return s;
}

void LsqDialog::restoreSetup(const LsqSetup& s,
                             const std::optional<LsqResult>& last)
{
  m_starts->setValue(s.starts);
  // Clamped to the spin box's maximum before the narrowing to int.
  m_seed->setValue(static_cast<int>(std::min<std::uint64_t>(
    s.seed, static_cast<std::uint64_t>(m_seed->maximum()))));
  // An unknown weights word gives findData -1, so the max picks index 0, which is none.
  m_weights->setCurrentIndex(
    std::max(0,
             m_weights->findData(
               QString::fromStdString(s.relative ? "relative" : s.weights))));
  m_bootstrap->setValue(std::min(s.bootstrap, m_bootstrap->maximum()));
  m_mhWeight->setText(s.mhOnly ? QString("only")
                      : s.mhWeight
                        ? QString::fromStdString(roundTripText(*s.mhWeight))
                        : QString());
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const BoundSpec& b = s.bounds[i];
    auto side = [&b](double v) {
      if (b.mode == BoundSpec::Mode::Default)
        return QString();
      // Infinite sides come back as none, which setup reads as open again, so restored fields read
      // back to the same open sides.
      return std::isfinite(v) ? QString::fromStdString(roundTripText(v))
                              : QString("none");
    };
    m_lo[i]->setText(side(b.lo));
    m_hi[i]->setText(side(b.hi));
  }
  m_named->setBounds(s);
  m_last = last;
  m_results->setPlainText(m_last ? QString::fromStdString(lsqText(*m_last))
                                 : QString());
  m_save->setEnabled(!m_running && m_last.has_value());
  syncTicks();
  showProfile();
}

void LsqDialog::showProfile()
{
  // The parameters with a profile, in the run's order; the choice is kept
  // where the new run has it too.
  const QString chosen = m_profileParam->currentText();
  {
    // Blocked so that clearing and refilling does not call showProfile again through
    // currentIndexChanged.
    QSignalBlocker block(m_profileParam);
    m_profileParam->clear();
    if (m_last)
      for (const LsqParam& lp : m_last->params)
        if (lp.profileCurve.size() >= 2)
          m_profileParam->addItem(QString::fromStdString(nameOf(lp)));
    // A name the new run lacks is not found, so the box stays on its first item.
    const int keep = m_profileParam->findText(chosen);
    if (keep >= 0)
      m_profileParam->setCurrentIndex(keep);
  }
  const LsqParam* shown = nullptr;
  if (m_last)
    for (const LsqParam& lp : m_last->params)
      if (QString::fromStdString(nameOf(lp)) == m_profileParam->currentText())
        shown = &lp;
  // Without a run, or with no matching name, shown stays null and the plot shows its no-profile
  // message, so the limits of 0 go unused.
  m_profilePlot->setProfile(shown,
                            m_last ? m_last->profileLimit68 : 0,
                            m_last ? m_last->profileLimit95 : 0);
}

void LsqDialog::setRunning(bool on)
{
  // Set first: syncTicks and updateMhEntry below read m_running to decide what is enabled.
  m_running = on;
  m_run->setEnabled(!on);
  m_profile->setEnabled(!on);
  m_interrupt->setEnabled(on);
  // Saving needs a kept result and no run in progress.
  m_save->setEnabled(!on && m_last.has_value());
  for (std::size_t i = 0; i < ParamCount; ++i) {
    m_lo[i]->setEnabled(!on);
    m_hi[i]->setEnabled(!on);
  }
  m_starts->setEnabled(!on);
  m_seed->setEnabled(!on);
  m_weights->setEnabled(!on);
  m_openErrors->setEnabled(!on);
  m_bootstrap->setEnabled(!on);
  m_named->setEnabled(!on);
  syncTicks();
  updateMhEntry();
}

void LsqDialog::setMhSource(std::function<const MhData*()> source)
{
  m_mhSource = std::move(source);
  updateMhEntry();
}

void LsqDialog::updateMhEntry()
{
  const MhData* mh = m_mhSource ? m_mhSource() : nullptr;
  // Enabled only with a source, data that have field points, and no run going.
  m_mhWeight->setEnabled(!m_running && mh && !mh->h.empty());
}

void LsqDialog::run(bool profile)
{
  // No second run while one is going or while the form is busy.
  if (m_running || m_form.controls().busy())
    return;
  std::string error;
  LsqSetup s = setup(error);
  s.profile = profile;
  m_named->addVaried(s);
  // A bad entry stops the run before anything is disabled or started.
  if (!error.empty()) {
    m_results->setPlainText(QString::fromStdString("Error: " + error));
    return;
  }
  m_stopping = false;
  setRunning(true);
  // The first stage is sized by the number of starts; the callback resizes the bar for each later
  // stage.
  m_progress->setRange(0, s.starts);
  m_progress->setValue(0);
  m_progress->setFormat(
    QString::fromStdString(lsqProgressText(LsqStage::Fit, 0, s.starts, 0)));
  LsqOutcome out = cmdLeastSquares(
    m_form.runState(),
    m_form.controls(),
    s,
    [this](LsqStage stage, int done, int total, long evals) {
      m_progress->setRange(0, total);
      m_progress->setValue(done);
      m_progress->setFormat(
        QString::fromStdString(lsqProgressText(stage, done, total, evals) +
                               (m_stopping ? " \u00b7 interrupting" : "")));
    },
    m_form.dataSigma(),
    s.mhWeight || s.mhOnly ? (m_mhSource ? m_mhSource() : nullptr) : nullptr);
  if (out.result) {
    // The result is labelled with the first line of the form's comments and the Hamiltonian text
    // before it is kept.
    out.result->data = firstLine(m_form.controls().text(Ctl::comments));
    out.result->model = m_form.controls().text(Ctl::hamiltonian);
    m_last = std::move(out.result);
    // An interrupted run is shown and can be saved, but it is not added to the runs kept for
    // comparing models.
    if (!m_last->interrupted)
      m_runs.push_back(*m_last);
    m_results->setPlainText(QString::fromStdString(lsqText(*m_last)));
    m_progress->setValue(m_progress->maximum());
    m_progress->setFormat(m_last->interrupted ? "Interrupted" : "Done");
  } else {
    m_results->setPlainText(QString::fromStdString("Error: " + out.error));
    m_progress->setFormat("Failed");
  }
  // Re-enables the controls before the named table takes the run's values and the profile choices
  // are rebuilt.
  setRunning(false);
  m_named->refresh(); // the run's values
  showProfile();
  emit runEnded();
}

bool LsqDialog::saveReportTo(const std::string& path)
{
  if (!m_last)
    return false;
  try {
    // Any exception from writing is shown in the progress line and gives false.
    saveLsqReport(*m_last, path);
    m_progress->setFormat(QString::fromStdString("Report saved: " + path));
    return true;
  } catch (const std::exception& f) {
    m_progress->setFormat(
      QString::fromStdString(std::string("Error: ") + f.what()));
    return false;
  }
}

void LsqDialog::saveReport()
{
  const QString name =
    QFileDialog::getSaveFileName(this,
                                 "Save report",
                                 "lsq-report.json",
                                 "JSON report (*.json);;Text report (*.txt)");
  // A cancelled file dialog gives an empty name, and then nothing is written.
  if (!name.isEmpty())
    saveReportTo(name.toStdString());
}

void LsqDialog::interruptRun()
{
  // The form's Interrupt is pressed even with no run going; the progress note appears only while
  // one is running.
  m_form.controls().pressInterrupt();
  // Said at once: the run itself ends after the work under way (one
  // diagonalisation block of a large cluster).
  m_stopping = m_running;
  if (m_stopping)
    m_progress->setFormat(m_progress->format() + " \u00b7 interrupting");
}

void LsqDialog::reject()
{
  // While running, Esc asks for an interrupt and the dialog stays open.
  if (m_running) {
    interruptRun();
    return;
  }
  QDialog::reject();
}

void LsqDialog::closeEvent(QCloseEvent* e)
{
  if (m_running) {
    interruptRun();
    // Ignored so the window stays open while the run winds down.
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

} // namespace kovira
