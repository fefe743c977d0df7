#pragma once

#include <QString>

#include "gui/settings/contact-popup.h"

class QTimer;

// A contact asks to present in the user's place. Unlike the other popups it stays up after an
// answer, for its owner to hide; left alone for 30 s it answers No and reports the time-out.
// Any hide stops the answer timer: a popup hidden by its owner or by Escape never times out.
class AcceptedSwapSessionDialog : public ContactListItemDialogAbstract {
  Q_OBJECT

 public:
  explicit AcceptedSwapSessionDialog(QWidget* parent = nullptr);
  ~AcceptedSwapSessionDialog() override;

  void Initialize(const QString& email, const QString& name);
  // Tests shorten it before Initialize.
  QTimer* AnswerTimer() const { return timer_; }

 signals:
  void YesSignal();
  void NoSignal();

 private slots:
  void Yes();
  void No();
  void TimeoutTimer();
  void Shortcuts(const Json::Value& record) { RefreshShortcut(record); }

 protected:
  ContactListItemDialogAbstract* Clone() const override { return new AcceptedSwapSessionDialog; }
  void hideEvent(QHideEvent* event) override;

 private:
  void SendStatistics(const char* type, const char* failure);

  QTimer* timer_;
};

// A contact's call or join request: the token it carries, answered once by Accept, Ignore, a
// shortcut or Escape; hidden without an answer it answers No.
class ContactTokenDialog : public ContactAnswerDialog {
  Q_OBJECT

 public:
  void Initialize(const QString& email, const QString& name, const QString& token);
  const QString& Token() const { return token_; }

 protected:
  // `type` names the popup (its "type" property and its log lines), `text` is what the contact
  // does, `what` how the log calls the popup.
  ContactTokenDialog(QWidget* parent, const char* type, const QString& text, const char* what);

 private:
  const char* type_;
  const char* what_;
  QString token_;
};

// A contact calls the user into the contact's session.
class JoinSessionDialog : public ContactTokenDialog {
  Q_OBJECT

 public:
  explicit JoinSessionDialog(QWidget* parent = nullptr);
  ~JoinSessionDialog() override;

 protected:
  ContactListItemDialogAbstract* Clone() const override { return new JoinSessionDialog; }
};

// A contact asks to join the session the user hosts.
class JoinSessionRequestDialog : public ContactTokenDialog {
  Q_OBJECT

 public:
  explicit JoinSessionRequestDialog(QWidget* parent = nullptr);
  ~JoinSessionRequestDialog() override;

 protected:
  ContactListItemDialogAbstract* Clone() const override { return new JoinSessionRequestDialog; }
};
