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
  // The invitation of this contact never left (no meeting for it to join).
  void InvitationNotSent(const QString& email);
  void SetSharedResourceManager(SharedResourceManager* manager);

  ContactListWidget* List() const { return list_; }
  bool ListRetrieved() const { return listRetrieved_; }
  // The accessors of the tab's children make them first: the tab builds its insides when it is
  // first shown or reached.
  QWidget* CurrentPage() const;
  QWidget* ListPage() const;
  QWidget* EmptyPage() const;
  QWidget* NoResultPage() const;
  QString NoResultText() const { return noResultText_; }
  QWidget* InvitePage() const;
  QWidget* ServerDisconnectedPage() const;
  QScrollArea* ScrollArea() const;
  ContactGroupFilterBar* GroupBar() const;
  Menu* SortMenu() const;
  QPushButton* SortButton() const;
  QPushButton* InstantMeetingButton() const;
  QPushButton* ScheduleButton() const;
  Menu* ScheduleMenu() const;
  bool Built() const { return built_; }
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
  void setVisible(bool visible) override;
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
  // The pages of the stack, in its order; the server notice is made when first shown.
  enum class Page { List, Empty, NoResult, Invite, ServerLost };

  // Makes the children, applies the state kept so far, then the theme.
  void EnsureBuilt() const;
  void Build();
  QPushButton* MakeActionButton(const QString& tooltip, const QString& icon_path);
  void BuildSortMenu();
  void MakeGroupBar();
  void ShowPage(Page page);
  QWidget* PageWidget(Page page) const;
  void ApplyMeetingButtons();
  void ApplyScheduleButton();
  void ForwardToInvitePage(const Json::Value& message);
  void ShowNoResult(const QString& text);
  void ReportVisibleExtent();

  SearchBarWidget* searchBar_;
  ContactListWidget* list_;
  bool built_ = false;
  QStackedWidget* stack_ = nullptr;
  ContactListEmptyWidget* emptyPage_ = nullptr;
  QWidget* noResultPage_ = nullptr;
  QLabel* noResultLabel_ = nullptr;
  InviteContactWidget* invitePage_ = nullptr;
  mutable SignalingServerDisconnectedWidget* serverDisconnectedPage_ = nullptr;
  QWidget* content_ = nullptr;
  ContactGroupFilterBar* groupBar_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  QWidget* actionBar_ = nullptr;
  QPushButton* instantMeetingButton_ = nullptr;
  QPushButton* scheduleButton_ = nullptr;
  QPushButton* sortButton_ = nullptr;
  Menu* sortMenu_ = nullptr;
  QAction* byStatus_ = nullptr;
  QAction* alphabetically_ = nullptr;
  QAction* allUsers_ = nullptr;
  QAction* onlineOnly_ = nullptr;
  QAction* pendingOnly_ = nullptr;
  Menu* scheduleMenu_ = nullptr;
  // What the children show, kept while they are not made.
  Page page_ = Page::List;
  QString noResultText_;
  bool inviteEmailSet_ = false;
  QString inviteEmail_;
  bool groupsKept_ = false;
  QMap<QString, int> groupCounts_;
  bool meetingButtonSet_ = false;
  bool scheduleEnabled_ = true;
  bool scheduleHidden_ = false;
  QString scheduleTooltip_;
  bool listRetrieved_ = false;
  int lastVisibleTop_ = -1;
  int lastVisibleBottom_ = -1;
  bool extentQueued_ = false;
  bool meansInForce_ = false;
  QList<SchedulingMeans> means_;
  bool meetingButtonEnabled_ = true;
  QString meetingButtonTooltip_;
  bool watchingOtherSession_ = false;
};
