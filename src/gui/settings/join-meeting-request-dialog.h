#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class QPushButton;

// The popup "wants to join the meeting" for one person who asks to join the user's meeting. It
// answers exactly once: "Accept" is YesSignal; "Ignore", Escape or any hide while unanswered is
// NoSignal. Its owner's Hide answers nothing.
class JoinMeetingRequestDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit JoinMeetingRequestDialog(QWidget* parent = nullptr);
  ~JoinMeetingRequestDialog() override;

  void Initialize(const QString& email, const QString& name);
  // Counts as answered: a later hide raises nothing.
  void SetAnswered() { answered_ = true; }
  const QString& Email() const { return email_; }
  QPushButton* AcceptButton() const { return accept_; }
  QPushButton* IgnoreButton() const { return ignore_; }

 signals:
  void YesSignal();
  void NoSignal();

 public slots:
  void Exec();
  void Hide();

 private slots:
  void Yes();
  void No();

 protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* name_;
  QPushButton* accept_;
  QPushButton* ignore_;
  QString email_;
  bool answered_ = false;
};
