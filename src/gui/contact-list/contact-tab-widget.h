#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class ContactGroupFilterBar;
class ContactListEmptyWidget;
class ContactListWidget;
class InviteContactWidget;
class Menu;
class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class SearchBarWidget;
class SharedResourceManager;
class SignalingServerDisconnectedWidget;

// A means of scheduling a meeting that the server offers, in the server's order.
struct SchedulingMeans {
  QString id;
  QString label;
  QIcon icon;
};

// The contacts tab of the main window: the contact list and the pages that take its place (no
// contact, nothing found, the invite page, the server notice), the action bar with the meeting
// and sort buttons, and the relays between the main window and the list.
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
  // The picture of a "data:image/..." URL fitted into 16 x 16; null when there is none.
  static QIcon IconFromDataUrl(const QString& url);
  // A contact request or an unread private message waits for the user.
  bool HasPendingApproval(const Json::Value& context) const;
  void RefreshRowsForCallState(bool watching);

  // What the main window asks of the contact list, through the tab.
  void Reset();
  void MinimizeChatWindows();
  void OnRemoteUserAdded(const Json::Value& user_description);
  void OnRemoteUserRemoved(const Json::Value& user_description);
  void EndSessionHost();
  void SetSharedResourceManager(SharedResourceManager* manager);

  ContactListWidget* List() const { return list_; }
  bool ListRetrieved() const { return listRetrieved_; }
  QWidget* CurrentPage() const;
  QWidget* ListPage() const;
  QWidget* EmptyPage() const;
  QWidget* NoResultPage() const { return noResultPage_; }
  QString NoResultText() const;
  QWidget* InvitePage() const;
  QWidget* ServerDisconnectedPage() const;
  QScrollArea* ScrollArea() const { return scrollArea_; }
  ContactGroupFilterBar* GroupBar() const { return groupBar_; }
  Menu* SortMenu() const { return sortMenu_; }
  QPushButton* SortButton() const { return sortButton_; }
  QPushButton* InstantMeetingButton() const { return instantMeetingButton_; }
  QPushButton* ScheduleButton() const { return scheduleButton_; }
  Menu* ScheduleMenu() const { return scheduleMenu_; }
  const QList<SchedulingMeans>& Means() const { return means_; }
  bool MeansInForce() const { return meansInForce_; }
  // The schedule button is there and can be clicked.
  bool ScheduleMeetingEnabled() const;
  bool MeetingButtonEnabled() const { return meetingButtonEnabled_; }
  QString MeetingButtonTooltip() const { return meetingButtonTooltip_; }
  bool WatchingOtherSession() const { return watchingOtherSession_; }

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

 protected slots:
  void ApplyTheme() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private slots:
  void ContactListEmpty(bool is_empty);
  void FilteredListEmpty(bool is_empty);
  void InCallStatusChanged(const Json::Value& in_call_state);
  void InviteContact(bool show, const QString& email, bool from_search);
  void ShowSearchNoResult();
  void ContactListRetrievedYet();
  void OpenSortMenu();
  void OnGroupsChanged(const QMap<QString, int>& group_counts);
  void UpdateGroupBarVisibility();
  void OpenScheduleMeetingMenu();
  void InstantMeetingClicked();
  void ScheduleMeetingClicked();
  void ScheduleOnboardingCheck();
  void ShowNextOnboardingCallout();

 private:
  QPushButton* MakeActionButton(const QString& tooltip, const QString& icon_path);
  void BuildSortMenu();
  void ShowNoResult(const QString& text);
  void ReportVisibleExtent();

  SearchBarWidget* searchBar_;
  QStackedWidget* stack_;
  ContactListWidget* list_;
  ContactListEmptyWidget* emptyPage_;
  QWidget* noResultPage_;
  QLabel* noResultLabel_;
  InviteContactWidget* invitePage_;
  mutable SignalingServerDisconnectedWidget* serverDisconnectedPage_;
  QWidget* content_;
  ContactGroupFilterBar* groupBar_;
  QScrollArea* scrollArea_;
  QWidget* actionBar_;
  QPushButton* instantMeetingButton_;
  QPushButton* scheduleButton_;
  QPushButton* sortButton_;
  Menu* sortMenu_;
  QAction* byStatus_;
  QAction* alphabetically_;
  QAction* allUsers_;
  QAction* onlineOnly_;
  QAction* pendingOnly_;
  bool listRetrieved_ = false;
  int lastVisibleTop_ = -1;
  int lastVisibleBottom_ = -1;
  bool extentQueued_ = false;
  Menu* scheduleMenu_;
  bool meansInForce_ = false;
  QList<SchedulingMeans> means_;
  bool meetingButtonEnabled_ = true;
  QString meetingButtonTooltip_;
  bool watchingOtherSession_ = false;
};
