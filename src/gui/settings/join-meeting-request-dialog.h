#pragma once

#include <QString>

#include "gui/settings/contact-popup.h"

// The popup "wants to join the meeting" for one person who asks to join the user's meeting. It
// answers exactly once: "Accept" is YesSignal; "Ignore", Escape or any hide while unanswered is
// NoSignal. Its owner's Hide answers nothing.
class JoinMeetingRequestDialog : public ContactAnswerDialog {
  Q_OBJECT

 public:
  explicit JoinMeetingRequestDialog(QWidget* parent = nullptr);
  ~JoinMeetingRequestDialog() override;

  void Initialize(const QString& email, const QString& name);

 protected:
  ContactListItemDialogAbstract* Clone() const override { return new JoinMeetingRequestDialog; }
};
