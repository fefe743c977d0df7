#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include <QMap>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "gui/contact-list/contact-entry.h"

class AcceptedSwapSessionDialog;
class ContactChatWidget;
class ContactListChats;
class JoinSessionDialog;
class JoinSessionRequestDialog;
class JsonMembers;
class ContactListItemWidget;
class QSpacerItem;
class QVBoxLayout;
class ShareCompletion;
class SharedResourceManager;

// The signed-in user's contacts, kept sorted, shown through a fixed pool of rows moved over the
// visible part of the tab's scroll area (a row of the pool is made when a contact first needs
// it). It applies the core's contact answers and events, sends the list's own contact actions
// and holds the private chats (ContactListChats). Main thread only.
class ContactListWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowCount = 15;
  static constexpr int kRowHeight = 55;
  static constexpr int kRowWidth = 420;

  explicit ContactListWidget(QWidget* parent = nullptr);
  ~ContactListWidget() override;

  void Init();
  void Reset();
  void SetVisibleRange(int top, int bottom);
  bool IsEmpty() const { return contacts_.empty(); }
  bool HasPendingApproval(const Json::Value& context) const;
  void SetMailEnabled(bool enabled) { mailEnabled_ = enabled; }
  void SetSharedResourceManager(SharedResourceManager* manager);
  void MinimizeChatWindows();
  void OnRemoteUserAdded(const Json::Value& user_description);
  void OnRemoteUserRemoved(const Json::Value& user_description);
  void EndSessionHost();
  // An invitation built for this contact could not be sent: the row no longer says it was, and
  // the user is told.
  void InvitationNotSent(const QString& email);
  // The local call state changed: a shown call is declined, a swap request dropped, and the
  // rows offer other session buttons.
  void OnInCallStatusChanged();

  // For the tab and for tests.
  const std::vector<std::unique_ptr<ContactEntry>>& Contacts() const { return contacts_; }
  const ContactEntry* FindByEmail(const QString& email) const;
  // Null for a row of the pool no contact has needed yet.
  ContactListItemWidget* Row(int index) const;
  bool ListRetrieved() const { return listRetrieved_; }
  ContactSorting Sorting() const { return sorting_; }
  ContactFilter Filter() const { return filter_; }
  QString GroupFilter() const { return groupFilter_; }
  ContactChatWidget* ChatWindow(const QString& key) const;
  int ContentHeight() const;
  // Made on the first call.
  JoinSessionDialog* CallPopup() const;
  JoinSessionRequestDialog* JoinRequestPopup() const;
  AcceptedSwapSessionDialog* SwapPopup() const;

 signals:
  void ContactListEmptySignal(bool empty);
  void OutFilteredListEmptySignal(bool empty);
  void OutContactMessageSignal(const Json::Value& data);
  void OutJoinUserSignal(const Json::Value& data);
  void OutInviteContactSignal(const Json::Value& data);
  void OutInvitationListRemoveSignal(const QString& token);
  void OutEndSessionSignal();
  void OutRefreshNotificationBadgeSignal();
  void OutContactListRetrievedYetSignal();
  void OutActiveMicroOfLocalUserSignal();
  void OutInvitationEmailSignal(const QString& email);
  void OutRedirectJoinSessionRequestToHostSignal(const Json::Value& data);
  void OutInviteContactSignal(bool show, const QString& email, bool from_search);
  void OutNoSearchResultSignal();
  void OutGroupsChangedSignal(const QMap<QString, int>& group_counts);
  void OutGetAllSharingInformationSignal();
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void OutOpenEmojiPickerSignal();
  void InAllSharingInformationSignal(const Json::Value& data);
  void SelectorWidgetVisibilityChangedSignal(bool visible);

 public slots:
  void InMessageContact(const Json::Value& message);
  void InMessageContactFromConductor(const Json::Value& data_chat_contact);
  void InSignalingUrl(const QString& signaling_url) { signalingUrl_ = signaling_url; }
  void InSearchContact(const QString& pattern) { ApplySearch(pattern, true); }
  void SetGroupFilter(const QString& group);
  void SetSorting(ContactSorting sorting);
  void SetFilter(ContactFilter filter);
  void Update();
  void InCommandContactInvite(const Json::Value& data);
  void InCommandContactAdd(const QString& email);
  void CliContact(const Json::Value& data);

 private slots:
  void OutGetListContact();
  void OutRemoveContact(const QString& email);
  void OutApprovalContact(const QString& email);
  void OutChatContact(const Json::Value& data_chat_contact);
  void OutInviteContact(const Json::Value& data);
  void OutNotificationBadge(const Json::Value& data);
  void OutSetContactGroup(const QString& email, const QString& group);
  void OutClearMissedCalls(const QString& email);
  void OutGetAllSharingInformation();
  void EnableListUpdate();
  // A row's share switch has ended: the contact it was started for is invited, if still callable.
  void InviteAfterShare(const QString& email);

 private:
  using Handler = void (ContactListWidget::*)(const Json::Value& input, const Json::Value& output);

  // The pooled row at `index`, made and wired the first time it is needed.
  ContactListItemWidget* MakeRow(int index);
  void Clear();
  void ApplySearch(const QString& pattern, bool from_search);
  void RecountGroups();
  bool PassesFilters(const ContactEntry& entry) const;
  ContactEntry* Find(const QString& email) const;
  ContactEntry* FindByUid(const QString& uid) const;
  // Puts the entry in sorted position; the list owns it.
  ContactEntry* Insert(std::unique_ptr<ContactEntry> entry);
  std::unique_ptr<ContactEntry> Take(const ContactEntry* entry);
  void AddContact(const QString& status, const QString& email, bool online,
                  const QString& user_status, const QString& username, const QString& uid,
                  const QString& group, bool badge);
  void UpdateContact(QString status, const QString& email, bool online, QString user_status,
                     QString username, QString uid, QString group);
  void RemoveContact(const QString& email);
  void ShowFailure(const QString& title, const QString& text);
  void ShowInformation(const QString& title, const QString& text);
  void ApplyCommandShare(const std::string& share);
  void NotifyOnline(const QString& email, const QString& username);
  void ShowMainWindow();

  // Answers and events (contact-list-widget.cpp).
  void OnAdd(const Json::Value& input, const Json::Value& output);
  void OnGetList(const Json::Value& input, const Json::Value& output);
  void OnRemove(const Json::Value& input, const Json::Value& output);
  void OnApprove(const Json::Value& input, const Json::Value& output);
  void OnContactGroup(const Json::Value& input, const Json::Value& output);
  void OnVertxSendError(const Json::Value& input, const Json::Value& output);
  void OnEvent(const Json::Value& input, const Json::Value& output);

  // Session requests and their popups (contact-list-popups.cpp).
  void DeletePopups();
  // After the popup has hidden, and only while the list lives.
  void EmitLater(const Json::Value& message, bool join);
  void ShowInviteFailure(const QString& email);
  // A failed answer shows the invite failure; an answer that arrives during a call is dropped.
  bool AnswerToShow(const JsonMembers& input, const Json::Value& output);
  void NotifyAway(const QString& email, const QString& name);
  void OnInviteContact(const Json::Value& input, const Json::Value& output);
  void AcceptCall(const QString& meeting_token);
  void DeclineCall(const QString& caller_uid);
  // A call shown while the list clears or the call state changes is declined, when its caller
  // is still known.
  void DropShownCall();
  // The call shown for this caller, if any, goes: declined when the caller left the list, only
  // hidden when the caller went offline.
  void DropCallFrom(const ContactEntry& caller, bool decline);
  void OnCallTimeoutNativeClient(const Json::Value& input, const Json::Value& output);
  void OnInviteNotAccepted(const Json::Value& input, const Json::Value& output);
  void OnInviteEnded(const Json::Value& input, const Json::Value& output);
  void OnInviteError(const Json::Value& input, const Json::Value& output);
  void OnJoinSessionRequest(const Json::Value& input, const Json::Value& output);
  void AnswerJoinRequest(const char* action, const QString& uid, const QString& email,
                         const QString& name);
  void OnJoinSessionRequestTimeout(const Json::Value& input, const Json::Value& output);
  void OnJoinRequestAccepted(const Json::Value& input, const Json::Value& output);
  void OnJoinRequestNotAccepted(const Json::Value& input, const Json::Value& output);
  void OnRequestSwapSession(const Json::Value& input, const Json::Value& output);
  void AcceptSwap(const QString& sender_uid);
  void AnswerPopupForTool(const std::string& action, const QString& email, bool accept);

  // A chat message the window shows as new: the contact's unread mark and the notification
  // (contact-list-chats.cpp).
  void NotifyChatMessage(const Json::Value& data);

  std::vector<std::unique_ptr<ContactEntry>> contacts_;
  QString groupFilter_;
  ContactSorting sorting_ = ContactSorting::ByStatus;
  ContactFilter filter_ = ContactFilter::All;
  SharedResourceManager* sharedResourceManager_ = nullptr;
  std::shared_ptr<ShareCompletion> shareCompletion_;
  std::array<ContactListItemWidget*, kRowCount> rows_{};
  QStringList groups_;
  bool rowsFixedWidth_ = false;
  QVBoxLayout* layout_;
  QSpacerItem* spacer_;
  std::vector<ContactEntry*> searchResults_;
  QString signalingUrl_;
  ContactListChats* chats_;
  bool listRetrieved_ = false;
  QString searchPattern_;
  bool mailEnabled_ = false;
  bool updatesEnabled_ = true;
  int visibleTop_ = 0;
  int visibleBottom_ = 0;
  mutable JoinSessionDialog* callPopup_ = nullptr;
  mutable JoinSessionRequestDialog* joinRequestPopup_ = nullptr;
  mutable AcceptedSwapSessionDialog* swapPopup_ = nullptr;
};
