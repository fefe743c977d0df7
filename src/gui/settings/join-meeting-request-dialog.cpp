#include "gui/settings/join-meeting-request-dialog.h"

#include <QLabel>
#include <QPushButton>

#include "common/foundation/log-message.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/toolkit/push-button.h"

JoinMeetingRequestDialog::JoinMeetingRequestDialog(QWidget* parent)
    : ContactListItemDialogAbstract(parent) {
  VLOG(kLogVerbose) << "JoinMeetingRequestDialog: create";
  TextLabel()->setText(tr("wants to join the meeting"));
  ConnectAnswers(this, &JoinMeetingRequestDialog::Yes, &JoinMeetingRequestDialog::No);
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          &JoinMeetingRequestDialog::Shortcuts);
}

JoinMeetingRequestDialog::~JoinMeetingRequestDialog() {
  VLOG(kLogVerbose) << "JoinMeetingRequestDialog: destroy";
}

void JoinMeetingRequestDialog::Initialize(const QString& email, const QString& name) {
  VLOG(kLogInfo) << "JoinMeetingRequestDialog: initialization of join session request dialog";
  InitializeContact(email, name);
  AcceptButton()->setEnabled(true);
}

void JoinMeetingRequestDialog::Yes() {
  if (!BeginAnswer(true)) return;
  Hide();
  emit YesSignal();
}

void JoinMeetingRequestDialog::No() {
  if (!BeginAnswer(false)) return;
  Hide();
  emit NoSignal();
}

void JoinMeetingRequestDialog::hideEvent(QHideEvent* event) {
  // Whatever hides an unanswered popup (Escape, a close) is the answer No.
  if (!Answered()) {
    SetAnswered();
    emit NoSignal();
  }
  ContactListItemDialogAbstract::hideEvent(event);
}
