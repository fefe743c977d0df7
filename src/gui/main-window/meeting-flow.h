#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <json/value.h>

class ContactTabWidget;
class JoinMeetingRequestDialog;
class MeetingLinkDialog;
class QWidget;
class SessionTabWidget;

// The user's meeting as the main window's requests need it: its token, the instant meeting that
// every waiter shares, the requests of people who wait to join it, scheduling, invitations, the
// account pages opened with a one-time token and the command-line tool's requests. Questions are asked over `window`; the contacts tab shows
// the scheduling button, the session tab keeps the invitation link it already has.
class MeetingFlow : public QObject {
  Q_OBJECT

 public:
  // The continuation gets the token and the link.
  using MeetingContinuation = std::function<void(const QString& token, const QString& link)>;
  // Told the status of a meeting that could not be created.
  using MeetingFailure = std::function<void(const std::string& status)>;

  MeetingFlow(QWidget* window, ContactTabWidget* contact_tab, SessionTabWidget* session_tab);
  ~MeetingFlow() override;

  // The instant meeting's link window, made when first needed; null until then for the second.
  MeetingLinkDialog* MeetingLink();
  MeetingLinkDialog* MeetingLinkIfMade() const { return meetingLinkDialog_; }
  // The account's answers the meetings wait for: the one-time token that opens an account page,
  // the instant meeting, the scheduling page.
  void InConnectionStatus(const QString& status, const Json::Value& data);
  // The hosted service schedules on its own pages.
  void SetSaas(bool is_saas) { isSaas_ = is_saas; }

  void GetMeetingToken(MeetingContinuation continuation, MeetingFailure failure = {});
  void JoinMeetingByToken(const std::string& token);
  // The account status "create_instant_meeting".
  void InstantMeetingCreated(const Json::Value& answer);
  void InstantMeeting();
  // A contact action that waited for a meeting which could not be created: the user learns
  // that it was not sent, and its row no longer says it was.
  void ContactMessageNotSent(const Json::Value& data);

  void InDisplayMeetingConnectionRequestWindow(const QString& email, const QString& name,
                                               const QString& uuid);
  void InMeetingSchedulingMeans(const Json::Value& means);
  void InOnPremisesMeetingSchedulingData(const Json::Value& data);
  void CliAccessRequest(const QString& nonce);
  void CliCreateMeeting();
  void CliAdmission(const Json::Value& message);

  void OpenMeetingSchedulingPage();
  void ScheduleMeetingWith(const QString& means);
  void SendInvitationEmail(const QString& email);
  void SendInvitationUrl(const QString& filepath = QString());
  void ShowMeetingLink(const QString& link);
  void NotifyMeetingLinkShared(bool host_awaited);

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  void OutInvitationEmailSignal(const Json::Value& invitation);
  void OutSendInvitationUrlSignal(const Json::Value& invitation);

 private:
  struct MeetingRequest {
    MeetingContinuation continuation;
    MeetingFailure failure;
  };

  QWidget* window_;
  ContactTabWidget* contactTab_;
  SessionTabWidget* sessionTab_;
  MeetingLinkDialog* meetingLinkDialog_ = nullptr;
  std::vector<MeetingRequest> pendingMeetingRequests_;
  QMap<QString, QPointer<JoinMeetingRequestDialog>> meetingRequestWindows_;
  bool isSaas_ = false;
  bool schedulingMeansKnown_ = false;
  bool onPremSchedulingEnabled_ = false;
  QString onPremSchedulingUrl_;
  bool cliAccessDialogOpen_ = false;
};
