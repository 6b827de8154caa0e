#include "importdialog.h"

#include "io/mhfile.h"

#include "appwindow.h"
#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "io/importfile.h"
#include "io/mhfile.h"
#include "io/resultsfile.h"
#include "mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kovira {

namespace {

QString qs(const std::string& s)
{
  return QString::fromStdString(s);
}

QString g(double v)
{
  return QString::number(v, 'g', 6);
}

// A number field: empty is "not given"; anything else must be a number.
std::optional<double> number(const QLineEdit* e, const char* what)
{
  const std::string text = e->text().trimmed().toStdString();
  if (text.empty())
    return std::nullopt;
  auto v = parseDouble(text);
  if (!v)
    throw Failure(std::string(what) + ": '" + text + "' is not a number");
  return v;
}

double required(const QLineEdit* e, const char* what)
{
  auto v = number(e, what);
  if (!v)
    throw Failure(std::string(what) + " is not given");
  return *v;
}

// The column index an item stands for; -1 for the "none" items.
int columnOf(const QComboBox* c)
{
  return c->currentIndex() < 0 ? -1 : c->currentData().toInt();
}

void selectColumn(QComboBox* c, int column)
{
  const int i = c->findData(column);
  c->setCurrentIndex(i < 0 ? 0 : i);
}

} // namespace

ChiTPreview::ChiTPreview(QWidget* parent)
  : QWidget(parent)
{
  setMinimumSize(360, 280);
}

void ChiTPreview::setPoints(std::vector<ReducedPoint> points)
{
  m_points = std::move(points);
  update();
}

void ChiTPreview::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QRectF area(56, 10, width() - 70, height() - 44);
  p.setPen(Qt::black);
  p.drawRect(area);
  p.drawText(QRectF(area.left(), area.bottom() + 14, area.width(), 16),
             Qt::AlignHCenter,
             "T (K)");
  p.save();
  p.translate(12, area.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-80, -10, 160, 16), Qt::AlignHCenter, "χT (emu K/mol)");
  p.restore();
  if (m_points.empty())
    return;
  double t0 = m_points[0].t, t1 = t0;
  double y0 = m_points[0].chi * t0, y1 = y0;
  for (const ReducedPoint& q : m_points) {
    t0 = std::min(t0, q.t);
    t1 = std::max(t1, q.t);
    y0 = std::min(y0, (q.chi - q.sigma) * q.t);
    y1 = std::max(y1, (q.chi + q.sigma) * q.t);
  }
  if (t1 == t0)
    t0 -= 1, t1 += 1;
  if (y1 == y0)
    y0 -= std::fabs(y0) * 0.1 + 1e-9, y1 += std::fabs(y1) * 0.1 + 1e-9;
  // A margin of 4 % keeps the points off the frame.
  const double dt = 0.04 * (t1 - t0), dy = 0.04 * (y1 - y0);
  t0 -= dt, t1 += dt, y0 -= dy, y1 += dy;
  auto x = [&](double t) {
    return area.left() + (t - t0) / (t1 - t0) * area.width();
  };
  auto y = [&](double v) {
    return area.bottom() - (v - y0) / (y1 - y0) * area.height();
  };
  p.drawText(QPointF(area.left(), area.bottom() + 12), g(t0));
  p.drawText(QPointF(area.right() - 40, area.bottom() + 12), g(t1));
  p.drawText(QRectF(0, area.bottom() - 8, 54, 16),
             Qt::AlignRight,
             QString::number(y0, 'g', 3));
  p.drawText(
    QRectF(0, area.top(), 54, 16), Qt::AlignRight, QString::number(y1, 'g', 3));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(150, 150, 150));
  for (const ReducedPoint& q : m_points)
    if (q.sigma > 0)
      p.drawLine(QPointF(x(q.t), y((q.chi - q.sigma) * q.t)),
                 QPointF(x(q.t), y((q.chi + q.sigma) * q.t)));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 60, 180));
  for (const ReducedPoint& q : m_points)
    p.drawEllipse(QPointF(x(q.t), y(q.chi * q.t)), 2.5, 2.5);
}

ImportDialog::ImportDialog(MainWindow& form, QWidget* parent)
  : QDialog(parent)
  , m_form(form)
{
  setObjectName("ImportDialog");
  setWindowTitle("Import magnetometer data");
  m_filling = true; // no recomputing while the widgets are made
  build();
  m_filling = false;
  recompute();
}

void ImportDialog::build()
{
  auto edit = [this](const char* name, const QString& placeholder = {}) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setPlaceholderText(placeholder);
    connect(e, &QLineEdit::textChanged, this, [this] { recompute(); });
    return e;
  };
  auto combo = [this](const char* name) {
    auto* c = new QComboBox(this);
    c->setObjectName(name);
    connect(c, &QComboBox::currentIndexChanged, this, [this] {
      if (!m_filling)
        recompute();
    });
    return c;
  };

  m_file = new QLineEdit(this);
  m_file->setObjectName("rawFile");
  m_file->setReadOnly(true);
  auto* browseButton = new QPushButton("Browse...", this);
  browseButton->setObjectName("browse");
  connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(m_file);
  fileRow->addWidget(browseButton);

  m_format = new QLabel(this);
  m_format->setObjectName("formatLabel");
  m_kind = combo("sweepKind");
  m_kind->addItems({ "temperature sweeps (χ)", "field sweeps (M(H))" });
  m_quantity = combo("quantity");
  m_quantity->addItems({ "the moment (emu)",
                         "χ (emu/mol), a molar table",
                         "χT (emu K/mol), a molar table" });
  m_header = new QLabel(this);
  m_header->setObjectName("headerLabel");
  m_header->setWordWrap(true);

  m_tColumn = combo("temperatureColumn");
  m_hColumn = combo("fieldColumn");
  m_mColumn = combo("momentColumn");
  m_eColumn = combo("errorColumn");
  // The moment's own error column follows a switch of the moment.
  connect(m_mColumn, &QComboBox::currentIndexChanged, this, [this] {
    if (m_filling || !m_table)
      return;
    m_filling = true;
    selectColumn(m_eColumn, errorColumnFor(*m_table, columnOf(m_mColumn)));
    m_filling = false;
    recompute();
  });

  m_sample = edit("sampleName");
  m_mass = edit("massMg");
  m_molarMass = edit("molarMass");
  m_field = edit("fieldOe", "used when no field column is chosen");

  m_holder = combo("holderKind");
  m_holder->addItems({ "none", "eicosane", "gelatine", "custom" });
  m_holderMass = edit("holderMass", "mg");
  m_holderChi = edit("holderChi", "emu/mol (custom)");
  m_holderMolarMass = edit("holderMolarMass", "g/mol (custom)");
  auto* holderRow = new QHBoxLayout;
  holderRow->addWidget(m_holder);
  holderRow->addWidget(m_holderMass);
  holderRow->addWidget(m_holderChi);
  holderRow->addWidget(m_holderMolarMass);

  m_diaKind = combo("diaKind");
  m_diaKind->addItems({ "none",
                        "value (emu/mol)",
                        "formula (Pascal's constants)",
                        "rough estimate -0.5·M·10⁻⁶" });
  m_dia = edit("diaText", "-1.5e-4, or Fe2+ 2Cl- c4H4n2");
  m_diaValue = new QLabel(this);
  m_diaValue->setObjectName("diaValue");
  auto* diaRow = new QHBoxLayout;
  diaRow->addWidget(m_diaKind);
  diaRow->addWidget(m_dia);

  m_tmin = edit("tmin", "K");
  m_tmax = edit("tmax", "K");
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(m_tmin);
  rangeRow->addWidget(new QLabel("to", this));
  rangeRow->addWidget(m_tmax);
  m_branch = combo("branch");
  m_branch->addItems({ "all", "rising", "falling" });
  m_merge = edit("merge", "K");
  m_max = new QSpinBox(this);
  m_max->setObjectName("maxPairs");
  m_max->setRange(1, 200);
  m_max->setValue(200);
  connect(m_max, &QSpinBox::valueChanged, this, [this] { recompute(); });
  m_log = new QCheckBox("evenly in log T", this);
  m_log->setObjectName("logSpacing");
  connect(m_log, &QCheckBox::toggled, this, [this] { recompute(); });
  auto* maxRow = new QHBoxLayout;
  maxRow->addWidget(m_max);
  maxRow->addWidget(m_log);

  auto* form = new QFormLayout;
  form->addRow("Instrument file", fileRow);
  form->addRow("Format", m_format);
  form->addRow("Measured", m_kind);
  form->addRow("Header", m_header);
  form->addRow("Temperature column", m_tColumn);
  form->addRow("Field column", m_hColumn);
  form->addRow("Moment column", m_mColumn);
  form->addRow("It holds", m_quantity);
  form->addRow("Error column", m_eColumn);
  form->addRow("Sample name", m_sample);
  form->addRow("Sample mass (mg)", m_mass);
  form->addRow("Molar mass (g/mol)", m_molarMass);
  form->addRow("Field (Oe)", m_field);
  form->addRow("Holder", holderRow);
  form->addRow("Diamagnetism", diaRow);
  form->addRow("", m_diaValue);
  form->addRow("T range (K)", rangeRow);
  form->addRow("Branch", m_branch);
  form->addRow("Merge within (K)", m_merge);
  form->addRow("At most pairs", maxRow);

  m_preview = new ChiTPreview(this);
  m_preview->setObjectName("preview");
  m_summary = new QLabel(this);
  m_summary->setObjectName("summary");
  m_summary->setWordWrap(true);
  m_write = new QPushButton("Write...", this);
  m_write->setObjectName("writeButton");
  connect(m_write, &QPushButton::clicked, this, [this] { writeAsked(); });
  auto* close = new QPushButton("Close", this);
  close->setObjectName("closeButton");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_write);
  buttons->addWidget(close);

  auto* right = new QVBoxLayout;
  right->addWidget(m_preview, 1);
  right->addWidget(m_summary);
  right->addLayout(buttons);
  auto* top = new QHBoxLayout(this);
  top->addLayout(form);
  top->addLayout(right, 1);
}

bool ImportDialog::loadFile(const QString& path)
{
  std::string bytes, reason;
  m_table.reset();
  m_path = path;
  m_file->setText(path);
  try {
    if (!readWholeFile(path.toStdString(), MaxRawFileBytes, bytes, reason))
      throw Failure("cannot read " + path.toStdString() + ": " + reason);
    m_table = parseRaw(bytes);
  } catch (const Failure& f) {
    m_format->clear();
    m_header->clear();
    fillColumns();
    recompute();
    m_summary->setText(QString("Error: ") + f.what());
    return false;
  }
  const RawTable& t = *m_table;
  m_format->setText(
    qs(formatName(t.format)) +
    QString(", %1 rows, %2 columns").arg(t.rows.size()).arg(t.columns.size()));
  QStringList facts;
  if (t.headerMassMg)
    facts << "mass " + g(*t.headerMassMg) + " mg";
  if (t.headerMolarMass)
    facts << "molar mass " + g(*t.headerMolarMass) + " g/mol";
  if (!t.headerName.empty())
    facts << "name " + qs(t.headerName);
  if (!t.headerComment.empty())
    facts << "comment: " + qs(t.headerComment);
  m_header->setText(facts.isEmpty() ? "no sample facts" : facts.join("; "));
  m_filling = true;
  if (t.headerMassMg)
    m_mass->setText(g(*t.headerMassMg));
  if (t.headerMolarMass)
    m_molarMass->setText(g(*t.headerMolarMass));
  m_filling = false;
  fillColumns();
  recompute();
  return true;
}

void ImportDialog::fillColumns()
{
  m_filling = true;
  for (QComboBox* c : { m_tColumn, m_hColumn, m_mColumn, m_eColumn })
    c->clear();
  if (m_table) {
    const RawTable& t = *m_table;
    const auto candidates = momentCandidates(t);
    // The detected temperature and field columns, whether or not the
    // moment column is known yet.
    ColumnNames names;
    if (candidates.empty() && !t.columns.empty())
      names.moment = t.columns.front();
    ColumnChoice c;
    try {
      c = chooseColumns(t, names);
    } catch (const Failure&) {
    }
    m_hColumn->addItem("(none: the field below)", -1);
    m_eColumn->addItem("(none)", -1);
    if (candidates.empty())
      m_mColumn->addItem("(choose the moment column)", -1);
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const QString name = qs(t.columns[i]);
      const int index = static_cast<int>(i);
      for (QComboBox* box : { m_tColumn, m_hColumn, m_mColumn, m_eColumn })
        box->addItem(name, index);
    }
    selectColumn(m_tColumn, c.temperature);
    selectColumn(m_hColumn, c.field);
    const int moment = candidates.empty() ? -1 : candidates.front();
    selectColumn(m_mColumn, moment);
    selectColumn(m_eColumn, errorColumnFor(t, moment));
  }
  m_filling = false;
}

ReductionOptions ImportDialog::options() const
{
  ReductionOptions o;
  const auto name = [this](const QComboBox* c) {
    const int i = columnOf(c);
    return i < 0 ? std::string()
                 : m_table->columns[static_cast<std::size_t>(i)];
  };
  o.columns.temperature = name(m_tColumn);
  o.columns.moment = name(m_mColumn);
  o.columns.field = columnOf(m_hColumn) < 0 ? "none" : name(m_hColumn);
  o.columns.error = columnOf(m_eColumn) < 0 ? "none" : name(m_eColumn);
  o.sample = m_sample->text().trimmed().toStdString();
  o.massMg = number(m_mass, "sample mass");
  o.molarMass = number(m_molarMass, "molar mass");
  o.fieldOe = number(m_field, "field");
  switch (m_holder->currentIndex()) {
    case 1:
      o.holder = eicosaneHolder(required(m_holderMass, "holder mass"));
      break;
    case 2:
      o.holder = gelatineHolder(required(m_holderMass, "holder mass"));
      break;
    case 3:
      o.holder = { "custom",
                   required(m_holderChi, "holder susceptibility"),
                   required(m_holderMolarMass, "holder molar mass"),
                   required(m_holderMass, "holder mass") };
      break;
    default:
      break;
  }
  switch (m_diaKind->currentIndex()) {
    case 1:
      o.dia = { Diamagnetism::Value,
                required(m_dia, "diamagnetic susceptibility"),
                "" };
      break;
    case 2:
      o.dia = { Diamagnetism::Formula, 0, m_dia->text().toStdString() };
      break;
    case 3:
      o.dia = { Diamagnetism::Rough, 0, "" };
      break;
    default:
      break;
  }
  o.tmin = number(m_tmin, "tmin");
  o.tmax = number(m_tmax, "tmax");
  o.mergeK = number(m_merge, "merge").value_or(0);
  const int b = m_branch->currentIndex();
  if (b == 1)
    o.branch = { Branch::Rising, 0 };
  else if (b == 2)
    o.branch = { Branch::Falling, 0 };
  else if (b >= 3)
    o.branch = { Branch::Run, b - 2 };
  o.maxPairs = m_max->value();
  o.logSpacing = m_log->isChecked();
  o.fieldSweep = m_kind->currentIndex() == 1;
  o.quantity = m_quantity->currentIndex() == 1 ? ReductionOptions::Quantity::Chi
               : m_quantity->currentIndex() == 2
                 ? ReductionOptions::Quantity::ChiT
                 : ReductionOptions::Quantity::Moment;
  return o;
}

namespace {

// The importer's messages speak a script's words (moment="NAME"); here
// the columns are chosen in the boxes, so the message says that instead.
QString inDialogWords(const std::string& message)
{
  QString m = QString::fromStdString(message);
  const std::pair<const char*, const char*> columns[] = {
    { "moment", "Moment column" },
    { "temperature", "Temperature column" },
    { "field", "Field column" },
    { "error", "Error column" },
  };
  for (const auto& [key, box] : columns) {
    m.replace(QString("name it (%1=\"NAME\")").arg(key),
              QString("choose it under %1").arg(box));
    // "no moment column named 'x'; the columns found are: ..."
    const QString named = QString("no %1 column named '").arg(key);
    if (m.startsWith(named)) {
      const auto end = m.indexOf("'; ", named.size());
      if (end > 0)
        m =
          QString("the %1 column \"%2\" is not in the file; %3")
            .arg(key, m.mid(named.size(), end - named.size()), m.mid(end + 3));
    }
  }
  return m;
}

} // namespace

void ImportDialog::recompute()
{
  if (m_filling)
    return;
  m_reduction.reset();
  m_mh.reset();
  m_diaValue->clear();
  // Only the fields the present choices use can be typed into.
  const int holder = m_holder->currentIndex();
  m_holderMass->setEnabled(holder > 0);
  m_holderChi->setEnabled(holder == 3);
  m_holderMolarMass->setEnabled(holder == 3);
  m_dia->setEnabled(m_diaKind->currentIndex() == 1 ||
                    m_diaKind->currentIndex() == 2);
  const bool sweeps = m_kind->currentIndex() == 1;
  m_field->setEnabled(columnOf(m_hColumn) < 0 && !sweeps);
  for (QWidget* w :
       std::initializer_list<QWidget*>{ m_branch, m_merge, m_max, m_log })
    w->setEnabled(!sweeps);
  if (!m_table) {
    m_summary->setText("Choose the instrument's file.");
  } else {
    try {
      m_options = options();
      if (m_options.fieldSweep)
        m_mh = reduceMh(*m_table, m_options);
      else
        m_reduction = reduce(*m_table, m_options);
    } catch (const Failure& f) {
      m_summary->setText("Error: " + inDialogWords(f.what()));
    }
  }
  if (m_reduction) {
    const Reduction& r = *m_reduction;
    m_summary->setText(qs(summaryText(r)));
    m_diaValue->setText("χ_dia " + g(r.chiDia) + " emu/mol (" +
                        qs(r.diaSource) + "); holder " + g(r.holderPerMol) +
                        " emu/mol");
    // One branch entry per run of this choice of columns.
    const int runs = static_cast<int>(r.runs.size());
    if (m_branch->count() != 3 + runs) {
      m_filling = true;
      while (m_branch->count() > 3 + runs)
        m_branch->removeItem(m_branch->count() - 1);
      m_filling = false;
    }
    for (int i = 0; i < runs; ++i) {
      const SweepRun& run = r.runs[static_cast<std::size_t>(i)];
      const QString text = QString("run %1: %2 %3-%4 K")
                             .arg(i + 1)
                             .arg(run.direction > 0   ? "rising"
                                  : run.direction < 0 ? "falling"
                                                      : "steady")
                             .arg(g(run.tFirst), g(run.tLast));
      if (m_branch->count() > 3 + i)
        m_branch->setItemText(3 + i, text);
      else
        m_branch->addItem(text);
    }
  }
  if (m_mh) {
    m_summary->setText(qs(mhSummaryText(*m_mh)));
    m_diaValue->setText("χ_dia " + g(m_mh->facts.chiDia) + " emu/mol (" +
                        qs(m_mh->facts.diaSource) + "); holder " +
                        g(m_mh->facts.holderPerMol) + " emu/mol");
  }
  m_preview->setPoints(m_reduction ? m_reduction->points
                                   : std::vector<ReducedPoint>());
  m_write->setEnabled(m_reduction.has_value() || m_mh.has_value());
}

QString ImportDialog::message() const
{
  return m_summary->text();
}

void ImportDialog::browse()
{
  const QString name = QFileDialog::getOpenFileName(
    this,
    "Instrument file",
    m_path,
    "Instrument files (*.dat *.csv *.txt);;All files (*)");
  if (!name.isEmpty())
    loadFile(name);
}

void ImportDialog::writeAsked()
{
  const QFileInfo raw(m_path);
  const QString suggestion =
    raw.dir().filePath(raw.completeBaseName() + "-chi.dat");
  const QString name = QFileDialog::getSaveFileName(
    this, "Write data file", suggestion, "Notepad files (*.dat)");
  if (!name.isEmpty())
    writeTo(name);
}

bool ImportDialog::writeTo(const QString& path)
{
  if (m_table && m_mh) {
    std::vector<double> h, m, t;
    for (const MhPoint& q : m_mh->points) {
      h.push_back(q.h);
      m.push_back(q.m);
      t.push_back(q.t);
    }
    try {
      writeFileSafely(
        path.toStdString(),
        mhFileText(
          mhImportComment(*m_mh, *m_table, m_options, m_path.toStdString()),
          h,
          m,
          t),
        { m_path.toStdString() });
    } catch (const std::exception& f) {
      m_summary->setText(QString("Error: ") + f.what());
      return false;
    }
    if (m_mhReader && !m_mhReader(path.toStdString()))
      return false;
    accept();
    return true;
  }
  if (!m_table || !m_reduction) {
    m_summary->setText("Error: nothing to write: " + m_summary->text());
    return false;
  }
  try {
    writeFileSafely(
      path.toStdString(),
      dataFileText(
        *m_reduction,
        importComment(*m_reduction, *m_table, m_options, m_path.toStdString())),
      { m_path.toStdString() });
  } catch (const std::exception& f) {
    m_summary->setText(QString("Error: ") + f.what());
    return false;
  }
  m_form.clickWithAnswer(Ctl::Command1, path.toStdString());
  accept();
  return true;
}

void addImportAction(AppWindow& app)
{
  QAction* a = app.fileMenu()->addAction("Import magnetometer data…");
  a->setObjectName("actionImportMagnetometer");
  QObject::connect(a, &QAction::triggered, &app, [&app] {
    auto* d = new ImportDialog(app.form(), &app);
    d->setMhReader(
      [&app](const std::string& path) { return app.openMhFile(path); });
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->open();
  });
}

} // namespace kovira
