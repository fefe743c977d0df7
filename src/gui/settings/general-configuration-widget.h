#pragma once

#include <QString>

#include <json/value.h>

#include "gui/settings/configuration-dialog-tab.h"

class QCheckBox;
class QComboBox;
class QLabel;

// The stored colour scheme made active: "light" and "dark" hold against the desktop, any other
// text follows the desktop's preference (light when the desktop states none).
void ApplyColorScheme(const QString& scheme);

// The "General" tab: appearance, service and start-up, notifications and sounds, the session
// toolbar, full screen, the rating question and the interface language.
class GeneralConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit GeneralConfigurationWidget(QWidget* parent = nullptr);
  ~GeneralConfigurationWidget() override;

  void Init();
  void ConfigurationUpdated(const Json::Value& configuration);
  void AskRestartForLanguage();

 signals:
  void OutSaveLaunchAsServiceSignal(bool launch_as_service, bool autostart);
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutRestartApplicationSignal();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SaveConfiguration();
  void LauchAsServiceCheckBox();

 private:
  // One check box and the setting it shows.
  struct Flag {
    QCheckBox* box;
    const char* section;
    const char* key;
  };

  QCheckBox* AddFlag(const QString& text, const char* section, const char* key);

  QComboBox* colorScheme_;
  QCheckBox* launchAsService_;
  QLabel* serviceDescription_;
  QLabel* ratingDescription_;
  QComboBox* language_;
  QLabel* translationNote_;
  QList<Flag> flags_;  // every box but the service box, which saves through its question
  QString confirmedLanguage_ = QStringLiteral("system");
};
