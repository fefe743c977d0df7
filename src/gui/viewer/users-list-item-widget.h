#pragma once

#include <QPoint>
#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"
#include "gui/viewer/participant-row-parts.h"

class AvatarWidget;
class ElidedLabel;
class ExcludedFromCaptureQMessageBox;
class NetworkQualityWidget;
class PushButton;
class QAction;
class QLabel;

// The ranks of the privileges for the menu rule, highest first: "administrator" 0, "super_user" 1,
// "user" 2, "spectator" 3; any other value ranks -1 and the refusal is logged. (For ordering:
// PrivilegeListRank.)
int PrivilegeRowRank(const std::string& privileges);

// One participant of the viewer's participant list: avatar, name, privilege, microphone and
// screen state, link quality, and the menu from which a participant the local user outranks
// gets a new privilege or is removed from the session.
class NCUsersListItemWidget : public ThemedWidget {
  Q_OBJECT

 public:
  static constexpr int kQualityPollMs = 10000;

  explicit NCUsersListItemWidget(QWidget* parent = nullptr);
  ~NCUsersListItemWidget() override;

  void Initialize(const Json::Value& description);
  void Refresh();
  void SetScreenShare(bool sharing, bool shown);
  // From a link statistics object {"cand_type", "lostRatio"}.
  void SetNetworkQuality(const Json::Value& statistics);
  void SetConnectionProblem();
  void RestartQualityPolling();
  bool CanActOn() const;
  void ShowMenuAt(const QPoint& global);
  // Disconnects the row, closes its menu and box, stops polling and deletes it later.
  void Dispose();

  void SetPrivileges(const QString& value);
  void SetUsername(const QString& value);
  void SetAudioInputState(const QString& value);
  void SetWebcamState(const QString& value);

  Json::Value Description() const { return description; }
  std::string SessionToken() const;
  std::string Username() const;
  std::string Privileges() const;
  bool IsRemote() const;

  // For the tests and the gallery.
  ElidedLabel* NameLabel() const { return name_label; }
  QLabel* PrivilegeLabel() const { return privilege_label; }
  QLabel* YouBadge() const { return you_badge; }
  QLabel* MicrophoneIcon() const { return microphone_icon; }
  QLabel* ScreenIcon() const { return screen_icon; }
  NetworkQualityWidget* QualityBars() const { return quality_bars; }
  PushButton* MoreButton() const { return more_button; }
  Menu* MoreMenu() const { return menus->Main(); }
  Menu* PrivilegesMenu() const { return menus->Privileges(); }
  Menu* ActionsMenu() const { return menus->Actions(); }
  QAction* PrivilegeAction(const std::string& privileges) const {
    return menus->PrivilegeAction(privileges);
  }
  QAction* KickAction() const { return menus->Kick(); }
  ExcludedFromCaptureQMessageBox* KickBox() const { return kick_box; }
  const QTimer& QualityTimer() const { return quality_timer; }

 signals:
  void OutMessageSignal(const Json::Value& message);
  void OutConferenceNetworkQualityRequest(const QString& session_token);
  void OutShowScreenSignal(const QString& session_token);

 public slots:
  void OutAdministrator();
  void OutSuperUser();
  void OutUser();
  void OutSpectator();
  void OutKick();
  void ConferenceNetworkQualityRequest();
  void OpenMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void SetField(const char* key, const QString& value);
  void RequestPrivileges(const char* log, const char* target);
  void UpdateMoreVisibility();
  void RedrawIcons();

  Json::Value description;
  bool shown = false;
  QTimer quality_timer;
  AvatarWidget* avatar = nullptr;
  ElidedLabel* name_label = nullptr;
  QLabel* you_badge = nullptr;
  QLabel* privilege_label = nullptr;
  QLabel* camera_icon = nullptr;
  QLabel* screen_icon = nullptr;
  QLabel* microphone_icon = nullptr;
  NetworkQualityWidget* quality_bars = nullptr;
  PushButton* more_button = nullptr;
  ParticipantMenus* menus = nullptr;
  ExcludedFromCaptureQMessageBox* kick_box = nullptr;
};
