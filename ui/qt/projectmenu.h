#pragma once
#include "project/projectfile.h"

#include <QObject>
#include <QStringList>

#include <string>

class QMenu;

namespace kovira {

class AppWindow;

// File > Save project..., Open project... and Recent: the whole session in
// one file (project/projectfile.h), and the last project or data files
// (newest first, at most RecentCount), kept with QSettings.
class ProjectMenu : public QObject
{
  Q_OBJECT
public:
  static constexpr int RecentCount = 8;

  explicit ProjectMenu(AppWindow& app);

  // The menu commands after their dialogs. False when the file cannot be
  // written or is refused: remark then says why and nothing has changed.
  bool saveTo(const std::string& path);
  bool openFrom(const std::string& path);
  QStringList recent() const;
  QMenu* recentMenu() const { return m_recent; }

private:
  SessionExtras extras() const;
  void addRecent(const QString& path);
  void fillRecent();
  void openRecent(const QString& path);

  AppWindow& m_app;
  QMenu* m_recent = nullptr;
  std::string m_lastData; // the data file last put into Recent
  bool m_opening = false; // a project's data file is no file read here
};

// Puts the project entries and Recent into the File menu.
void addProjectActions(AppWindow& app);

} // namespace kovira
