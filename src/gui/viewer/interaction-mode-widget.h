#pragma once

#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class Menu;
class PushButton;
class QAction;
class QLabel;

// How a viewer acts on the screen they watch: "Shared control", "Spotlight mode" or "Draw mode".
// The host can impose a mode or allow nothing (spectator only) and the presenter can restrict
// it; the widget then shows the imposed state, greys its button and says why in its tooltip.
// It reports the mode in force as {"type", "spectator_only_enabled", "from_host"}.
class NCInteractionModeWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NCInteractionModeWidget(QWidget* parent = nullptr);
  ~NCInteractionModeWidget() override;

  // The host's record ("host_interaction_mode"); emits the resulting record.
  void InHostInteractionMode(const Json::Value& host);
  // Shows a record another widget of the session emitted; emits nothing.
  void ApplyInteractionMode(const Json::Value& record);
  // The presenter's restriction {"mode", "forced"}; emits nothing.
  void ApplyPresenterRestriction(const Json::Value& restriction);
  void ResetToSharedControl();
  // {"type": shortcut row id, "event": "detected" or "changed"}.
  void OnShortcut(const Json::Value& event);
  void SetUserAvatar(const QString& email, const QString& name);
  void SetModeIcon(const QString& path);

  QString CurrentType() const;
  bool CurrentSpectatorOnlyEnabled() const;
  QString IconPath() const { return icon_path; }
  PushButton* Button() const { return button; }
  Menu* ModeMenu() const { return menu; }
  QAction* ActionOf(const QString& type) const;
  AvatarWidget* Badge() const { return avatar; }

 signals:
  void OutInteractionModeChangedSignal(const Json::Value& record);
  void MenuShownSignal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void ShowMenu();
  void OnInteractionModeChanged();
  void ClearButtonHover();

 protected slots:
  void ApplyTheme() override;

 private:
  QString DefaultToolTip() const;
  QString ModeToolTip(const QString& imposed) const;
  void SetAllRegular();
  void MarkBold(const QString& type);
  void UpdateAvatarEffect();
  void EmitRecord(const QString& type, bool spectatorOnly, bool fromHost);

  PushButton* button = nullptr;
  QLabel* icon_label = nullptr;
  Menu* menu = nullptr;
  QAction* control_action = nullptr;
  QAction* spotlight_action = nullptr;
  QAction* draw_action = nullptr;
  AvatarWidget* avatar = nullptr;
  QString icon_path;
  QString owner_name;
};

// The key sequence of a row of the shortcut table in force: the configured one, else the row's
// default when the configuration has none.
QKeySequence ViewerShortcutSequence(int row);
