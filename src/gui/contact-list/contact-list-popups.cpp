// The session requests between the user and a contact: calls, join requests and swap requests
// answered in the three popups, and the answers, time-outs and errors the core reports for the
// user's own requests.

#include <QMessageBox>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/settings/contact-request-dialogs.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/notification-manager.h"

namespace {

// Missing counts as a failure as well.
bool Failed(const JsonMembers& input) {
  return input.String("status", "error") == "error";
}

// The prefix is joined to each key, so "sender_" writes "sender_uid", "sender_email" and
// "sender_username", while "" writes plain "uid", "email" and "username". One message can
// therefore hold two people, as long as their prefixes differ.
void PutPerson(Json::Value& message, const char* prefix, const QString& uid, const QString& email,
               const QString& name) {
  const std::string p(prefix);
  message[p + "uid"] = uid.toStdString();
  message[p + "email"] = email.toStdString();
  message[p + "username"] = name.toStdString();
}

// The profile is read when the message is built, so a message waiting in EmitLater keeps the
// identity of that moment.
void PutLocalUser(Json::Value& message, const char* prefix) {
  PresenceState* profile = PresenceState::Instance();
  PutPerson(message, prefix, profile->Uid(), profile->Email(), profile->Username());
}

// The user's own identity, the caller's as "sender_" keys: the core takes it back to the caller.
Json::Value CallDeclined(const QString& token, const QString& uid, const QString& email,
                         const QString& name) {
  Json::Value answer(Json::objectValue);
  answer["action"] = "invite_contact_not_accepted";
  PutLocalUser(answer, "");
  answer["token"] = token.toStdString();
  PutPerson(answer, "sender_", uid, email, name);
  return answer;
}

// Addressed to the requester, signed by the user: the requester reads the "sender_" keys as
// the host whose session it joins.
Json::Value JoinRequestAnswer(const char* action, const QString& uid, const QString& email,
                              const QString& name) {
  Json::Value answer(Json::objectValue);
  answer["action"] = action;
  PutPerson(answer, "", uid, email, name);
  PutLocalUser(answer, "sender_");
  return answer;
}

// Used for both ways into a session: a call the user accepts and a join request the contact
// accepts. In both the user is the plain person and the host is the "sender_" one, the same split
// that JoinRequestAnswer relies on.
Json::Value JoinDescription(const QString& token, const QString& uid, const QString& email,
                            const QString& name, const QString& meeting_token) {
  Json::Value join(Json::objectValue);
  PutLocalUser(join, "");
  join["token"] = token.toStdString();
  PutPerson(join, "sender_", uid, email, name);
  join["remote_desktop"] = false;
  join["invitation"] = false;
  join["meeting_token"] = meeting_token.toStdString();
  return join;
}

// A popup not made yet was never shown.
bool Shown(const QWidget* popup) {
  // Pass the member, not the accessor: CallPopup() and its siblings would create a window just to
  // find it hidden.
  return popup && popup->isVisible();
}

// The popups are reused, so the connections of an earlier request must go before new ones are
// made; otherwise one click would also run the old lambda with the old token or uid. The null
// receiver and slot match every connection of the signal, not just the list's. A template, since
// the signals are named through the concrete popup class.
template <typename Popup>
void DropAnswers(Popup* popup) {
  QObject::disconnect(popup, &Popup::YesSignal, nullptr, nullptr);
  QObject::disconnect(popup, &Popup::NoSignal, nullptr, nullptr);
}

}  // namespace

// Each popup is made when first needed: most runs never show one. Without a parent: each is a
// window of its own, shown on every screen.
JoinSessionDialog* ContactListWidget::CallPopup() const {
  // With no parent to delete it, the popup lives until DeletePopups.
  if (!callPopup_) callPopup_ = new JoinSessionDialog(nullptr);
  return callPopup_;
}

JoinSessionRequestDialog* ContactListWidget::JoinRequestPopup() const {
  if (!joinRequestPopup_) joinRequestPopup_ = new JoinSessionRequestDialog(nullptr);
  return joinRequestPopup_;
}

AcceptedSwapSessionDialog* ContactListWidget::SwapPopup() const {
  if (!swapPopup_) swapPopup_ = new AcceptedSwapSessionDialog(nullptr);
  return swapPopup_;
}

void ContactListWidget::DeletePopups() {
  // Going away is no answer: nothing is sent for what is still shown.
  for (ContactListItemDialogAbstract* popup :
       {static_cast<ContactListItemDialogAbstract*>(callPopup_),
        static_cast<ContactListItemDialogAbstract*>(joinRequestPopup_),
        static_cast<ContactListItemDialogAbstract*>(swapPopup_)}) {
    // Null for a popup that was never needed.
    if (!popup) continue;
    popup->SetAnswered();
    delete popup;
  }
  // Back to null, so that Shown() is false and no later call reaches a deleted popup.
  callPopup_ = nullptr;
  joinRequestPopup_ = nullptr;
  swapPopup_ = nullptr;
}

// Returns at once; the signal leaves from the event loop about 10 ms later, after the calling
// handler has finished. The lambda holds its own copy of the message, so the entry or popup it was
// built from may be gone by then.
void ContactListWidget::EmitLater(const Json::Value& message, bool join) {
  // Bound to the list: a list gone meanwhile emits nothing.
  QTimer::singleShot(10, this, [this, message, join] {
    if (join) {
      emit OutJoinUserSignal(message);
    } else {
      emit OutContactMessageSignal(message);
    }
  });
}

void ContactListWidget::ShowInviteFailure(const QString& email) {
  ShowFailure(tr("Invite contact"), tr("Invite could not be sent to %1.").arg(email));
}

// False has two meanings: the request failed, which the user is told here, or the user is already
// in a session, which passes silently. The status is read from the input, but the address for the
// failure text from the output.
bool ContactListWidget::AnswerToShow(const JsonMembers& input, const Json::Value& output) {
  if (Failed(input)) {
    ShowInviteFailure(JsonMembers(output).QStringOf("email"));
    return false;
  }
  return PresenceState::Instance()->CallState() == PresenceState::None;
}

// Serves a declined invitation as well as an ended one, so the words are the same for both.
void ContactListWidget::NotifyAway(const QString& email, const QString& name) {
  NotificationManager::Instance()->ShowNotificationWithIcon(
      name, tr("seems to be away or simply busy right now."),
      NotificationManager::AvatarIcon(email, name));
}

// ---- Calls ----

void ContactListWidget::OnInviteContact(const Json::Value& input_value,
                                        const Json::Value& output_value) {
  const JsonMembers input(input_value);
  if (!AnswerToShow(input, output_value)) return;
  // A caller who is not among the contacts gets neither a popup nor an answer.
  const ContactEntry* caller = Find(input.QStringOf("sender_email"));
  if (!caller) return;
  DropAnswers(CallPopup());
  // Copied for the lambdas, which run only at the click, when the caller pointer may no longer be
  // valid. The uid is what DeclineCall falls back on if the entry is gone.
  const QString meetingToken = input.QStringOf("meeting_token");
  const QString callerUid = caller->uid;
  connect(CallPopup(), &JoinSessionDialog::YesSignal, this,
          [this, meetingToken] { AcceptCall(meetingToken); });
  connect(CallPopup(), &JoinSessionDialog::NoSignal, this,
          [this, callerUid] { DeclineCall(callerUid); });
  // The answers read the email, name and token back from the popup, so it must be filled for this
  // call before it can be clicked.
  CallPopup()->Initialize(input.QStringOf("sender_email"), input.QStringOf("sender_username"),
                         input.QStringOf("token"));
  // A second call takes over the popup shown for the first, which then gets no answer.
  if (!Shown(callPopup_)) CallPopup()->Exec();
}

void ContactListWidget::AcceptCall(const QString& meeting_token) {
  // Looked up again: the entry found at the call may have been replaced or removed since.
  const ContactEntry* caller = Find(CallPopup()->Email());
  // A contact who went offline, was removed or is no longer "Added" while the popup was up is not
  // joined: only the log line is written.
  if (!caller || !caller->IsOnline() || caller->status != QLatin1String("Added")) {
    VLOG(kLogError) << "Join session: failed.";
    return;
  }
  const Json::Value join = JoinDescription(CallPopup()->Token(), caller->uid, caller->email,
                                           caller->username, meeting_token);
  // Hidden before the join leaves: the join can change the call state, and OnInCallStatusChanged
  // declines a call whose popup is still shown, which would be the one just accepted.
  CallPopup()->Hide();
  EmitLater(join, true);
  // Kept last: meeting_token refers to the copy inside the lambda that this disconnects.
  DropAnswers(CallPopup());
}

// Unlike accepting, declining works without the contact: if the entry was removed, the answer is
// made from the uid captured at the call and the email and name kept in the popup.
void ContactListWidget::DeclineCall(const QString& caller_uid) {
  const ContactEntry* caller = Find(CallPopup()->Email());
  const Json::Value decline =
      caller ? CallDeclined(CallPopup()->Token(), caller->uid, caller->email, caller->username)
             : CallDeclined(CallPopup()->Token(), caller_uid, CallPopup()->Email(),
                            CallPopup()->Name());
  CallPopup()->Hide();
  EmitLater(decline, false);
  DropAnswers(CallPopup());
}

// Takes the call away without a click. The caller is sent a decline if still a contact; otherwise
// the popup just closes.
void ContactListWidget::DropShownCall() {
  if (!Shown(callPopup_)) return;
  if (const ContactEntry* caller = Find(CallPopup()->Email())) {
    EmitLater(CallDeclined(CallPopup()->Token(), caller->uid, caller->email, caller->username),
              false);
  }
  CallPopup()->Hide();
}

// Touches the popup only if it shows this caller, so a call from someone else stays up. With
// decline false it closes without a word to the caller.
void ContactListWidget::DropCallFrom(const ContactEntry& caller, bool decline) {
  if (!Shown(callPopup_) || CallPopup()->Email() != caller.email) return;
  if (decline) {
    EmitLater(CallDeclined(CallPopup()->Token(), caller.uid, caller.email, caller.username),
              false);
  }
  CallPopup()->Hide();
}

void ContactListWidget::OnCallTimeoutNativeClient(const Json::Value&,
                                                  const Json::Value& output_value) {
  // A call already answered or dropped has no popup left, so a late time-out does not count as
  // missed.
  if (!Shown(callPopup_)) return;
  CallPopup()->Hide();
  // Looked up after hiding, so the popup closes even if the uid matches no contact.
  ContactEntry* entry = FindByUid(JsonMembers(output_value).QStringOf("sender_uid"));
  if (!entry) return;
  VLOG(kLogInfo) << "ContactListWidget: session invite from " << entry->email.toStdString()
                 << " has timed out";
  ++entry->missedCalls;
  Update();
  NotificationManager::Instance()->StartAppBlinking();
}

// ---- Answers to the user's own call ----

void ContactListWidget::OnInviteNotAccepted(const Json::Value&, const Json::Value& output_value) {
  const JsonMembers output(output_value);
  if (ContactEntry* entry = Find(output.QStringOf("sender_email"))) {
    entry->ClearInvitationSent();
    NotifyAway(output.QStringOf("sender_email"), output.QStringOf("sender_username"));
    Update();
  }
  // Outside the lookup: the invitation leaves the list by its token even when the sender is no
  // contact.
  emit OutInvitationListRemoveSignal(output.QStringOf("token"));
}

void ContactListWidget::OnInviteEnded(const Json::Value&, const Json::Value& output_value) {
  const JsonMembers output(output_value);
  if (ContactEntry* entry = Find(output.QStringOf("email"))) {
    entry->ClearInvitationSent();
    Update();
    // Only an explicit false keeps this quiet; a missing key notifies. The sent mark is cleared
    // either way.
    if (output.Bool("show_notification", true)) {
      NotifyAway(output.QStringOf("email"), output.QStringOf("username"));
    }
  }
  emit OutInvitationListRemoveSignal(output.QStringOf("token"));
}

// The failure is shown even if the contact is gone; only the mark needs an entry.
void ContactListWidget::InvitationNotSent(const QString& email) {
  if (ContactEntry* entry = Find(email)) {
    entry->ClearInvitationSent();
    Update();
  }
  ShowInviteFailure(email);
}

void ContactListWidget::OnInviteError(const Json::Value& input_value,
                                      const Json::Value& output_value) {
  const JsonMembers output(output_value);
  const QString email = output.QStringOf("email");
  if (ContactEntry* entry = Find(email)) {
    entry->ClearInvitationSent();
    Update();
  }
  PresenceState* profile = PresenceState::Instance();
  // The mark is cleared for every error, but the box appears only for "already_sent" while the
  // user hosts at least one other: a count of 0 returns here, 1 goes on.
  if (JsonMembers(input_value).String("subaction", "") != "already_sent" ||
      profile->CallState() != PresenceState::Host || profile->UsersCount() < 1) {
    return;
  }
  ExcludedFromCaptureQMessageBox box(
      QMessageBox::Warning, tr("Invitation already sent"),
      tr("An invitation has already been sent to %1.\nIf you are still seeing this user in your "
         "session, please try to kick them before sending a new invitation.")
          .arg(email),
      QMessageBox::Close, nullptr);
  // By default a message box guesses the format, and an address that looks like markup would be
  // rendered as rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// ---- Join requests ----

void ContactListWidget::OnJoinSessionRequest(const Json::Value&, const Json::Value& output_value) {
  // The first request keeps the popup and a later one is ignored, the reverse of calls, where the
  // newest takes over.
  if (Shown(joinRequestPopup_)) return;
  const JsonMembers output(output_value);
  // Only the host can let someone in. A native client passes the request on unchanged, and in
  // other states it is dropped.
  switch (PresenceState::Instance()->CallState()) {
    case PresenceState::Host: {
      DropAnswers(JoinRequestPopup());
      const QString email = output.QStringOf("sender_email");
      const QString uid = output.QStringOf("sender_uid");
      const QString name = output.QStringOf("sender_username");
      connect(JoinRequestPopup(), &JoinSessionRequestDialog::YesSignal, this,
              [this, email, uid, name] {
                AnswerJoinRequest("join_session_request_accepted", uid, email, name);
              });
      connect(JoinRequestPopup(), &JoinSessionRequestDialog::NoSignal, this,
              [this, email, uid, name] {
                AnswerJoinRequest("join_session_request_not_accepted", uid, email, name);
              });
      // The requester need not be a contact: name and address come from the message. The last
      // argument is empty because AnswerJoinRequest uses no token.
      JoinRequestPopup()->Initialize(email, name, QString());
      JoinRequestPopup()->Exec();
      break;
    }
    case PresenceState::NativeClient:
      emit OutRedirectJoinSessionRequestToHostSignal(output_value);
      break;
    default:
      break;
  }
}

void ContactListWidget::AnswerJoinRequest(const char* action, const QString& uid,
                                          const QString& email, const QString& name) {
  emit OutContactMessageSignal(JoinRequestAnswer(action, uid, email, name));
  JoinRequestPopup()->Hide();
  // Kept last: uid, email and name refer to copies inside the lambda that this disconnects.
  DropAnswers(JoinRequestPopup());
}

void ContactListWidget::OnJoinSessionRequestTimeout(const Json::Value&, const Json::Value&) {
  if (Shown(joinRequestPopup_)) JoinRequestPopup()->Hide();
}

void ContactListWidget::OnJoinRequestAccepted(const Json::Value& input_value,
                                              const Json::Value& output_value) {
  const JsonMembers input(input_value);
  if (!AnswerToShow(input, output_value)) return;
  if (ContactEntry* entry = Find(input.QStringOf("sender_email"))) {
    entry->ClearJoinRequestSent();
    Update();
  }
  // No popup here, since the user asked to join. The description is built from the message alone,
  // so the join goes out even if the host is not found among the contacts.
  EmitLater(JoinDescription(input.QStringOf("token"), input.QStringOf("sender_uid"),
                            input.QStringOf("sender_email"), input.QStringOf("sender_username"),
                            input.QStringOf("meeting_token")),
            true);
}

void ContactListWidget::OnJoinRequestNotAccepted(const Json::Value& input_value,
                                                 const Json::Value&) {
  // Clears the mark on every contact, not just the one who refused.
  for (const auto& entry : contacts_) entry->ClearJoinRequestSent();
  Update();
  const JsonMembers input(input_value);
  const QString email = input.QStringOf("sender_email");
  const QString name = input.QStringOf("sender_username");
  // The notification may be clicked long after the list is deleted; the QPointer then reads null,
  // where a captured this would dangle.
  QPointer<ContactListWidget> self(this);
  NotificationManager::Instance()->ShowNotificationWithIcon(
      name, tr("Your request to join %1 session has been denied").arg(email),
      NotificationManager::AvatarIcon(email, name),
      [self] {
        if (!self) return;
        self->ShowMainWindow();
        emit self->OutRefreshNotificationBadgeSignal();
      },
      true);
}

// ---- Swap requests ----

void ContactListWidget::OnRequestSwapSession(const Json::Value&, const Json::Value& output_value) {
  if (Shown(swapPopup_)) return;
  const JsonMembers output(output_value);
  const QString uid = output.QStringOf("uid");
  // A request from the host is accepted at once, without asking the user. A missing key counts as
  // false and leads to the popup.
  if (output.Bool("request_from_host", false)) {
    PresenceState::Instance()->UpdateSwapSessionForHost(true);
    AcceptSwap(uid);
    return;
  }
  DropAnswers(SwapPopup());
  connect(SwapPopup(), &AcceptedSwapSessionDialog::YesSignal, this, [this, uid] {
    AcceptSwap(uid);
    SwapPopup()->Hide();
    DropAnswers(SwapPopup());
  });
  // The popup's own time-out ends here too: nothing goes to the peer.
  connect(SwapPopup(), &AcceptedSwapSessionDialog::NoSignal, this, [this] {
    SwapPopup()->Hide();
    DropAnswers(SwapPopup());
  });
  SwapPopup()->Initialize(output.QStringOf("email"), output.QStringOf("username"));
  SwapPopup()->Exec();
}

// Here the plain "uid" is the user who accepts and "sender_uid" the peer who asked. Emitted
// directly, not through EmitLater.
void ContactListWidget::AcceptSwap(const QString& sender_uid) {
  Json::Value accepted(Json::objectValue);
  accepted["action"] = "accepted_swap_session";
  accepted["uid"] = PresenceState::Instance()->Uid().toStdString();
  accepted["sender_uid"] = sender_uid.toStdString();
  emit OutContactMessageSignal(accepted);
}

// ---- The local call state ----

void ContactListWidget::OnInCallStatusChanged() {
  // A call the user has just accepted is already hidden by now, so only one still waiting for an
  // answer is declined.
  DropShownCall();
  if (Shown(swapPopup_)) SwapPopup()->Hide();
  Update();
}

void ContactListWidget::EndSessionHost() {
  // Someone still waiting to join gets no separate answer from here.
  if (Shown(joinRequestPopup_)) JoinRequestPopup()->Hide();
  Json::Value end(Json::objectValue);
  end["action"] = "end_session_host";
  emit OutContactMessageSignal(end);
}

void ContactListWidget::AnswerPopupForTool(const std::string& action, const QString& email,
                                           bool accept) {
  ContactListItemDialogAbstract* popup = nullptr;
  if (action == "answer_invitation") popup = callPopup_;
  if (action == "answer_join_request") popup = joinRequestPopup_;
  // The address must match because the popup may have changed hands: if a second caller took it
  // over, an answer meant for the first does nothing. An unknown action or a popup never made ends
  // here as well.
  if (!popup || !popup->isVisible() || popup->Email() != email) return;
  popup->Answer(accept);
}
