// Meetings: the token of the user's meeting, instant meetings that every waiter shares, the
// requests to join it, scheduling, invitations and the command-line tool's requests.
#include <utility>

#include <QDesktopServices>
#include <QPointer>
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
#include "gui/main-window/application.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/settings/join-meeting-request-dialog.h"
#include "gui/settings/meeting-link-dialog.h"
#include "gui/settings/message-dialog.h"

namespace {

// A command the core does not answer; true when it was written.
bool TellCore(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) == PipeRequestStatus::kOk;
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

}  // namespace

using A = Application;

void Application::WireMeetings() {
  using C = ContactTabWidget;
  connect(contactTab_, &C::StartInstantMeetingSignal, this, &A::InstantMeeting);
  connect(contactTab_, &C::ScheduleMeetingSignal, this, &A::OpenMeetingSchedulingPage);
  connect(contactTab_, &C::ScheduleMeetingWithSignal, this, &A::ScheduleMeetingWith);
  connect(contactTab_, &C::OutInvitationEmailSignal, this, &A::SendInvitationEmail);
  connect(sessionTab_, &SessionTabWidget::InstantMeeting, this, &A::InstantMeeting);
  connect(sessionTab_, &SessionTabWidget::OutSendInvitationUrlSignal, this,
          [this] { SendInvitationUrl(); });
  connect(this, &A::InCliAccessRequestSignal, this, &A::CliAccessRequest);
  connect(this, &A::InCliCreateMeetingSignal, this, &A::CliCreateMeeting);
}

// ---- Meeting tokens ----

void Application::GetMeetingToken(MeetingContinuation continuation, MeetingFailure failure) {
  Json::Value request(Json::objectValue);
  request["type"] = "get_meeting_token";
  Json::Value reply;
  // A failed exchange reads as no meeting: the reply stays null.
  SendPipeRequest(kServicePipe, request, &reply);
  const QString token = JsonMembers(reply).QStringOf("meeting_token");
  if (!token.isEmpty()) {
    const QString server = QString::fromStdString(
        ConfigManager::Instance()->TextSetting("server", "url"));
    continuation(token, server + "/meet/" + token);
    return;
  }
  pendingMeetingRequests_.push_back({std::move(continuation), std::move(failure)});
  // The meeting under creation serves every request that arrives meanwhile.
  if (pendingMeetingRequests_.size() == 1) {
    emit OutConnectionStatusSignal("create_instant_meeting", Json::Value());
  }
}

void Application::JoinMeetingByToken(const std::string& token) {
  Json::Value message(Json::objectValue);
  message["type"] = "meeting_token";
  message["token"] = token;
  message["name"] = PresenceState::Instance()->Username().toStdString();
  if (!TellCore(message)) {
    VLOG(kLogError) << "Application: could not join the meeting, communication issue";
  }
}

void Application::InstantMeetingCreated(const Json::Value& answer) {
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
      InShowNotification(tr("You already host a session"),
                         tr("End the session you host in your browser, then try again."), true);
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

void Application::InstantMeeting() {
  VLOG(kLogInfo) << "Application: out instant meeting signal";
  GetMeetingToken([this](const QString&, const QString& link) { ShowMeetingLink(link); },
                  [this](const std::string& status) {
                    // That one has a notice of its own.
                    if (status == "hosting_elsewhere") return;
                    InShowNotification(
                        tr("Instant meeting"),
                        tr("Velnor could not create the meeting. Please try again later."), true);
                  });
}

void Application::ContactMessageNotSent(const Json::Value& data) {
  const JsonMembers fields(data);
  if (fields.String("action", "") != "invite_contact") return;
  contactTab_->InvitationNotSent(fields.QStringOf("email"));
}

// ---- Requests to join the user's meeting ----

void Application::InDisplayMeetingConnectionRequestWindow(const QString& email, const QString& name,
                                                          const QString& uuid) {
  // A window of its own: minimising the main window must not hide it, which would answer No.
  auto* popup = new JoinMeetingRequestDialog(nullptr);
  connect(this, &QObject::destroyed, popup, [popup] { delete popup; });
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

void Application::InMeetingSchedulingMeans(const Json::Value& means) {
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

void Application::InOnPremisesMeetingSchedulingData(const Json::Value& data) {
  const JsonMembers fields(data);
  onPremSchedulingEnabled_ = fields.Bool("enabled", false);
  onPremSchedulingUrl_ = fields.QStringOf("url");
  if (!schedulingMeansKnown_) contactTab_->SetScheduleMeetingEnabled(onPremSchedulingEnabled_);
}

// ---- The command-line tool ----

void Application::CliAccessRequest(const QString& nonce) {
  if (cliAccessDialogOpen_) return;  // one question at a time; the others get no answer
  cliAccessDialogOpen_ = true;
  QPointer<MessageDialog> dialog = new MessageDialog(
      tr("Command-line tool"), tr("Allow the Velnor command-line tool to access your sessions?"),
      tr("Scripts and AI agents use it to read your sessions, their participants, their chat and "
         "the shared screen. You can withdraw this access in Preferences > Advanced."),
      this);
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

void Application::CliCreateMeeting() {
  VLOG(kLogInfo) << "Application: the command-line tool creates a meeting";
  GetMeetingToken([](const QString&, const QString&) {});
}

void Application::CliAdmission(const Json::Value& message) {
  const JsonMembers fields(message);
  const QString uuid = fields.QStringOf("uuid");
  const bool admit = fields.Bool("admit", false);
  const QPointer<JoinMeetingRequestDialog> popup = meetingRequestWindows_.value(uuid);
  // The popup's own answer removes the entry, tells the core and deletes the popup.
  if (popup && popup->isVisible() &&
      QMetaObject::invokeMethod(popup.data(), admit ? "Yes" : "No", Qt::DirectConnection)) {
    return;
  }
  meetingRequestWindows_.remove(uuid);
  SendMeetingConnectionResponse(uuid, fields.QStringOf("email"), admit);
}

// ---- Account pages, scheduling and invitations ----

void Application::ProfileWidgetShow() {
  if (isSaas_ || accountDashboardEnabled_) {
    VLOG(kLogInfo) << "Application : out manage account signal";
    Json::Value action(Json::objectValue);
    action["action"] = "manage_account";
    emit OutConnectionStatusSignal("get_auth_token", action);
    return;
  }
  VLOG(kLogVerbose) << "Application: show profile dialog";
  enterpriseProfileWidget_->Init();
  pageBeforeMenu_ = signedInPanel_;
  stack_->setCurrentWidget(enterpriseProfileWidget_);
}

void Application::OpenMeetingSchedulingPage() {
  VLOG(kLogInfo) << "Application: out schedule meeting signal";
  constexpr char kWho[] = "Application::OpenMeetingSchedulingPage";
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

void Application::ScheduleMeetingWith(const QString& means) {
  VLOG(kLogInfo) << "Application: schedule meeting with " << means.toStdString();
  Json::Value data(Json::objectValue);
  data["means"] = means.toStdString();
  emit OutConnectionStatusSignal("schedule_meeting", data);
}

void Application::SendInvitationEmail(const QString& email) {
  GetMeetingToken([this, email](const QString& token, const QString& link) {
    Json::Value invitation(Json::objectValue);
    invitation["email"] = email.toStdString();
    invitation["meeting_token"] = token.toStdString();
    invitation["url"] = link.toStdString();
    emit OutInvitationEmailSignal(invitation);
  });
}

void Application::SendInvitationUrl(const QString& filepath) {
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

void Application::ShowMeetingLink(const QString& link) {
  NotifyMeetingLinkShared(false);
  MeetingLink()->SetLink(link);
  MeetingLink()->ShowOnTop();
}

void Application::NotifyMeetingLinkShared(bool host_awaited) {
  Json::Value notice(Json::objectValue);
  notice["type"] = "meeting_link_shared";
  notice["host_awaited"] = host_awaited;
  if (!TellCore(notice)) {
    VLOG(kLogError)
        << "Application: could not tell the core the meeting link was shown, communication issue";
  }
}
