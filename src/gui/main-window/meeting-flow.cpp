// Meetings: the token of the user's meeting, instant meetings that every waiter shares, the
// requests to join it, scheduling, invitations, the account pages opened with a one-time token
// and the command-line tool's requests.
#include "gui/main-window/meeting-flow.h"

#include <optional>
#include <utility>

#include <QDesktopServices>
#include <QUrl>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/settings/join-meeting-request-dialog.h"
#include "gui/settings/meeting-link-dialog.h"
#include "gui/settings/message-dialog.h"
#include "gui/toolkit/notification-manager.h"

namespace {

// A command the core does not answer; true when it was written.
bool TellCore(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) ==
         PipeRequestStatus::kOk;
}

void SendMeetingConnectionResponse(const QString& uuid, const QString& email, bool accepted) {
  Json::Value response(Json::objectValue);
  response["type"] = "meeting_connection_response";
  response["uuid"] = uuid.toStdString();
  response["email"] = email.toStdString();
  response["accepted"] = accepted;
  TellCore(response);
}

// Addresses handed over by the server or the core leave for the browser only as web pages.
bool OpenWebPage(const QString& address, const char* who) {
  const QUrl url(address, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    VLOG(kLogError) << who << ": refused to open an address that is neither http nor https";
    return false;
  }
  if (!QDesktopServices::openUrl(url)) {
    VLOG(kLogError) << who << ": the browser did not open " << url.host().toStdString();
    return false;
  }
  return true;
}


// Pages named by the server or the core open in the browser only as web pages: any other scheme
// could start a local program. The log names the host alone, the query may carry a token.
bool OpenPage(const QUrl& url) {
  const QString scheme = url.scheme();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    VLOG(kLogError) << "Application: refused to open a page that is not an http or https address";
    return false;
  }
  VLOG(kLogInfo) << "Application: opening a page of " << url.host().toStdString();
  if (!QDesktopServices::openUrl(url)) {
    VLOG(kLogError) << "Application: the browser did not open the page";
    return false;
  }
  return true;
}

// The account page at `path` of the configured server, signed in with the one-time token.
void OpenAccountPage(const char* path, const std::string& token) {
  const QString server =
      QString::fromStdString(ConfigManager::Instance()->TextSetting("server", "url"));
  QUrl url(server + QLatin1String(path), QUrl::TolerantMode);
  // Encoded here, so that a token holding '&', '=' or '#' stays one value.
  url.setQuery(QStringLiteral("auth-token=") +
               QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(token))));
  OpenPage(url);
}

}  // namespace

MeetingFlow::MeetingFlow(QWidget* window, ContactTabWidget* contact_tab,
                         SessionTabWidget* session_tab)
    : window_(window), contactTab_(contact_tab), sessionTab_(session_tab) {}

MeetingFlow::~MeetingFlow() {
  delete meetingLinkDialog_;
}

void MeetingFlow::InConnectionStatus(const QString& status, const Json::Value& data) {
  const JsonMembers members(data);
  if (status == "get_auth_token") {
    const std::string action = members.String("action", "");
    if (action == "manage_account") {
      VLOG(kLogInfo) << "Application: InConnectionStatus auth token manage account";
      OpenAccountPage("/account", members.Text("token", ""));
    } else if (action == "schedule_meeting") {
      OpenAccountPage("/account/meeting", members.Text("token", ""));
    }
  }
  if (status == "create_instant_meeting") InstantMeetingCreated(data);
  if (status == "schedule_meeting") {
    const std::string answer = members.Text("status", "");
    const std::optional<std::string> url = members.String("url");
    bool opened = false;
    if (answer == "ok" && url) {
      opened = OpenPage(QUrl(QString::fromStdString(*url), QUrl::StrictMode));
    } else {
      VLOG(kLogError) << "Application: could not schedule a meeting, status " << answer;
    }
    if (!opened) {
      NotificationManager::Instance()->ShowNotification(
          tr("Meeting scheduling"),
          tr("Velnor could not open the meeting scheduling page. Please try again later."));
    }
  }
}

MeetingLinkDialog* MeetingFlow::MeetingLink() {
  if (!meetingLinkDialog_) meetingLinkDialog_ = new MeetingLinkDialog(nullptr);
  return meetingLinkDialog_;
}

// ---- Meeting tokens ----

void MeetingFlow::GetMeetingToken(MeetingContinuation continuation, MeetingFailure failure) {
  Json::Value request(Json::objectValue);
  request["type"] = "get_meeting_token";
  Json::Value reply;
  // A failed exchange reads as no meeting: the reply stays null.
  SendPipeRequest(kServicePipe, request, &reply);
  const QString token = JsonMembers(reply).QStringOf("meeting_token");
  if (!token.isEmpty()) {
    const QString server =
        QString::fromStdString(ConfigManager::Instance()->TextSetting("server", "url"));
    continuation(token, server + "/meet/" + token);
    return;
  }
  pendingMeetingRequests_.push_back({std::move(continuation), std::move(failure)});
  // The meeting under creation serves every request that arrives meanwhile.
  if (pendingMeetingRequests_.size() == 1) {
    emit OutConnectionStatusSignal("create_instant_meeting", Json::Value());
  }
}

void MeetingFlow::JoinMeetingByToken(const std::string& token) {
  Json::Value message(Json::objectValue);
  message["type"] = "meeting_token";
  message["token"] = token;
  message["name"] = PresenceState::Instance()->Username().toStdString();
  if (!TellCore(message)) {
    VLOG(kLogError) << "Application: could not join the meeting, communication issue";
  }
}

void MeetingFlow::InstantMeetingCreated(const Json::Value& answer) {
  const JsonMembers fields(answer);
  std::string status = fields.String("status", "");
  const std::string token = fields.String("token", "");
  // A success without a meeting to join cannot serve anyone.
  if (status == "ok" && token.empty()) status = "ok without a token";
  std::vector<MeetingRequest> waiting;
  waiting.swap(pendingMeetingRequests_);
  if (status != "ok") {
    VLOG(kLogError) << "Application: could not create the instant meeting, " << status;
    if (status == "hosting_elsewhere") {
      NotificationManager::Instance()->ShowNotification(
          tr("You already host a session"),
          tr("End the session you host in your browser, then try again."));
    }
    // Never run: each waiter that can undo what it showed does so.
    for (const MeetingRequest& request : waiting) {
      if (request.failure) request.failure(status);
    }
    return;
  }
  const QString url = fields.QStringOf("url");
  JoinMeetingByToken(token);
  if (waiting.empty()) {
    ShowMeetingLink(url);
    return;
  }
  for (const MeetingRequest& request : waiting) {
    request.continuation(QString::fromStdString(token), url);
  }
}

void MeetingFlow::InstantMeeting() {
  VLOG(kLogInfo) << "Application: out instant meeting signal";
  GetMeetingToken([this](const QString&, const QString& link) { ShowMeetingLink(link); },
                  [this](const std::string& status) {
                    // That one has a notice of its own.
                    if (status == "hosting_elsewhere") return;
                    NotificationManager::Instance()->ShowNotification(
                        tr("Instant meeting"),
                        tr("Velnor could not create the meeting. Please try again later."));
                  });
}

void MeetingFlow::ContactMessageNotSent(const Json::Value& data) {
  const JsonMembers fields(data);
  if (fields.String("action", "") != "invite_contact") return;
  contactTab_->InvitationNotSent(fields.QStringOf("email"));
}

// ---- Requests to join the user's meeting ----

void MeetingFlow::InDisplayMeetingConnectionRequestWindow(const QString& email, const QString& name,
                                                          const QString& uuid) {
  // A window of its own: minimising the main window must not hide it, which would answer No.
  auto* popup = new JoinMeetingRequestDialog(nullptr);
  connect(window_, &QObject::destroyed, popup, [popup] { delete popup; });
  popup->Initialize(email, name);
  meetingRequestWindows_.insert(uuid, QPointer<JoinMeetingRequestDialog>(popup));
  const auto answer = [this, popup, email, uuid](bool accepted) {
    meetingRequestWindows_.remove(uuid);
    SendMeetingConnectionResponse(uuid, email, accepted);
    popup->deleteLater();
  };
  connect(popup, &JoinMeetingRequestDialog::YesSignal, this, [answer] { answer(true); });
  connect(popup, &JoinMeetingRequestDialog::NoSignal, this, [answer] { answer(false); });
  popup->Exec();
}

void MeetingFlow::InMeetingSchedulingMeans(const Json::Value& means) {
  schedulingMeansKnown_ = means.isArray();
  if (schedulingMeansKnown_) {
    VLOG(kLogInfo) << "Application: meeting scheduling means " << means.size();
  } else {
    VLOG(kLogInfo) << "Application: meeting scheduling means withdrawn";
  }
  contactTab_->SetMeetingSchedulingMeans(means);
  if (!schedulingMeansKnown_) {
    contactTab_->SetScheduleMeetingEnabled(isSaas_ || onPremSchedulingEnabled_);
  }
}

void MeetingFlow::InOnPremisesMeetingSchedulingData(const Json::Value& data) {
  const JsonMembers fields(data);
  onPremSchedulingEnabled_ = fields.Bool("enabled", false);
  onPremSchedulingUrl_ = fields.QStringOf("url");
  if (!schedulingMeansKnown_) contactTab_->SetScheduleMeetingEnabled(onPremSchedulingEnabled_);
}

// ---- The command-line tool ----

void MeetingFlow::CliAccessRequest(const QString& nonce) {
  if (cliAccessDialogOpen_) return;  // one question at a time; the others get no answer
  cliAccessDialogOpen_ = true;
  QPointer<MessageDialog> dialog = new MessageDialog(
      tr("Command-line tool"), tr("Allow the Velnor command-line tool to access your sessions?"),
      tr("Scripts and AI agents use it to read your sessions, their participants, their chat and "
         "the shared screen. You can withdraw this access in Preferences > Advanced."),
      window_);
  const int refuse = dialog->AddButton(tr("Don't Allow"), false);
  const int allow = dialog->AddButton(tr("Allow"), true);
  dialog->SetDefaultButton(refuse);
  dialog->SetEscapeButton(refuse);
  dialog->exec();
  cliAccessDialogOpen_ = false;
  const int clicked = dialog ? dialog->ClickedButton() : -1;
  delete dialog;
  if (clicked < 0) return;  // closed without an answer
  Json::Value answer(Json::objectValue);
  answer["type"] = "cli_access_answer";
  answer["nonce"] = nonce.toStdString();
  answer["allowed"] = clicked == allow;
  if (!TellCore(answer)) {
    VLOG(kLogError)
        << "Application: could not give the core the command-line tool answer, communication issue";
  }
}

void MeetingFlow::CliCreateMeeting() {
  VLOG(kLogInfo) << "Application: the command-line tool creates a meeting";
  GetMeetingToken([](const QString&, const QString&) {});
}

void MeetingFlow::CliAdmission(const Json::Value& message) {
  const JsonMembers fields(message);
  const QString uuid = fields.QStringOf("uuid");
  const bool admit = fields.Bool("admit", false);
  const QPointer<JoinMeetingRequestDialog> popup = meetingRequestWindows_.value(uuid);
  // The popup's own answer removes the entry, tells the core and deletes the popup.
  if (popup && popup->isVisible() && popup->Answer(admit)) {
    return;
  }
  meetingRequestWindows_.remove(uuid);
  SendMeetingConnectionResponse(uuid, fields.QStringOf("email"), admit);
}

// ---- Scheduling and invitations ----

void MeetingFlow::OpenMeetingSchedulingPage() {
  VLOG(kLogInfo) << "Application: out schedule meeting signal";
  constexpr char kWho[] = "MeetingFlow::OpenMeetingSchedulingPage";
  if (isSaas_) {
    Json::Value action(Json::objectValue);
    action["action"] = "schedule_meeting";
    emit OutConnectionStatusSignal("get_auth_token", action);
  } else if (!onPremSchedulingEnabled_) {
    VLOG(kLogError) << kWho
                    << ": unable to open meeting scheduling page, meeting scheduling is disabled";
  } else if (onPremSchedulingUrl_.isEmpty()) {
    VLOG(kLogError) << kWho
                    << ": unable to open meeting scheduling page, meeting scheduling URL is empty";
  } else {
    OpenWebPage(onPremSchedulingUrl_, kWho);
  }
}

void MeetingFlow::ScheduleMeetingWith(const QString& means) {
  VLOG(kLogInfo) << "Application: schedule meeting with " << means.toStdString();
  Json::Value data(Json::objectValue);
  data["means"] = means.toStdString();
  emit OutConnectionStatusSignal("schedule_meeting", data);
}

void MeetingFlow::SendInvitationEmail(const QString& email) {
  GetMeetingToken([this, email](const QString& token, const QString& link) {
    Json::Value invitation(Json::objectValue);
    invitation["email"] = email.toStdString();
    invitation["meeting_token"] = token.toStdString();
    invitation["url"] = link.toStdString();
    emit OutInvitationEmailSignal(invitation);
  });
}

void MeetingFlow::SendInvitationUrl(const QString& filepath) {
  // An invitation link that already exists is served by the session tab itself.
  if (!sessionTab_->SendInvitationUrl(filepath)) return;
  GetMeetingToken([this, filepath](const QString& token, const QString& link) {
    Json::Value invitation(Json::objectValue);
    invitation["filepath"] = filepath.toStdString();
    invitation["meeting_token"] = token.toStdString();
    invitation["url"] = link.toStdString();
    emit OutSendInvitationUrlSignal(invitation);
  });
}

void MeetingFlow::ShowMeetingLink(const QString& link) {
  NotifyMeetingLinkShared(false);
  MeetingLink()->SetLink(link);
  MeetingLink()->ShowOnTop();
}

void MeetingFlow::NotifyMeetingLinkShared(bool host_awaited) {
  Json::Value notice(Json::objectValue);
  notice["type"] = "meeting_link_shared";
  notice["host_awaited"] = host_awaited;
  if (!TellCore(notice)) {
    VLOG(kLogError)
        << "Application: could not tell the core the meeting link was shown, communication issue";
  }
}
