#include "qtcontrols.h"

#include "core/esd.h"
#include "core/refine.h"
#include "graphimage.h"
#include "qtsurface.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace kovira {

namespace {

QString qs(const std::string& s)
{
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string ss(const QString& s)
{
  return s.toUtf8().toStdString();
}

// The default name of a dialog is a pattern ("*.dat") or a file name; only
// a file name is offered to the user, in the folder last used for that kind
// of file.
QString startName(const std::string& folder, const std::string& defaultName)
{
  const QString name =
    defaultName.find('*') == std::string::npos ? qs(defaultName) : QString();
  if (folder.empty())
    return name;
  return QDir(qs(folder)).filePath(name);
}

bool isTickLabel(Ctl c)
{
  return (index(c) >= index(Ctl::X0) && index(c) <= index(Ctl::X6)) ||
         (index(c) >= index(Ctl::Y0) && index(c) <= index(Ctl::Y9));
}

} // namespace

QString qtFilter(const std::string& filter)
{
  const QStringList parts = qs(filter).split('|');
  if (parts.size() < 2)
    return parts.value(0).trimmed();
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i].trimmed();
    const QString pattern = parts[i + 1].trimmed();
    // "Notepad files(*.dat)" already names its pattern: Qt reads the last
    // parenthesis, so give it the real pattern there.
    const qsizetype open = desc.lastIndexOf('(');
    if (open > 0 && desc.endsWith(')'))
      desc = desc.left(open).trimmed();
    out << desc + " (" + pattern + ")";
  }
  return out.join(";;");
}

void fitCaption(QLabel* l)
{
  if (l->wordWrap() || !l->parentWidget())
    return;
  QFont f = l->parentWidget()->font();
  const int room = l->contentsRect().width();
  if (!l->text().isEmpty() &&
      QFontMetrics(f).horizontalAdvance(l->text()) > room) {
    f.setStretch(QFont::Condensed);
    while (f.pixelSize() > 9 &&
           QFontMetrics(f).horizontalAdvance(l->text()) > room)
      f.setPixelSize(f.pixelSize() - 1);
  }
  l->setFont(f);
}

std::string QtControls::text(Ctl c) const
{
  QWidget* w = widget(c);
  if (auto* e = qobject_cast<QLineEdit*>(w))
    return ss(e->text());
  if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    return ss(p->toPlainText());
  if (auto* l = qobject_cast<QLabel*>(w))
    return ss(l->text());
  if (auto* g = qobject_cast<QGroupBox*>(w))
    return ss(g->title());
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    return ss(b->text());
  return {};
}

void QtControls::setText(Ctl c, const std::string& t)
{
  QWidget* w = widget(c);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(qs(t));
    e->setCursorPosition(0);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->setPlainText(qs(t));
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(qs(t));
    if (isTickLabel(c))
      m_w.graph->fitTickLabels();
    else
      fitCaption(l);
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(qs(t));
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(qs(t));
  }
}

bool QtControls::isVisible(Ctl c) const
{
  return !widget(c)->isHidden();
}

void QtControls::setVisible(Ctl c, bool shown)
{
  widget(c)->setVisible(shown);
}

QButtonGroup* QtControls::groupOf(Ctl c) const
{
  switch (optionGroup(c)) {
    case 1:
      return m_w.viewGroup;
    case 2:
      return m_w.refineGroup;
    default:
      return nullptr;
  }
}

bool QtControls::isSelected(Ctl c) const
{
  auto* r = qobject_cast<QRadioButton*>(widget(c));
  return r && r->isChecked();
}

void QtControls::select(Ctl c)
{
  // setChecked emits toggled, not clicked: no command runs.
  if (auto* r = qobject_cast<QRadioButton*>(widget(c)))
    r->setChecked(true);
}

void QtControls::clearGroup(Ctl c)
{
  // An exclusive group cannot be left with nothing checked.
  QButtonGroup* g = groupOf(c);
  if (!g)
    return;
  g->setExclusive(false);
  for (QAbstractButton* b : g->buttons())
    b->setChecked(false);
  g->setExclusive(true);
}

bool QtControls::isTicked(Ctl c) const
{
  auto* b = qobject_cast<QCheckBox*>(widget(c));
  return b && b->isChecked();
}

void QtControls::setTicked(Ctl c, bool on)
{
  if (auto* b = qobject_cast<QCheckBox*>(widget(c)))
    b->setChecked(on);
}

bool QtControls::interruptPressed()
{
  // The press arrives as an event: let it through first.
  QCoreApplication::processEvents();
  return m_interrupt;
}

bool QtControls::showPicture(const std::string& path)
{
  QPixmap pm;
  // Only a regular file of picture size is read: a device such as /dev/zero
  // would be read for ever, a folder not at all.
  std::error_code ec;
  const bool ok =
    path.empty() || (std::filesystem::is_regular_file(path, ec) &&
                     std::filesystem::file_size(path, ec) <= 64u << 20 && !ec &&
                     pm.load(qs(path)));
  if (!ok)
    pm = QPixmap();
  m_picture = pm;
  showPictureScaled();
  return ok;
}

void QtControls::showPictureScaled()
{
  auto* pic = qobject_cast<QLabel*>(widget(Ctl::Picture1));
  if (m_picture.isNull()) {
    pic->setPixmap(QPixmap());
    pic->resize(3015 * m_zoom / 1500, 1215 * m_zoom / 1500);
    return;
  }
  const QPixmap pm = m_zoom == 100
                       ? m_picture
                       : m_picture.scaled(m_picture.size() * m_zoom / 100,
                                          Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
  pic->setPixmap(pm);
  pic->resize(pm.size());
}

void QtControls::setZoom(int percent)
{
  m_zoom = percent;
  showPictureScaled();
}

Surface& QtControls::surface()
{
  return *m_w.graph;
}

bool QtControls::saveGraphImage(const std::string& path, std::string& error)
{
  // The labels are rendered with the drawing, as the user sees them.
  return saveWidgetPicture(*m_w.graph, path, error);
}

void QtControls::quit()
{
  if (m_onQuit)
    m_onQuit();
}

void QtControls::setBusy(bool on)
{
  m_busy = on;
  if (on) {
    m_note.clear();
  } else {
    m_closing = false;
  }
  for (std::size_t i = 0; i < CtlCount; ++i) {
    const Ctl c = ctlAt(i);
    // Frames hold the Interrupt button, so only the controls themselves
    // are disabled; Option8 stays disabled for the whole run.
    if (c == Ctl::interrupt || c == Ctl::Option8 ||
        info(c).kind == CtlKind::Frame)
      continue;
    if (QWidget* w = widget(c))
      w->setEnabled(!on);
  }
  if (m_w.progress) {
    m_w.progress->setRange(0, MaxHalvings);
    m_w.progress->setValue(0);
    m_w.progress->setFormat(on ? "Refining" : "");
    m_w.progress->setVisible(on);
  }
  if (m_w.note) {
    m_w.note->setText(qs(m_note));
    m_w.note->setToolTip(qs(m_note));
    m_w.note->setVisible(!on && !m_note.empty());
  }
  QCoreApplication::processEvents();
}

void QtControls::clearNote()
{
  m_note.clear();
  if (m_w.note)
    m_w.note->hide();
}

void QtControls::progress(int cycle, int halvings)
{
  if (!m_w.progress)
    return;
  m_w.progress->setRange(0, MaxHalvings);
  m_w.progress->setValue(halvings);
  m_w.progress->setFormat(QString("Cycle %1, halvings %2 of %3")
                            .arg(cycle)
                            .arg(halvings)
                            .arg(MaxHalvings));
}

void QtControls::esdProgress(const std::string& parameter, int step)
{
  if (!m_w.progress)
    return;
  // The bar fills towards the step limit at which a search gives up.
  m_w.progress->setRange(0, EsdStepLimit);
  m_w.progress->setValue(step);
  m_w.progress->setFormat(
    QString("esd of %1: step %2").arg(qs(parameter)).arg(step));
}

void QtControls::workProgress(const std::string& text)
{
  if (!m_w.progress)
    return;
  // No fraction is known ahead: the bar runs busy and the words tell.
  m_w.progress->setRange(0, 0);
  m_w.progress->setFormat(qs(text));
}

void QtControls::note(const std::string& text)
{
  m_note = text;
}

void QtControls::refresh()
{
  if (m_onRefresh)
    m_onRefresh();
  QCoreApplication::processEvents();
}

std::string QtControls::openDialog(const std::string& filter,
                                   const std::string& defaultName)
{
  // The model dialog takes spin-cluster files beside ".fit" files.
  const QString patterns =
    filter == "*.fit"
      ? QString("Models (*.fit *.spin);;Fitting functions (*.fit);;"
                "Spin clusters (*.spin)")
      : qtFilter(filter);
  const QString chosen =
    QFileDialog::getOpenFileName(m_w.dialogParent,
                                 "Open",
                                 startName(startFolder(filter), defaultName),
                                 patterns);
  return chosen.isEmpty() ? defaultName : ss(chosen);
}

std::string QtControls::saveDialog(const std::string& filter,
                                   const std::string& defaultName)
{
  const QString chosen =
    QFileDialog::getSaveFileName(m_w.dialogParent,
                                 "Save As",
                                 startName(startFolder(filter), defaultName),
                                 qtFilter(filter));
  return chosen.isEmpty() ? defaultName : ss(chosen);
}

} // namespace kovira
