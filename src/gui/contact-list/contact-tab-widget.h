#pragma once

#include <set>
#include <string>

#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class JsonMembers;
class QStackedWidget;
class SearchBarWidget;
class SharedResourceManager;
class SignalingServerDisconnectedWidget;

// The contacts tab of the main window. For now it asks for the contact list and reports its
// first arrival, and switches to the server notice while the server is unreachable in a call;
// the list itself, its rows and the meeting buttons are not there yet.
class ContactTabWidget : public ThemedWidget {
  Q_OBJECT

 public:
  ContactTabWidget(SearchBarWidget* search_bar, QWidget* parent = nullptr);
  ~ContactTabWidget() override;

  void Init();
  void SetServerAvailability(const QString& state);
  void SetMeetingButtonEnabled(bool enabled, const QString& tooltip);
  void SetScheduleMeetingEnabled(bool enabled);
  void SetMeetingSchedulingMeans(const Json::Value& means);
  // A contact request waits for the user's answer.
  bool HasPendingApproval(const Json::Value& context) const;
  void RefreshRowsForCallState(bool watching);

  // What the main window asks of the contact list, through the tab.
  void Reset();
  void MinimizeChatWindows();
  void OnRemoteUserAdded(const Json::Value& user_description);
  void OnRemoteUserRemoved(const Json::Value& user_description);
  void EndSessionHost();
  void SetSharedResourceManager(SharedResourceManager* manager);

  bool ListRetrieved() const { return listRetrieved_; }
  QWidget* CurrentPage() const;
  QWidget* ServerDisconnectedPage() const;

 signals:
  // Relayed into the tab by the main window.
  void InMessageContactSignal(const Json::Value& message);
  void InMessageContactFromConductorSignal(const Json::Value& message);
  void InSignalingUrlSignal(const QString& url);
  void InMailIsEnabledSignal(bool enabled);
  void InCommandContactInviteSignal(const Json::Value& invite);
  void InCliContactSignal(const Json::Value& message);
  void InCommandContactAddSignal(const QString& email);
  void InAllSharingInformationSignal(const Json::Value& data);
  void InSearchContactSignal(const QString& pattern);
  // Relayed out by the main window.
  void OutContactMessageSignal(const Json::Value& data);
  void OutJoinUserSignal(const Json::Value& data);
  void OutInviteContactSignal(const Json::Value& data);
  void OutChatContactSignal(const Json::Value& data);
  void OutInvitationListRemoveSignal(const QString& token);
  void OutActiveMicroOfLocalUserSignal();
  void OutInvitationEmailSignal(const QString& email);
  void OutRefreshNotificationBadgeSignal();
  void OutRedirectJoinSessionRequestToHostSignal(const Json::Value& request);
  void OutGetAllSharingInformationSignal();
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutOpenEmojiPickerSignal();
  void SelectorWidgetVisibilityChangedSignal(bool visible);
  void OutContactListRetrievedYetSignal();
  void StartInstantMeetingSignal();
  void ScheduleMeetingSignal();
  void ScheduleMeetingWithSignal(const QString& means);
  void OutSaveContactSortingSignal(const QString& sorting);

 public slots:
  void InMailIsEnabled(const bool& enabled);

 private slots:
  void InMessageContact(const Json::Value& message);

 private:
  SearchBarWidget* searchBar_;
  QStackedWidget* stack_;
  QWidget* listPage_;
  SignalingServerDisconnectedWidget* serverDisconnectedPage_;
  SharedResourceManager* sharedResourceManager_ = nullptr;
  bool listRetrieved_ = false;

  // Until the contact list exists: the meeting button's and the scheduling's states, the
  // call-state flag, and the contact requests that wait for the user's answer (their e-mail
  // addresses).
 public:
  bool ScheduleMeetingEnabled() const { return scheduleMeetingEnabled_; }
  bool MeetingButtonEnabled() const { return meetingButtonEnabled_; }
  QString MeetingButtonTooltip() const { return meetingButtonTooltip_; }
  bool WatchingOtherSession() const { return watchingOtherSession_; }

 private:
  void NoteApprovals(const std::string& action, const JsonMembers& output);
  bool scheduleMeetingEnabled_ = false;
  bool meetingButtonEnabled_ = true;
  QString meetingButtonTooltip_;
  bool watchingOtherSession_ = false;
  std::set<std::string> approvals_;
};
