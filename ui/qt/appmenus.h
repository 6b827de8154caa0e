#pragma once
#include <QDialog>
#include <QStringList>

class QTableWidget;
class QTextBrowser;

namespace kovira {

class AppWindow;

// The File menu's entries that repeat a form button: Open data... (Read
// File), Load model... (Curve Fit when the fitting panel is closed, then
// Select fitting function), Save data..., Save screen... and Quit (Ctrl+Q).
// Each clicks the button's command through the form, as the button does.
// Open data... goes before Import magnetometer data..., the rest after it.
void addFormFileActions(AppWindow& app);

// Help: Manual (F1), Keyboard shortcuts, About.
void addHelpMenu(AppWindow& app);

// Where the manual (README.md) is looked for, in order: beside the
// program, the folder above it (a build folder), the source folder the
// program was compiled from.
QStringList manualCandidates();

// The manual shown as formatted text: the first of `candidates` that can be
// read, or a page that says it was not found and where it was looked for.
class ManualWindow : public QDialog
{
  Q_OBJECT
public:
  explicit ManualWindow(const QStringList& candidates,
                        QWidget* parent = nullptr);
  // The file shown; empty when none was found.
  QString source() const { return m_source; }
  QString text() const;

private:
  QString m_source;
  QTextBrowser* m_text = nullptr;
};

// The keyboard shortcuts: those of the menus' entries, then the fixed ones
// of the form and the plot window.
class ShortcutsDialog : public QDialog
{
  Q_OBJECT
public:
  explicit ShortcutsDialog(AppWindow& app);
  QTableWidget* table() const { return m_table; }

private:
  QTableWidget* m_table = nullptr;
};

// The version and the libraries the program uses, with their licences.
class AboutDialog : public QDialog
{
  Q_OBJECT
public:
  explicit AboutDialog(QWidget* parent = nullptr);
  QString text() const;

private:
  QTextBrowser* m_text = nullptr;
};

} // namespace kovira
