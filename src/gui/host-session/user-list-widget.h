#pragma once

#include <QList>
#include <QHash>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <set>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/host-session/user-list-item-widget.h"

class NCStatisticsDialog;

// The remote participants of the local user's session, one row each, by privilege and then by
// name (byte-wise). Rows are found by session token; what a row asks for leaves as the list's
// signals. Joins and leaves are announced while the main window is hidden or minimised.
// The rows are of one height and stack from the top in that order: the list places each itself,
// so a join sets the new row and moves those below it, never laying out every row again.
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

  // From a row whose layout, style or font changed: its widths are measured again.
  void RowHintsMayChange(UserListItemWidget* row);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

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
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowStatistics(const QString& session_token, const QString& username);
  int InsertionIndex(const UserListItemWidget* row) const;
  static int PrivilegeRank(const std::string& privilege);
  UserListItemWidget* RowAt(int index) const;
  // Takes the row out and puts it back where its privilege and name now sort it.
  void Place(UserListItemWidget* row);
  // Before a row is inserted at `index`: moves the rows from there one row down, scrolling the
  // list's pixels when that paints fewer rows again.
  void MakeRoomAt(int index);
  // Gives the rows from `from` on the place their index says, at the list's width.
  void PlaceRows(int from);
  // The widest of the rows' minimum and preferred widths, measuring again only the rows that
  // came or changed since.
  void MeasureRows();
  void ForgetMeasure(UserListItemWidget* row);
  void UpdateSizeLimits();
  // Measures the rows and sets the limits at the next pass of the event loop.
  void RequestMeasure();
  void Notify(const QString& title, const QString& message, const Json::Value& user);

  QList<UserListItemWidget*> rows_;  // in display order
  int rowsMinimumWidth_ = 0;
  int rowsHintWidth_ = 0;
  QHash<const UserListItemWidget*, QSize> measured_;  // minimum width, preferred width
  std::multiset<int> minimumWidths_;
  std::multiset<int> hintWidths_;
  QSet<UserListItemWidget*> unmeasured_;
  QString inputMode_;
  QMap<QString, bool> presenters_;
  QMap<QString, QPointer<NCStatisticsDialog>> statistics_;
  bool sessionEnding_ = false;
  UserRowTimes rowTimes_;
};
