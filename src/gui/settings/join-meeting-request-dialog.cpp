/*
 * Fills the shared answer popup for a meeting request: the constructor sets the line of text, and
 * Initialize sets the person for each request.
 */
#include "gui/settings/join-meeting-request-dialog.h"

#include <QLabel>

#include "common/foundation/log-message.h"
#include "gui/toolkit/push-button.h"

JoinMeetingRequestDialog::JoinMeetingRequestDialog(QWidget* parent)
    : ContactAnswerDialog(parent) {
  VLOG(kLogVerbose) << "JoinMeetingRequestDialog: create";
  TextLabel()->setText(tr("wants to join the meeting"));
}

JoinMeetingRequestDialog::~JoinMeetingRequestDialog() {
  VLOG(kLogVerbose) << "JoinMeetingRequestDialog: destroy";
}

void JoinMeetingRequestDialog::Initialize(const QString& email, const QString& name) {
  VLOG(kLogInfo) << "JoinMeetingRequestDialog: initialization of join session request dialog";
  InitializeContact(email, name);
  // Repeated on each call, so a disabled Accept button does not carry over to the next request.
  AcceptButton()->setEnabled(true);
}
