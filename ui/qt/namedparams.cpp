/*
 * Shows the model's named parameters in a five-column table of name, value, vary tick and two
 * bounds, and keeps the rows in step with the form by registering a follower. Value edits are
 * applied through the form's runMenuCommand; bounds and ticks stay in this widget, in m_bounds and
 * the vary column, both indexed like m_names. addBounds and addVaried copy them into a
 * least-squares setup, and setBounds loads them back from one. m_filling marks changes made by
 * code, so itemChanged only reacts to the user's edits.
 */
#include "namedparams.h"

#include "base/conversions.h"
#include "mainwindow.h"
#include "model/evaluator.h"
#include "ui/anisocommands.h"
#include "ui/lsqfields.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace kovira {

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// A default bound shows empty; a set bound shows its number, or "none" for an open (infinite)
// side.
QString sideText(const BoundSpec& b, double v)
{
  if (b.mode == BoundSpec::Mode::Default)
    return QString();
  return std::isfinite(v) ? QString::fromStdString(roundTripText(v))
                          : QString("none");
}

// One side of a bound as typed: empty or "none" is open; nullopt when it
// is not a number.
std::optional<double> side(const QString& typed, double open)
{
  // Spaces around the text are ignored; open is -Inf for the lower side and Inf for the upper, as
  // edited passes them.
  const std::string t = typed.trimmed().toStdString();
  if (t.empty() || t == "none")
    return open;
  const auto v = parseDouble(t);
  // NaN is refused as well as text that does not parse.
  if (!v || std::isnan(*v))
    return std::nullopt;
  return *v;
}

} // namespace

NamedParamsTable::NamedParamsTable(MainWindow& form, QWidget* parent)
  : QWidget(parent)
  , m_form(form)
  , m_table(new QTableWidget(0, 5))
  , m_status(new QLabel)
{
  setObjectName("lsqNamedParams");
  m_table->setObjectName("lsqNamedTable");
  m_table->setHorizontalHeaderLabels(
    { "parameter", "value", "vary", "lower bound", "upper bound" });
  m_table->verticalHeader()->setVisible(false);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setToolTip("The model's own parameters: a value takes effect at "
                      "Fit; bounds empty: the default, none: open");
  m_status->setObjectName("lsqNamedStatus");
  m_status->setWordWrap(true);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(m_table);
  v->addWidget(m_status);
  // The filter matters because refresh and showBound rewrite item text, which also emits
  // itemChanged.
  connect(m_table, &QTableWidget::itemChanged, this, [this](auto* item) {
    if (!m_filling)
      edited(item);
  });
  // Whatever command changes the model or a value, the rows follow.
  m_form.addFollower([this] { refresh(); });
  refresh();
}

QString NamedParamsTable::status() const
{
  return m_status->text();
}

void NamedParamsTable::refresh()
{
  const RunState& rs = m_form.runState();
  const std::vector<std::string> names = namedParams(rs);
  m_filling = true;
  // Rows are rebuilt only when the list of names changes; otherwise only the values are rewritten.
  if (names != m_names) {
    // A name the new model keeps keeps its tick and bounds.
    std::map<std::string, std::pair<bool, BoundSpec>> kept;
    // Saves each old row's tick and bounds by name so they survive a model change that keeps that
    // name.
    for (std::size_t r = 0; r < m_names.size(); ++r)
      kept[m_names[r]] = {
        m_table->item(static_cast<int>(r), VaryCol)->checkState() ==
          Qt::Checked,
        m_bounds[r]
      };
    m_names = names;
    m_bounds.assign(names.size(), BoundSpec());
    m_table->setRowCount(static_cast<int>(names.size()));
    for (std::size_t r = 0; r < names.size(); ++r) {
      const int row = static_cast<int>(r);
      auto* name = new QTableWidgetItem(QString::fromStdString(names[r]));
      name->setFlags(Qt::ItemIsEnabled);
      m_table->setItem(row, NameCol, name);
      m_table->setItem(row, ValueCol, new QTableWidgetItem);
      auto* vary = new QTableWidgetItem;
      vary->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      const auto k = kept.find(names[r]);
      vary->setCheckState(k != kept.end() && k->second.first ? Qt::Checked
                                                             : Qt::Unchecked);
      m_table->setItem(row, VaryCol, vary);
      m_table->setItem(row, LowCol, new QTableWidgetItem);
      m_table->setItem(row, HighCol, new QTableWidgetItem);
      if (k != kept.end())
        m_bounds[r] = k->second.second;
      showBound(row);
    }
    m_status->clear();
  }
  for (std::size_t r = 0; r < m_names.size(); ++r)
    m_table->item(static_cast<int>(r), ValueCol)
      ->setText(QString::fromStdString(roundTripText(rs.named[r])));
  m_filling = false;
  // Every row in sight up to eight; a longer list scrolls.
  const int rows = std::min<int>(static_cast<int>(m_names.size()), 8);
  int h = m_table->horizontalHeader()->sizeHint().height() +
          2 * m_table->frameWidth();
  for (int r = 0; r < rows; ++r)
    h += m_table->rowHeight(r);
  m_table->setFixedHeight(h);
  // The whole widget hides when the model has no named parameters.
  setVisible(!m_names.empty());
}

void NamedParamsTable::showBound(int row)
{
  // The previous flag is restored, so this works both inside refresh, where it is already set, and
  // from edited, where it is not.
  const bool filling = m_filling;
  m_filling = true;
  const BoundSpec& b = m_bounds[static_cast<std::size_t>(row)];
  m_table->item(row, LowCol)->setText(sideText(b, b.lo));
  m_table->item(row, HighCol)->setText(sideText(b, b.hi));
  m_filling = filling;
}

void NamedParamsTable::edited(QTableWidgetItem* item)
{
  const int row = item->row();
  if (row < 0 || row >= static_cast<int>(m_names.size()))
    return;
  const std::string name = m_names[static_cast<std::size_t>(row)];
  if (item->column() == ValueCol) {
    const std::string typed = item->text().trimmed().toStdString();
    // The form's catch point: remark says what was refused, the record
    // stays as it was.
    const ClickResult r = m_form.runMenuCommand(
      [&] { setNamedParam(m_form.runState(), name, typed); });
    m_status->setText(r.ok ? QString()
                           : QString::fromStdString("Error: " + r.error));
    refresh();
  } else if (item->column() == LowCol || item->column() == HighCol) {
    const QString lo = m_table->item(row, LowCol)->text().trimmed();
    const QString hi = m_table->item(row, HighCol)->text().trimmed();
    BoundSpec b;
    // Both sides empty gives a default BoundSpec; one side empty leaves that side open, so "0" and
    // empty give the range 0 to infinity.
    if (!lo.isEmpty() || !hi.isEmpty()) {
      const auto l = side(lo, -Inf), h = side(hi, Inf);
      if (!l || !h) {
        m_status->setText(QString::fromStdString(
          "Error: a bound of " + name +
          " is not a number: " + (l ? hi : lo).toStdString()));
        // Puts the previously accepted bounds back into the cells.
        showBound(row);
        return;
      }
      if (*l > *h) {
        m_status->setText(QString::fromStdString(
          "Error: the lower bound of " + name + " is above its upper bound"));
        showBound(row);
        return;
      }
      b.mode = BoundSpec::Mode::Range;
      b.lo = *l;
      b.hi = *h;
    }
    m_bounds[static_cast<std::size_t>(row)] = b;
    m_status->clear();
  }
}

void NamedParamsTable::addBounds(LsqSetup& s) const
{
  for (std::size_t r = 0; r < m_names.size(); ++r)
    s.bounds[at(namedParam(r))] = m_bounds[r];
}

void NamedParamsTable::addVaried(LsqSetup& s) const
{
  std::vector<Param> named;
  for (std::size_t r = 0; r < m_names.size(); ++r)
    if (m_table->item(static_cast<int>(r), VaryCol)->checkState() ==
        Qt::Checked)
      named.push_back(namedParam(r));
  // With no named parameter ticked, the setup's parameter list is left as it was.
  if (named.empty())
    return;
  const RunState& rs = m_form.runState();
  s.params.clear();
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const auto q = static_cast<Param>(i);
    // Parameters before MaxJ are J rows, and rows at or above nJ are skipped.
    if (i < MaxJ && static_cast<int>(i) >= rs.nJ)
      continue; // a row the model does not show
    if (m_form.controls().isTicked(tickBox(q)))
      s.params.push_back(q);
  }
  s.params.insert(s.params.end(), named.begin(), named.end());
}

void NamedParamsTable::setBounds(const LsqSetup& s)
{
  m_filling = true;
  for (std::size_t r = 0; r < m_names.size(); ++r) {
    // Reads the bound and the tick back from a setup, the reverse of addBounds and addVaried.
    m_bounds[r] = s.bounds[at(namedParam(r))];
    showBound(static_cast<int>(r));
    const bool varied =
      std::find(s.params.begin(), s.params.end(), namedParam(r)) !=
      s.params.end();
    m_table->item(static_cast<int>(r), VaryCol)
      ->setCheckState(varied ? Qt::Checked : Qt::Unchecked);
  }
  m_filling = false;
}

} // namespace kovira
