#pragma once

#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/host-session/user-list-item-widget.h"

class NCStatisticsDialog;
class QVBoxLayout;

// The remote participants of the local user's session, one row each, by privilege and then by
// name (byte-wise). Rows are found by session token; what a row asks for leaves as the list's
// signals. Joins and leaves are announced while the main window is hidden or minimised.
class UserListWidget : public QWidget {
  Q_OBJECT

 public:
  explicit UserListWidget(QWidget* parent = nullptr);
  ~UserListWidget() override;

  Json::Value UserDescription(const QString& session_token) const;
  Json::Value SoleParticipant() const;
  bool HasPendingNewcomer(const Json::Value& tabInfo);
  void CloseAllStatistics();
  void SetSessionEnding();
  bool CanOpenUserMenu(const QString& session_token) const;
  void OpenUserMenu(const QString& session_token, const QPoint& globalPos);

  // The row of that token, or null.
  UserListItemWidget* FindUser(const QString& session_token) const;
  // For the tests: the tokens in display order, the rows' times, a token's statistics dialog.
  QStringList SessionTokens() const;
  void SetRowTimes(const UserRowTimes& times) { rowTimes_ = times; }
  NCStatisticsDialog* StatisticsDialog(const QString& session_token) const;

 public slots:
  void AddUser(Json::Value user);
  void RemoveUser(Json::Value user_description);
  void EnablePeerIceStatistics(QString session_token, bool enabled);
  int NumberOfUsers();
  void AudioInputState(QString session_token, QString state);
  void SetOldInputToken(QString session_token);
  void ChangeInputTokenOwner(QString session_token, bool token_moving);
  void ChangeUserName(QString session_token, QString new_username);
  void ChangePrivileges(QString session_token, QString privilege);
  void UpdateNetworkStatus(QString session_token, Json::Value data);
  void InInputMode(QString mode);
  void SetPresenters(QMap<QString, bool> presenters);

 signals:
  void OutShowScreenSignal(QString session_token);
  void OutPrivilegesSignal(QString session_token, QString privilege);
  void OutKickSignal(QString session_token);
  void OutGiveInputTokenSignal(QString session_token);
  void OutRemoveTokenSignal();
  void OutRefreshNotificationBadgeSignal();
  void OutNetworkQualityRequestSignal(QString session_token);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowStatistics(const QString& session_token, const QString& username);
  int InsertionIndex(const UserListItemWidget* row) const;
  static int PrivilegeRank(const std::string& privilege);
  UserListItemWidget* RowAt(int index) const;
  void Place(UserListItemWidget* row);
  // Before a row of `height` is inserted at `index`: shifts the rows on screen by scrolling.
  void MakeRoomAt(int index, int height);
  void Notify(const QString& title, const QString& message, const Json::Value& user);

  QVBoxLayout* rows_ = nullptr;
  QString inputMode_;
  QMap<QString, bool> presenters_;
  QMap<QString, QPointer<NCStatisticsDialog>> statistics_;
  bool sessionEnding_ = false;
  UserRowTimes rowTimes_;
};
