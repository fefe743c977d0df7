#pragma once

#include <QIcon>
#include <QString>

#include "gui/app/user-status.h"
#include "gui/toolkit/menu.h"

class AvatarWidget;
class ElidedLabel;
class QAction;

// The account menu under the user's avatar: who is signed in (team, avatar, name, e-mail), the
// presence submenu, the account page and sign-out. It only shows and reports; the presence
// widget and the main window carry out what is chosen.
class ProfileMenu : public Menu {
  Q_OBJECT

 public:
  explicit ProfileMenu(QWidget* parent = nullptr);
  ~ProfileMenu() override;

  void SetName(const QString& name);
  void SetEmail(const QString& email);
  // Icon and name of the presence on the submenu's entry; disabled while InCall.
  void SetStatus(UserStatus status);
  void SetTeamDetails(bool has_team, const QString& team_name, const QString& team_role);
  void SetAccountDashboardEnabled(bool enabled);

  // The presence's name as the menu shows it; empty outside 1 to 5.
  static QString StatusName(int status);
  // A dot of the presence's colour on 16 x 16 logical pixels; an empty icon outside 1 to 5.
  QIcon StatusIcon(int status) const;

  // For the presence widget and the tests.
  QWidget* Header() const { return header_; }
  QAction* StatusMenuAction() const { return statusMenuAction_; }
  QAction* ManageAccountAction() const { return manageAccountAction_; }
  QAction* SignOutAction() const { return signOutAction_; }
  Menu* StatusMenu() const { return statusMenu_; }
  ElidedLabel* TeamLabel() const { return teamLabel_; }
  ElidedLabel* NameLabel() const { return nameLabel_; }
  ElidedLabel* EmailLabel() const { return emailLabel_; }
  AvatarWidget* HeaderAvatar() const { return headerAvatar_; }

 signals:
  void StatusSelectedSignal(UserStatus status);
  void ManageAccountSignal();
  void SignOutSignal();

 public slots:
  void ApplyTheme();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildHeader();
  void BuildStatusMenu();
  void RefreshAvatar();

  QWidget* header_ = nullptr;
  ElidedLabel* teamLabel_ = nullptr;
  AvatarWidget* headerAvatar_ = nullptr;
  ElidedLabel* nameLabel_ = nullptr;
  ElidedLabel* emailLabel_ = nullptr;
  QString name_;
  QString email_;
  Menu* statusMenu_ = nullptr;
  QAction* statusMenuAction_ = nullptr;
  QAction* manageAccountAction_ = nullptr;
  QAction* signOutAction_ = nullptr;
};
