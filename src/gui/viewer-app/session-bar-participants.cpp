// The viewed session's participants on the viewer's bars and towards the session hub.

#include "gui/viewer-app/session-bar-participants.h"

#include <QCoreApplication>
#include <QStringList>

#include "common/foundation/json-read.h"
#include "gui/app/nc-global-data.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/labels.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/users-list-widget.h"

namespace {

// The host's description with one member changed.
void SetHostMember(const char* name, const QString& value) {
  NCGlobalData* global = NCGlobalData::Instance();
  Json::Value host = global->Host();
  // JsonCpp refuses access by member name on a value that is neither null nor an object, so such a
  // description is replaced with an empty object before the write.
  if (!host.isObject()) host = Json::Value(Json::objectValue);
  host[name] = value.toStdString();
  // The edit was made on a local copy; without this call the global description would keep the old
  // member.
  global->SetHost(host);
}

}  // namespace

// Treats the message as the complete list. The widget is filled first, because the count is read
// back from it. The hub's participants are cleared before the announcements, as clearing later
// would drop the ones just announced; the local user goes first, then each list element.
void SessionBarParticipants::OnUserList(const Json::Value& message) {
  owner_->UsersList()->SetUserList(message);
  RefreshUsersCount();
  emit owner_->OutNetworkQualityRequestSignal();
  emit owner_->OutClearParticipantsSignal();
  Announce("local", NCGlobalData::Instance()->LocalUser());
  for (const Json::Value& element : JsonMembers(message).Array("list")) {
    // Elements that are not objects carry no participant and are skipped.
    if (element.isObject()) Announce(JsonMembers(element).QStringOf("session_token"), element);
  }
}

void SessionBarParticipants::OnConnection(const Json::Value& message) {
  owner_->UsersList()->AddUser(message);
  // The count comes from the list's session tokens, so the list has to be changed before this
  // call, here as well as in OnDisconnection.
  RefreshUsersCount();
  Announce(JsonMembers(message).QStringOf("session_token"), message);
}

// Sends the name and e-mail first, then the microphone state, so the participant is announced
// before a state refers to its token. OnUserList and OnConnection both go through here, which
// keeps the two ways of joining alike.
void SessionBarParticipants::Announce(const QString& session_token,
                                      const Json::Value& description) {
  const JsonMembers members(description);
  emit owner_->OutParticipantSignal(session_token, members.QStringOf("username"),
                                    members.QStringOf("contact_email"));
  EmitAudioInputState(session_token, description);
}

void SessionBarParticipants::OnDisconnection(const Json::Value& message) {
  owner_->UsersList()->RemoveUser(message);
  RefreshUsersCount();
  emit owner_->OutRemoveParticipantSignal(JsonMembers(message).QStringOf("session_token"));
}

// One message updates three places: the stored host description if the sender is the host, the
// sender's row in the participant list, and the hub through the signal.
void SessionBarParticipants::OnAudioInputStateMessage(const Json::Value& message) {
  OnAudioInputState(message);
  owner_->UsersList()->SetAudioInputState(message);
  emit owner_->OutAudioInputStateSignal(JsonMembers(message).QStringOf("from"),
                                        JsonMembers(message).QStringOf("state"));
}

void SessionBarParticipants::OnChangeNameMessage(const Json::Value& message) {
  OnChangeName(message);
  owner_->UsersList()->ChangeName(message);
}

void SessionBarParticipants::OnConferenceNetworkStatusReport(const Json::Value& message) {
  // The row is found by "attendee_session_token", while the two other link messages name theirs in
  // "session_token". The whole message is passed on as the quality data.
  owner_->UsersList()->SetNetworkQuality(JsonMembers(message).QStringOf("attendee_session_token"),
                                         message);
}

void SessionBarParticipants::OnConferenceConnected(const Json::Value& message) {
  owner_->UsersList()->RestartQualityPolling(JsonMembers(message).QStringOf("session_token"));
}

void SessionBarParticipants::OnConferenceConnectionInterrupted(const Json::Value& message) {
  owner_->UsersList()->SetConnectionProblem(JsonMembers(message).QStringOf("session_token"));
}

void SessionBarParticipants::OnAudioInputState(const Json::Value& data) {
  // Session token "0" is the host. Only its state is kept in the global host description; for
  // other senders nothing is stored here.
  if (JsonMembers(data).QStringOf("from") != "0") return;
  SetHostMember("audio_input_state", JsonMembers(data).QStringOf("state"));
}

// Takes the sender's session token from "from" and the new name from "to". The host's name lives
// in several places, so it has a branch of its own; another participant's name only concerns the
// window bars that show that participant. The row in the participant list is left to
// OnChangeNameMessage.
void SessionBarParticipants::OnChangeName(const Json::Value& data) {
  const QString from = JsonMembers(data).QStringOf("from");
  const QString to = JsonMembers(data).QStringOf("to");
  if (from == "0") {
    SetHostMember("username", to);
    for (NativeSessionControlBar* bar : owner_->NonStandaloneBars()) bar->TitleLabel()->SetText(to);
    // With at most one other participant the floating bar shows the host's name, read from the
    // stored description, so SetHostMember has to run before this.
    RefreshUsersCount();
    owner_->UpdatePositionAndSize();
    emit owner_->SessionOwnerNameSignal(to);
    return;
  }
  // The map leads from bar to token, so it is searched by value. The loop goes on after a match,
  // because several window bars can belong to the same participant.
  const QMap<NativeSessionControlBar*, QString>& tokens = owner_->WindowBarTokens();
  for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
    if (it.value() == from) it.key()->TitleLabel()->SetText(to);
  }
}

void SessionBarParticipants::EmitAudioInputState(const QString& session_token,
                                                 const Json::Value& message) {
  const QString state = JsonMembers(message).QStringOf("audio_input_state");
  // A description without a microphone state sends no signal, rather than an empty state.
  if (!state.isEmpty()) emit owner_->OutAudioInputStateSignal(session_token, state);
}

void SessionBarParticipants::RefreshUsersCount() {
  NativeSessionControlBar* floating_bar = owner_->FloatingBar();
  // The count is shown on the floating bar alone, so there is nothing to refresh without one.
  if (!floating_bar) return;
  QStringList tokens = owner_->UsersList()->SessionTokens();
  // The local user is not counted. With the tokens own, A and B, two remain and the title reads "2
  // users"; with own and A, one remains and the title is the host's name. An empty list also ends
  // in the host's name.
  tokens.removeAll(NCGlobalData::Instance()->SessionToken());
  if (tokens.size() > 1) {
    floating_bar->ShowUsersIcon(true);
    floating_bar->TitleLabel()->SetText(
        QCoreApplication::translate("NCSessionBarWidget", "%1 users").arg(tokens.size()));
  } else {
    floating_bar->ShowUsersIcon(false);
    floating_bar->TitleLabel()->SetText(
        JsonMembers(NCGlobalData::Instance()->Host()).QStringOf("username"));
  }
}

// Spreads the host's name and e-mail over the bars, then stores the description globally. The
// standalone bars do not get the name as title in the loop; the floating one gets its title from
// RefreshUsersCount.
void SessionBarParticipants::SessionOwner(const Json::Value& user_description) {
  host_email = JsonMembers(user_description).QStringOf("contact_email");
  const QString name = JsonMembers(user_description).QStringOf("username");
  const QString email = host_email;
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    if (!bar->IsStandalone()) {
      bar->TitleLabel()->SetText(name);
      bar->ProductAvatar()->SetUser(email, name, Qt::transparent, false);
      bar->InteractionModeWidget()->SetUserAvatar(email, name);
      bar->QualityWidget()->SetPresenterName(name);
    }
    // The admin share widget names the host on the standalone bars too, so these two calls stay
    // outside the condition.
    bar->AdminShareWidget()->SetHostDisplayName(name);
    bar->AdminShareWidget()->SetHostUser(email, name);
  }
  // Has to come before RefreshUsersCount, which reads the user name from this description;
  // otherwise the floating bar could show the previous host's name.
  NCGlobalData::Instance()->SetHost(user_description);
  owner_->StatisticsDialog()->SetPresenterName(name);
  RefreshUsersCount();
  owner_->UpdatePositionAndSize();
  emit owner_->SessionOwnerNameSignal(name);
}

// Dresses one window bar for the participant with this token, as SessionOwner does for the host.
// The data come from the participant list, so the list must exist and should already hold the
// participant.
void SessionBarParticipants::ApplyParticipantToWindowBar(const QString& session_token,
                                                         NativeSessionControlBar* bar) {
  const Json::Value participant = owner_->UsersList()->GetUserDescription(session_token);
  const QString name = JsonMembers(participant).QStringOf("username");
  const QString email = JsonMembers(participant).QStringOf("contact_email");
  bar->TitleLabel()->SetText(name);
  bar->ProductAvatar()->SetUser(email, name, Qt::transparent, false);
  // Only this avatar gets a replacement text for an empty name; the title and the quality widget
  // receive the name as it is.
  bar->InteractionModeWidget()->SetUserAvatar(email, name.isEmpty() ? "VELNOR" : name);
  bar->QualityWidget()->SetPresenterName(name);
}

// Gives an empty string while the controller has no participant list, so it can be called before
// the list exists. UserNameOf works the same way.
QString SessionBarParticipants::ContactEmailOf(const QString& session_token) const {
  const NCUsersListWidget* users_list = owner_->UsersList();
  return users_list
             ? JsonMembers(users_list->GetUserDescription(session_token)).QStringOf("contact_email")
             : QString();
}

QString SessionBarParticipants::UserNameOf(const QString& session_token) const {
  const NCUsersListWidget* users_list = owner_->UsersList();
  return users_list
             ? JsonMembers(users_list->GetUserDescription(session_token)).QStringOf("username")
             : QString();
}
