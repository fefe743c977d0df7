#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class ElidedLabel;
class ExcludedFromCaptureQMessageBox;
class Menu;
class NetworkQualityWidget;
class ParticipantMenus;
class PushButton;
class QAction;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QLayoutItem;
class QPropertyAnimation;

// The times of a participant row; tests shorten them.
struct UserRowTimes {
  int newcomerMs = 5000;  // from the first sight of the session tab to the fade
  int fadeMs = 1000;
  int pollMs = 10000;  // network-quality requests
};

// One remote participant of the local user's session in the session tab: avatar, name,
// privilege, a "Newcomer" mark until the session tab has been seen, screen, microphone and link
// quality, and a menu for privileges, kick and the link statistics. Choices leave as signals;
// the row changes only when the list confirms them.
//
// Every join makes a row, and under the window's style sheets each widget costs some 10 KB
// however little it shows: the row paints its avatar itself, and the parts a participant may
// never need (the input-token and screen pictures, "More") are made when they first show or
// are first reached; until then a slot of their size holds their place where they keep one.
// In the list, the list's sheet styles every row.
class UserListItemWidget : public ThemedWidget {
  Q_OBJECT

 public:
  UserListItemWidget(const Json::Value& description, QWidget* parent = nullptr,
                     const UserRowTimes& times = {});
  ~UserListItemWidget() override;

  // Every row is this tall: the list places them at fixed steps.
  static constexpr int kHeight = 55;

  Json::Value Description() const { return description_; }
  // Takes a repeated announcement of the participant: the new description whole.
  void SetDescription(const Json::Value& description);
  void SetUsername(const QString& name);
  void SetPrivileges(const QString& privilege);
  void SetInputToken(bool input_token);
  void SetOldInputToken(bool old_input_token);
  void SetAudioInputState(const QString& state);
  // `visible`: the participant presents; `flag`: their screen is shown here.
  void SetSharing(bool visible, bool flag);
  void SetPrivilegesEnabled(bool enabled);
  void EnableNetworkQuality(bool enabled);
  void UpdateCandidateTypes(const Json::Value& data);
  // The main window's tab information; returns whether the newcomer mark is still unseen.
  bool UpdateTab(const Json::Value& tabInfo);
  bool ShowsMenuOnHover() const;
  void ShowMenuAt(const QPoint& global);
  // Closes what the row has open and deletes it later; the participant has left.
  void Dispose();

  // Read from the description when it changes: the list compares every row's at each join.
  const std::string& SessionToken() const { return sessionToken_; }
  const std::string& Username() const { return username_; }
  const std::string& Privileges() const { return privileges_; }

  // The rows' sheet, tokens resolved: the list's, or a row's own outside a list.
  static QString RowsStyleSheet();

  // For the tests. The pictures and "More" are made when first reached.
  ElidedLabel* NameLabel() const { return nameLabel_; }
  QLabel* PrivilegeLabel() const { return privilegeLabel_; }
  QLabel* NewcomerLabel() const { return newcomerLabel_; }
  QLabel* SharingIndicator() const;
  QLabel* InputTokenIndicator() const;
  QLabel* MicrophoneIndicator() const { return microphoneIndicator_; }
  NetworkQualityWidget* QualityIndicator() const { return qualityIndicator_; }
  PushButton* MoreButton() const;
  // The avatar as drawn, and where.
  QPixmap AvatarPicture() const { return avatarShown_; }
  QRect AvatarRect() const;
  Menu* MainMenu() const;
  Menu* PrivilegesMenu() const;
  Menu* ActionsMenu() const;
  QAction* PrivilegeAction(const std::string& privileges) const;
  QAction* KickAction() const;
  QAction* StatisticsAction() const;
  ExcludedFromCaptureQMessageBox* KickBox() const { return kickBox_; }
  const QTimer* PollingTimer() const { return pollingTimer_; }
  const QTimer& NewcomerTimer() const { return newcomerTimer_; }
  bool IsPresenter() const { return presenter_; }

 signals:
  void OutPrivilegesSignal(QString session_token, QString privilege);
  void OutKickSignal(QString session_token);
  void OutGiveInputTokenSignal(QString session_token);
  void OutRemoveTokenSignal();
  void OutNetworkQualityRequestSignal(QString session_token);
  void OutShowScreenSignal(QString session_token);
  void OutShowStatisticsSignal(QString session_token, QString username);

 public slots:
  void HideNewcomerLabel();
  void ChangePrivilege();
  void Kick();
  void StartNewComerLabelAnimation();
  void NetworkQualityRequest();
  void OpenMenu();
  void ApplyTheme() override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetField(const char* key, const Json::Value& value);
  void ReadFields();
  // The menus, made on first use (an open, a test's look): every join makes a row, few rows
  // ever show their menu.
  ParticipantMenus* Menus() const;
  void ShowAvatar();
  void DrawAvatarPicture();
  int AvatarPixels() const;
  // The fade's effect and animation, made when the mark's countdown starts.
  void EnsureFade();
  // Puts `widget` where `slot` held its place, and deletes the slot.
  void FillSlot(QLayoutItem* slot, QWidget* widget);
  void UpdateMoreVisibility();
  void RedrawIndicators();

  Json::Value description_;
  std::string sessionToken_;
  std::string username_;
  std::string privileges_;
  QString microphoneState_;
  bool presenter_ = false;
  bool newcomerPending_ = true;

  QHBoxLayout* line_ = nullptr;
  QHBoxLayout* indicators_ = nullptr;
  QLayoutItem* avatarSlot_ = nullptr;
  QLayoutItem* moreSlot_ = nullptr;  // until "More" is made
  QPixmap avatarPicture_;
  QPixmap avatarShown_;
  int avatarAskedPixels_ = 0;
  ElidedLabel* nameLabel_ = nullptr;
  QLabel* privilegeLabel_ = nullptr;
  QLabel* newcomerLabel_ = nullptr;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  int fadeMs_ = 0;
  QTimer newcomerTimer_;
  mutable QLabel* inputTokenIndicator_ = nullptr;
  mutable QLabel* sharingIndicator_ = nullptr;
  QLabel* microphoneIndicator_ = nullptr;
  NetworkQualityWidget* qualityIndicator_ = nullptr;
  mutable PushButton* moreButton_ = nullptr;
  mutable ParticipantMenus* menus_ = nullptr;
  mutable QAction* statisticsAction_ = nullptr;
  bool privilegesEnabled_ = true;
  bool disposed_ = false;
  ExcludedFromCaptureQMessageBox* kickBox_ = nullptr;
  QTimer* pollingTimer_ = nullptr;
};
