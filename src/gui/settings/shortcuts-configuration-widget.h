#pragma once

#include <array>

#include <json/value.h>

#include "common/foundation/shortcut-table.h"
#include "gui/settings/configuration-dialog-tab.h"

class PushButton;
class QLabel;
class QScrollArea;
class ShortcutWidget;

// The "Shortcuts" tab: one editor per shortcut of the table, grouped by where it acts, and
// "Restore defaults". Rows change only through the records the core sends back.
class ShortcutsConfigurationWidget : public ConfigurationDialogTab {
  Q_OBJECT

 public:
  explicit ShortcutsConfigurationWidget(QWidget* parent = nullptr);

  void Init() {}
  void ConfigurationUpdated(const Json::Value& configuration);

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutRestoreDefaultsShortcutsSignal();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void SaveConfiguration();
  // A recorder refused a combination another shortcut (or its own) already has.
  void ShowTaken(const QString& combination, const QString& key);

 private:
  std::array<ShortcutWidget*, kShortcutCount> editors_{};
  QWidget* grid_;
  QScrollArea* scrollArea_;
  QLabel* takenNotice_;
  PushButton* restoreDefaults_;
};
