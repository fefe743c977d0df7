#pragma once

#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class NCUsersListItemWidget;
class QScrollArea;
class QVBoxLayout;

// The participants of the session the local user views: one row each, the session owner's
// first, then administrators, moderators, users and spectators, each group by name (byte-wise).
// Fed from the session messages by the session bar; commands and requests leave through its
// signals. One row per session token: a row added for a token that has one replaces it.
class NCUsersListWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NCUsersListWidget(QWidget* parent = nullptr);
  ~NCUsersListWidget() override;

  void Initialize();
  void Clear();
  void SetUserList(const Json::Value& data);
  void AddUser(const Json::Value& description);
  void RemoveUser(const Json::Value& data);
  void ChangeName(const Json::Value& data);
  void ChangePrivileges(const Json::Value& data);
  void SetAudioInputState(const Json::Value& data);
  void SetOwnAudioInputState(const QString& state);
  void SetOwnWebcamState(const QString& state);
  void RestartQualityPolling(const QString& session_token);
  void SetConnectionProblem(const QString& session_token);
  void SetNetworkQuality(const QString& session_token, const Json::Value& statistics);
  void SetScreenShares(const QMap<QString, bool>& shares);
  Json::Value GetUserDescription(const QString& session_token) const;
  QStringList SessionTokens() const;
  bool CanActOn(const QString& session_token) const;
  void ShowUserMenu(const QString& session_token, const QPoint& global);

  NCUsersListItemWidget* FindRow(const QString& session_token) const;
  NCUsersListItemWidget* RowAt(int index) const;
  int RowCount() const;

 signals:
  void OutMessageSignal(const Json::Value& message);
  void OutSessionOwnerSignal(const Json::Value& owner);
  void OutConferenceNetworkQualityRequest(const QString& session_token);
  void OutShowScreenSignal(const QString& session_token);

 protected slots:
  void ApplyTheme() override;

 private:
  int InsertionIndex(const NCUsersListItemWidget* row) const;
  void Insert(NCUsersListItemWidget* row);
  void Discard(NCUsersListItemWidget* row);
  void ApplyScreenShare(NCUsersListItemWidget* row);

  QScrollArea* scroll_area = nullptr;
  QWidget* container = nullptr;
  QVBoxLayout* rows = nullptr;
  QMap<QString, bool> screen_shares;
};
