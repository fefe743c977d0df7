#pragma once

#include <vector>

#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class QLabel;
class QVBoxLayout;

// The running session's pending invitations, as the core reports them in "message_invitation".
// For now each invitation is one plain line (link invitations are kept but not shown); the rows
// with their menus are not there yet.
class InvitationListWidget : public QWidget {
  Q_OBJECT

 public:
  explicit InvitationListWidget(QWidget* parent = nullptr);
  ~InvitationListWidget() override;

  // With exactly one invitation held: {"type", "username", "token", "email"}; else null.
  Json::Value GetSingleInvitation() const;
  // With a link invitation held: an empty path copies its link to the clipboard, another path
  // gets the link written into that file; false either way. True when there is no link
  // invitation, so that the caller makes a link of its own.
  bool SendInvitationUrl(const QString& file_path);

  int Count() const { return static_cast<int>(invitations_.size()); }

 signals:
  void OutRemoveInvitationSignal(QString token);
  void OutRemoveAllInvitationsSignal();
  void OutShowSessionTabSignal();
  void OutContactMessageSignal(Json::Value data);

 public slots:
  void InMessageInvitation(const Json::Value& message_invitation);

 private:
  struct Invitation {
    QString type;
    QString token;
    QString email;
    QString username;
    QString url;
    QLabel* line = nullptr;  // null for a link invitation
  };

  void AddInvitation(Invitation invitation);
  void RemoveInvitation(const QString& token);
  // Publishes the count; the session tab's pages follow it.
  void CountChanged(bool added);

  QVBoxLayout* layout_;
  std::vector<Invitation> invitations_;
};
