#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class ElidedLabel;
class Menu;
class PushButton;
class QAction;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SpinnerWidget;

// One pending invitation of the running session: the invitee's avatar and name, "Pending", a
// busy ring and a "More" menu to cancel it or copy its link.
class InvitationListItemWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit InvitationListItemWidget(QWidget* parent = nullptr);
  ~InvitationListItemWidget() override;

  void SetInvitation(const QString& type, const QString& token, const QString& email,
                     const QString& username, const QString& url);
  // Cuts the row's connections and deletes it with the next turn of the event loop.
  void Dispose();
  void UpdateMoreButtonVisibility();

  const QString& Type() const { return type_; }
  const QString& DisplayName() const { return displayName_; }
  const QString& Email() const { return email_; }
  const QString& Token() const { return token_; }
  const QString& Url() const { return url_; }
  PushButton* MoreButton() const { return moreButton_; }
  Menu* RowMenu() const { return menu_; }
  QAction* CancelAction() const { return cancelAction_; }
  QAction* CopyAction() const { return copyAction_; }

 signals:
  void OutRemoveInvitationSignal(QString token);
  void OutContactMessageSignal(Json::Value data);

 private slots:
  void RemovePushButtonClicked();
  void CopyUrlClicked();
  void OpenMenu();

 protected slots:
  void ApplyTheme() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString type_;
  QString displayName_;
  QString email_;
  QString token_;
  QString url_;
  AvatarWidget* avatar_;
  ElidedLabel* nameLabel_;
  QLabel* statusLabel_;
  SpinnerWidget* spinner_;
  PushButton* moreButton_;
  Menu* menu_;
  QAction* cancelAction_;
  QAction* copyAction_;
};

// The running session's pending invitations, as the core reports them in "message_invitation":
// contact rows, then e-mail rows, then the (hidden) link row, each group by name.
class InvitationListWidget : public QWidget {
  Q_OBJECT

 public:
  explicit InvitationListWidget(QWidget* parent = nullptr);
  ~InvitationListWidget() override;

  // With exactly one row (hidden ones count): {"type", "username", "token", "email"}; else null.
  Json::Value GetSingleInvitation() const;
  // The first link row: an empty path copies its link to the clipboard, another path gets the
  // link written into that file (through a temporary file and a rename); false either way.
  // True when there is no link row, so that the caller makes a link of its own.
  bool CopyOrSaveUrlInvitation(const QString& path);

  int Count() const;
  // The row at a layout position, or null.
  InvitationListItemWidget* Row(int index) const;
  QPushButton* RemoveAllButton() const { return removeAllButton_; }

 signals:
  void OutRemoveInvitationSignal(QString token);
  void OutRemoveAllInvitationsSignal();
  void OutShowSessionTabSignal();
  void OutContactMessageSignal(Json::Value data);

 public slots:
  void InMessageInvitation(const Json::Value& message_invitation);

 private slots:
  void RemoveAllInvitations();

 private:
  void AddInvitation(const QString& type, const QString& token, const QString& email,
                     const QString& username, const QString& url);
  void RemoveInvitation(const QString& token);
  // Publishes the count; the session tab's pages follow it.
  void ReportCount(bool added);

  QVBoxLayout* layout_;
  QPushButton* removeAllButton_;
};
