// The contact requests that start outside the list: the command-line tool's and the
// application commands' calls, join requests and additions.

#include <QMessageBox>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/capture/sharing-model.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/toolkit/excluded-from-capture.h"

// Blocks in exec() until the user closes the box, so a caller goes on only afterwards.
void ContactListWidget::ShowInformation(const QString& title, const QString& text) {
  ExcludedFromCaptureQMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                                     this);
  // The texts hold usernames and addresses. Qt would otherwise guess whether a text is rich text,
  // and a name containing tags would be rendered instead of shown as typed.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Popup answers leave first because they work before the list has arrived. After that, "join"
// builds a join request and whatever other action comes in is handled as an invitation.
void ContactListWidget::CliContact(const Json::Value& data) {
  const JsonMembers request(data);
  const std::string action = request.String("action", "");
  if (action == "answer_invitation" || action == "answer_join_request") {
    // Answered by the popup itself, exactly as its buttons would; needs no contact list.
    AnswerPopupForTool(action, request.QStringOf("email"), request.Bool("accept", false));
    return;
  }
  // Before the list is retrieved a contact counts as not found, so both cases end in the same
  // warning.
  ContactEntry* entry = listRetrieved_ ? Find(request.QStringOf("email")) : nullptr;
  if (!entry) {
    VLOG(kLogWarning) << "ContactListWidget: contact of the command-line tool not in the list";
    return;
  }
  Json::Value built;
  if (action == "join") {
    entry->BuildJoinSessionRequest(built);
  } else {
    // Sharing is switched off before the invitation is built and sent.
    if (request.Bool("voice_only", false) && sharedResourceManager_) {
      sharedResourceManager_->SwitchToShareNothingIfNeeded();
    }
    entry->BuildInviteContact(built);
  }
  // A null value means the entry built no request, and then nothing is sent.
  if (!built.isNull()) emit OutInviteContactSignal(built);
  Update();
}

// Values other than these two, including the empty default, leave the current sharing as it is.
void ContactListWidget::ApplyCommandShare(const std::string& share) {
  if (!sharedResourceManager_) return;
  if (share == "audio-only") sharedResourceManager_->SwitchToShareNothingIfNeeded();
  if (share == "screen") sharedResourceManager_->SwitchToSharePrimaryScreen();
}

// Sharing changes only on the two paths that send something: the email invitation and the
// invitation to an online contact. A contact that is not "Added" or is offline gets a message box,
// and sharing stays untouched.
void ContactListWidget::InCommandContactInvite(const Json::Value& data) {
  if (!listRetrieved_) return;
  const JsonMembers command(data);
  const QString email = command.QStringOf("email");
  if (email.isEmpty()) {
    VLOG(kLogError) << "Cannot execute command contact invite, email is empty.";
    return;
  }
  const std::string share = command.String("share", "");
  ContactEntry* entry = Find(email);
  if (!entry) {
    VLOG(kLogInfo) << "Received a contact invite from the app commands but could not find contact "
                   << email.toStdString() << ", sending an email invite";
    ApplyCommandShare(share);
    emit OutInvitationEmailSignal(email);
    return;
  }
  if (entry->status != QLatin1String("Added")) {
    ShowInformation(tr("Contact is not yet added"),
                    tr("%1 is not yet fully added to your contact list and thus cannot join your "
                       "session.")
                        .arg(email));
    return;
  }
  if (!entry->IsOnline()) {
    ShowInformation(tr("Contact is offline"),
                    tr("%1 is offline and thus cannot join your session.").arg(entry->username));
    return;
  }
  ApplyCommandShare(share);
  Json::Value invitation;
  entry->BuildInviteContact(invitation);
  if (!invitation.isNull()) emit OutInviteContactSignal(invitation);
}

// Only sends the request. The list itself gains the contact in OnAdd, when an "add" answer with
// status "ok" arrives.
void ContactListWidget::InCommandContactAdd(const QString& email) {
  if (!listRetrieved_) return;
  if (Find(email)) {
    ShowInformation(tr("Contact is already added"),
                    tr("%1 is already added to your contact list.").arg(email));
    return;
  }
  Json::Value add(Json::objectValue);
  add["action"] = "add";
  add["email"] = email.toStdString();
  emit OutContactMessageSignal(add);
}
