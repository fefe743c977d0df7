#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include "common/foundation/singleton.h"
#include "gui/app/presence-state.h"
#include "gui/app/user-status.h"

class AvatarWidget;
class ProfileMenu;

// The presence widget: the avatar at the left of the main window's header that opens the
// account menu. It shows what the presence state (PresenceState) holds; everything that reads or
// sets presence talks to the model itself.
//
// Main thread only.
class StatusProfileWidget : public QWidget, public Singleton<StatusProfileWidget> {
  Q_OBJECT

 public:
  // Created on first use, without parent, on the main thread, as the view of the process's
  // presence state.
  static StatusProfileWidget* Instance();
  // Tests only: the instance otherwise lives until the process ends.
  static void DeleteInstance();
  ~StatusProfileWidget() override;

  void SetAccountDashboardEnabled(bool enabled);

  AvatarWidget* Avatar() const { return avatar_; }
  // The account menu, made at its first opening or on this call, and then told what the widget
  // was told before: a menu that exists when the window first shows is polished before its
  // first paint.
  ProfileMenu* AccountMenu();
  bool AccountMenuMade() const { return profileMenu_ != nullptr; }

 signals:
  void OpenAccountDetailsDialogSignal();
  void OutSignOutSignal();

 public slots:
  void UpdateSaasTeamDetails(bool has_team, const QString& team_name, const QString& team_role);
  void UserStatusChangedFromProfileMenu(UserStatus user_status);
  void OpenStatusMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit StatusProfileWidget(PresenceState* state);

  void FollowState();
  void ShowUserStatus(UserStatus status);
  void ShowIdentity();
  void ShowResetProfile();
  void ApplyMenuAccess(PresenceState::MenuAccess access);
  void ShowRefusedRequest(const QString& action);
  void ConnectAvatarClick();
  void DisconnectAvatarClick();
  void ApplyRingColour();
  static QString RenderGrabModeIcon(const QString& resource, const QSize& size);

  PresenceState* state_;
  AvatarWidget* avatar_ = nullptr;
  ProfileMenu* profileMenu_ = nullptr;
  // What the account menu shows, kept for a menu made later.
  UserStatus menuStatus_ = kUserStatusNone;
  bool identityHeard_ = false;
  QString menuName_;
  QString menuEmail_;
  bool menuEnabled_ = true;
  bool dashboardHeard_ = false;
  bool dashboardEnabled_ = false;
  bool teamHeard_ = false;
  bool hasTeam_ = false;
  QString teamName_;
  QString teamRole_;
  QMetaObject::Connection avatarClick_;
};
