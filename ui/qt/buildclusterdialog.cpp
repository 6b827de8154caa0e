#include "buildclusterdialog.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "io/resultsfile.h"
#include "spin/fitbuilder.h"
#include "spin/mblocks.h"
#include "spin/spinfile.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kovira {

namespace {

QTableWidget* table(const QStringList& headings, const QString& name)
{
  auto* t = new QTableWidget(0, static_cast<int>(headings.size()));
  t->setObjectName(name);
  t->setHorizontalHeaderLabels(headings);
  t->horizontalHeader()->setStretchLastSection(true);
  t->verticalHeader()->setVisible(false);
  return t;
}

QString cell(const QTableWidget* t, int row, int col)
{
  const QTableWidgetItem* i = t->item(row, col);
  return i ? i->text().trimmed() : QString();
}

// The centres' columns beyond the spin, and the ".spin" keys they write.
enum CentreCol
{
  GCol = 2,
  DCol,
  ECol,
  EulerCol
};
const char* const AnisoKeys[] = { "g", "D", "E", "euler" };

// A cell's values as a key takes them: blanks between values count as
// commas ("2.1 2.2 2.3" and "2.1, 2.2, 2.3" are both "2.1,2.2,2.3"); an
// empty item stays empty, for the reader to name.
QString keyValue(const QString& typed)
{
  static const QRegularExpression sep("\\s*,\\s*|\\s+");
  return typed.split(sep).join(',');
}

QString valueText(const SpinValue& v)
{
  return v.name.empty() ? QString::fromStdString(roundTripText(v.value))
                        : QString::fromStdString(v.name);
}

} // namespace

BuildClusterDialog::BuildClusterDialog(QWidget* parent)
  : QDialog(parent)
  , m_title(new QLineEdit)
  , m_convention(new QComboBox)
  , m_centres(table({ "Centre", "Spin", "g", "D (K)", "E (K)", "Euler (°)" },
                    "centres"))
  , m_bonds(table({ "Centre", "Centre", "J" }, "bonds"))
  , m_status(new QLabel)
{
  setObjectName("BuildCluster");
  setWindowTitle("Build cluster");
  m_title->setObjectName("title");
  m_convention->setObjectName("convention");
  for (const char* c : { "-2J", "-J", "+J", "+2J" })
    m_convention->addItem(c);
  m_status->setObjectName("status");
  m_status->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow("Title", m_title);
  form->addRow("Convention H =", m_convention);

  auto rowButtons = [this](QTableWidget* t, const QStringList& blank) {
    auto* add = new QPushButton("Add");
    auto* remove = new QPushButton("Remove");
    connect(
      add, &QPushButton::clicked, this, [this, t, blank] { addRow(t, blank); });
    connect(remove, &QPushButton::clicked, this, [this, t] {
      t->removeRow(t->currentRow() >= 0 ? t->currentRow() : t->rowCount() - 1);
      update();
    });
    auto* h = new QHBoxLayout;
    h->addWidget(add);
    h->addWidget(remove);
    h->addStretch();
    return h;
  };
  auto* tables = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(m_centres);
  left->addLayout(rowButtons(m_centres, { "", "1/2", "", "", "", "" }));
  m_centres->setToolTip(
    "g, D, E and Euler may stay empty (an isotropic centre, the form's g); "
    "each takes a number or a parameter name, g one value or three "
    "(gx, gy, gz), Euler three angles in degrees (z-y-z)");
  auto* right = new QVBoxLayout;
  right->addWidget(m_bonds);
  right->addLayout(rowButtons(m_bonds, { "", "", "J1" }));
  tables->addLayout(left);
  tables->addLayout(right);

  auto* open = new QPushButton("Open .spin...");
  auto* saveSpinButton = new QPushButton("Save .spin...");
  auto* saveFitButton = new QPushButton("Save .fit...");
  saveFitButton->setObjectName("saveFit");
  auto* close = new QPushButton("Close");
  connect(open, &QPushButton::clicked, this, [this] {
    const QString p = QFileDialog::getOpenFileName(
      this, "Open", QString(), "Spin clusters (*.spin)");
    if (!p.isEmpty())
      openSpin(p);
  });
  connect(saveSpinButton, &QPushButton::clicked, this, [this] {
    const QString p = QFileDialog::getSaveFileName(
      this, "Save As", QString(), "Spin clusters (*.spin)");
    if (!p.isEmpty())
      saveSpin(p);
  });
  connect(saveFitButton, &QPushButton::clicked, this, [this] {
    const QString p = QFileDialog::getSaveFileName(
      this, "Save As", QString(), "Fitting functions (*.fit)");
    if (!p.isEmpty())
      saveFit(p);
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : { open, saveSpinButton, saveFitButton })
    buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(close);

  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addLayout(tables);
  v->addWidget(m_status);
  v->addLayout(buttons);

  connect(m_title, &QLineEdit::textChanged, this, [this] { update(); });
  connect(
    m_convention, &QComboBox::currentIndexChanged, this, [this] { update(); });
  for (QTableWidget* t : { m_centres, m_bonds })
    connect(t, &QTableWidget::itemChanged, this, [this] { update(); });
  resize(560, 420);
  update();
}

void BuildClusterDialog::addRow(QTableWidget* t, const QStringList& cells)
{
  const int r = t->rowCount();
  t->insertRow(r);
  for (int c = 0; c < cells.size(); ++c)
    t->setItem(r, c, new QTableWidgetItem(cells[c]));
  update();
}

QString BuildClusterDialog::spinText() const
{
  QString t;
  if (!m_title->text().trimmed().isEmpty())
    t += "title " + m_title->text().trimmed() + "\n";
  t += "convention " + m_convention->currentText() + "\n";
  for (int r = 0; r < m_centres->rowCount(); ++r) {
    t += "centre " + cell(m_centres, r, 0) + " " + cell(m_centres, r, 1);
    for (int c = GCol; c <= EulerCol; ++c) {
      const QString v = keyValue(cell(m_centres, r, c));
      if (!v.isEmpty())
        t += QString(" ") + AnisoKeys[c - GCol] + "=" + v;
    }
    t += "\n";
  }
  for (int r = 0; r < m_bonds->rowCount(); ++r)
    t += "bond " + cell(m_bonds, r, 0) + " " + cell(m_bonds, r, 1) + " " +
         cell(m_bonds, r, 2) + "\n";
  return t;
}

bool BuildClusterDialog::setSpinText(const QString& text)
{
  SpinFile f;
  try {
    std::istringstream in(text.toStdString());
    f = readSpinFile(in);
  } catch (const SpinFileError& e) {
    m_status->setText(QString("Refused: ") + e.what());
    return false;
  }
  const QSignalBlocker b1(m_centres), b2(m_bonds), b3(m_title),
    b4(m_convention);
  m_title->setText(QString::fromStdString(f.title));
  m_convention->setCurrentIndex(static_cast<int>(f.convention));
  m_centres->setRowCount(0);
  m_bonds->setRowCount(0);
  auto half = [](int twoS) {
    return twoS % 2 ? QString::number(twoS) + "/2" : QString::number(twoS / 2);
  };
  for (std::size_t i = 0; i < f.cluster.centres.size(); ++i) {
    const SpinCentre& c = f.cluster.centres[i];
    QStringList cells{ QString::fromStdString(c.name), half(c.twoS) };
    for (int k = GCol; k <= EulerCol; ++k)
      cells << QString();
    if (f.anisotropic) {
      // A value the file leaves at its default stays empty.
      const CentreAnisotropy& a = f.anisotropy[i];
      auto given = [](const SpinValue& v) {
        return !v.name.empty() || v.value != 0;
      };
      QStringList g;
      for (const SpinValue& v : a.g)
        g << valueText(v);
      cells[GCol] = g.join(',');
      if (given(a.D))
        cells[DCol] = valueText(a.D);
      if (given(a.E))
        cells[ECol] = valueText(a.E);
      if (std::any_of(a.euler.begin(), a.euler.end(), given))
        cells[EulerCol] = valueText(a.euler[0]) + "," + valueText(a.euler[1]) +
                          "," + valueText(a.euler[2]);
    }
    addRow(m_centres, cells);
  }
  // A file whose only key is a zero keeps it: it stays anisotropic.
  bool anyKey = false;
  for (int r = 0; r < m_centres->rowCount(); ++r)
    for (int k = GCol; k <= EulerCol; ++k)
      anyKey = anyKey || !cell(m_centres, r, k).isEmpty();
  if (f.anisotropic && !anyKey && m_centres->rowCount() > 0)
    m_centres->item(0, DCol)->setText("0");
  for (const SpinBond& b : f.cluster.bonds)
    addRow(m_bonds,
           { QString::fromStdString(
               f.cluster.centres[static_cast<std::size_t>(b.a)].name),
             QString::fromStdString(
               f.cluster.centres[static_cast<std::size_t>(b.b)].name),
             "J" + QString::number(b.j) });
  m_spinName.clear(); // openSpin names the file it read
  update();
  return true;
}

bool BuildClusterDialog::openSpin(const QString& path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    m_status->setText("Not opened: " + path + ": " + f.errorString());
    return false;
  }
  if (!setSpinText(QString::fromUtf8(f.read(MaxSpinFileBytes))))
    return false;
  m_spinName = QFileInfo(path).fileName();
  return true;
}

QString BuildClusterDialog::explain(const std::exception& e) const
{
  const QString what = QString::fromUtf8(e.what());
  static const QRegularExpression lineNo("^line (\\d+): ");
  const QRegularExpressionMatch m = lineNo.match(what);
  if (!m.hasMatch())
    return what;
  const QString cause = what.mid(m.capturedLength());
  // The text's lines: the title when there is one, the convention, the
  // centres' rows, then the bonds' rows.
  int n = m.captured(1).toInt() - 1;
  if (!m_title->text().trimmed().isEmpty() && n-- == 0)
    return "title: " + cause;
  if (n-- == 0)
    return "convention: " + cause;
  if (n < m_centres->rowCount()) {
    const QString name = cell(m_centres, n, 0);
    return (name.isEmpty() ? QString("centre in row %1").arg(n + 1)
                           : "centre " + name) +
           ": " + cause;
  }
  n -= m_centres->rowCount();
  if (n < m_bonds->rowCount())
    return QString("bond %1-%2 (row %3): ")
             .arg(cell(m_bonds, n, 0), cell(m_bonds, n, 1))
             .arg(n + 1) +
           cause;
  return cause; // a check of the whole cluster
}

QString BuildClusterDialog::status() const
{
  return m_status->text();
}

void BuildClusterDialog::update()
{
  try {
    std::istringstream in(spinText().toStdString());
    const SpinFile f = readSpinFile(in);
    const std::vector<double> blocks = mBlockSizes(f.cluster);
    m_status->setText(
      QString("%1 states, largest block of equal M %2, %3 exchange "
              "constant(s)")
        .arg(clusterDimension(f.cluster), 0, 'g', 12)
        .arg(*std::max_element(blocks.begin(), blocks.end()), 0, 'g', 12)
        .arg(f.nJ) +
      (f.anisotropic ? ", anisotropic: saved as .spin only" : ""));
  } catch (const SpinFileError& e) {
    m_status->setText("Not yet a cluster: " + explain(e));
  }
}

bool BuildClusterDialog::saveSpin(const QString& path)
{
  try {
    std::istringstream in(spinText().toStdString());
    readSpinFile(in);
    writeFileSafely(path.toStdString(), spinText().toStdString());
  } catch (const SpinFileError& e) {
    m_status->setText("Not saved: " + explain(e));
    return false;
  } catch (const std::exception& e) {
    m_status->setText(QString("Not saved: ") + e.what());
    return false;
  }
  m_spinName = QFileInfo(path).fileName();
  m_status->setText("Saved " + path);
  return true;
}

bool BuildClusterDialog::saveFit(const QString& path)
{
  try {
    std::istringstream in(spinText().toStdString());
    const SpinFile f = readSpinFile(in);
    // The ".spin" it came from, not one named after the ".fit".
    const std::string name = m_spinName.isEmpty()
                               ? std::string("(none: typed in Build cluster)")
                               : m_spinName.toStdString();
    writeFileSafely(path.toStdString(), buildFitText(f, name));
  } catch (const SpinFileError& e) {
    m_status->setText("Not saved: " + explain(e));
    return false;
  } catch (const std::exception& e) { // Failure, OutOfMemory, a library's
    m_status->setText(QString("Not saved: ") + e.what());
    return false;
  }
  m_status->setText("Saved " + path);
  return true;
}

} // namespace kovira
