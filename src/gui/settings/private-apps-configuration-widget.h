#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QIcon>
#include <QString>

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class PushButton;
class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;

// The "Private apps" tab: the applications whose windows participants never see while the user
// shares the screen, added from those with a window open or from an executable on disk, and
// whether Velnor's own windows stay out of capture. Entries of default applications that are
// not installed here are not shown but saved back unchanged, ahead of the shown ones.
class PrivateAppsConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit PrivateAppsConfigurationWidget(QWidget* parent = nullptr);
  ~PrivateAppsConfigurationWidget() override;

  void ConfigurationUpdated(const Json::Value& configuration);

  // The password managers kept private by default: {id, display name}, ids as the application
  // inspection makes them here (the executable's file name, lower-cased).
  static const std::vector<std::pair<std::string, QString>>& DefaultPrivateApps();
  QMenu* RunningAppsMenu() const { return menu_; }
  // Where the executable chooser starts.
  static QString ChooserFolder() { return QStringLiteral("/usr/bin"); }

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 public slots:
  void SaveConfiguration();
  void ShowRunningApps();
  void AddApp(QAction* action);
  void ChooseApp();
  // Adds the executable at `path` as ChooseApp does with the chosen file.
  void AddExecutable(const QString& path);
  void RemoveSelectedApp();
  void UpdateRemoveButton();

 protected slots:
  void ApplyTheme() override;

 private:
  void LoadPrivateApps(const Json::Value& entries);
  void SavePrivateApps();
  QListWidgetItem* AddAppItem(const QString& id, const QString& name);
  static QIcon AppIcon(const QString& id, const QString& name);

  Json::Value hiddenEntries_;
  QLabel* exclusionLabel_;
  QCheckBox* exclusion_;
  QLabel* note_;
  QLabel* listLabel_;
  QListWidget* list_;
  PushButton* add_;
  PushButton* remove_;
  QMenu* menu_;
  QLabel* description_;
};
