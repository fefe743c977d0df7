#pragma once

#include <array>

#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class Menu;
class PushButton;
class QAction;
class QLabel;

// What the participants may do on the host's shared screen, chosen by the host: a square button
// showing the mode's icon and a menu of five modes. A choice goes to the core as a
// HostInteractionMode record {"type", "include_host", "spectator_only_enabled"}; the core sends
// the record in force back and the widget shows it. "No control" is shown only once the core's
// record says so, since the core owns the spectators-only flag. While nothing is shared the
// participants get shared control and the chosen mode waits.
class InteractionModeWidget : public ThemedWidget {
  Q_OBJECT

 public:
  // The five entries, in menu order.
  enum Entry { kNoControl = 0, kSharedControl, kSpotlight, kDraw, kDrawTogether, kEntryCount };

  explicit InteractionModeWidget(QWidget* parent = nullptr);
  ~InteractionModeWidget() override;

  // A shortcut event {"type": row key, "event": "detected" | "changed"} of the five mode rows.
  void OnShortcut(const Json::Value& event);
  // {"type":"spectator_mode_only_requested","enabled":enabled} to the core.
  void RequestSpectatorOnly(bool enabled);
  // Off while nothing is shared: participants get shared control, the current mode is kept and
  // comes back when sharing resumes. A call that changes nothing sends nothing.
  void SetModeSelectionEnabled(bool enabled);
  void SetIcon(const QString& path);
  // Shows what `other` shows, mode, the mode kept while nothing is shared and the enabled
  // state, telling no one: for a bar made while others already follow the session.
  void TakeStateOf(const InteractionModeWidget& other);

  const Json::Value& CurrentRecord() const { return current_; }
  const Json::Value& RememberedRecord() const { return remembered_; }
  QString IconPath() const { return iconPath_; }
  QAction* Action(Entry entry) const { return actions_[entry]; }
  Menu* ModeMenu() const { return menu_; }
  PushButton* ModeButton() const { return button_; }

 signals:
  void OutHostInteractionModeChangedSignal(const Json::Value& data);
  void MenuShownSignal();

 public slots:
  void InHostInteractionChanged(const Json::Value& data);
  void InCurrentSharingState(const Json::Value& data);
  void InEscapeCurrentInteractionMode();
  void InResetDefaultInteractionMode();
  void OpenMenu();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OnInteractionModeChanged();
  void ClearButtonHover();

 private:
  // Emits the record and shows it.
  void EmitAndShow(const Json::Value& record);
  bool SpectatorOnly() const;
  void SendStatistics(const char* mode, const char* failure);

  QString iconPath_;
  Json::Value current_;
  Json::Value remembered_;
  bool nothingShared_ = false;
  Menu* menu_ = nullptr;
  std::array<QAction*, kEntryCount> actions_{};
  PushButton* button_ = nullptr;
  QLabel* iconLabel_ = nullptr;
};
