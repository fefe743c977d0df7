#pragma once

#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class LargeLineEdit;
class LinkWidget;
class PushButton;

// The "Join a remote desktop" page: the owner's e-mail address is resolved to a user through
// velnor-core; an answer that fits the address still typed becomes a join request with the
// password as typed.
class RemoteDesktopWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit RemoteDesktopWidget(QWidget* parent = nullptr);
  ~RemoteDesktopWidget() override;

  // Empties both fields; the e-mail field takes the focus.
  void Init();

  LargeLineEdit* EmailField() const { return email_; }
  LargeLineEdit* PasswordField() const { return password_; }
  PushButton* JoinButton() const { return join_; }
  LinkWidget* BackLink() const { return back_; }

 signals:
  void OutContactMessageSignal(const Json::Value& data);
  void OutJoinUserSignal(const Json::Value& data);
  void Back();

 public slots:
  void InMessageContact(const Json::Value& message);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void RemoteDesktopConnect();

 private:
  void OutGetUidFromEmail(const QString& email);
  void InGetUidFromEmail(const Json::Value& input, const Json::Value& output);

  LinkWidget* back_;
  LargeLineEdit* email_;
  LargeLineEdit* password_;
  PushButton* join_;
};
