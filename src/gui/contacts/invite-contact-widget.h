#pragma once

#include <QMessageBox>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class ElidedLabel;
class PushButton;
class QLabel;

// The invite page of the contacts tab: an address that is not yet a contact, the question
// whether to invite its owner, and "Invite", which asks the server to add it.
class InviteContactWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit InviteContactWidget(QWidget* parent = nullptr);
  ~InviteContactWidget() override;

  // Shown and kept without surrounding white space, in lower case.
  void SetEmail(const QString& email);
  QString Email() const { return email_; }

 signals:
  void OutContactMessageSignal(Json::Value data);

 public slots:
  void InMessageContact(const Json::Value& message);
  void InMailIsEnabled(bool mail_enabled);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void AddContact();

 private:
  void HandleAddAnswer(const Json::Value& input, const Json::Value& output);
  // A capture-excluded box whose text is shown as plain text: parts of it come from the server.
  void ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text,
               QMessageBox::StandardButton button);

  QWidget* wrapper_ = nullptr;
  ElidedLabel* addressLabel_ = nullptr;
  QLabel* questionLabel_ = nullptr;
  PushButton* inviteButton_ = nullptr;
  bool mailEnabled_ = false;
  QString email_;
};
