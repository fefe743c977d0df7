#pragma once

#include <functional>
#include <memory>

#include <QRect>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class ContactEntry;
class ExcludedFromCaptureQMessageBox;
class Menu;
class QAction;
class ContactStatusWidget;
class ElidedLabel;
class NotificationBadgeWidget;
class PushButton;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class ShareCompletion;
class SharedResourceManager;
class SplitShareButton;

// One row of the contact list. Rows belong to a pool of the list and have no identity of their
// own: each SetContact shows another entry and sets every control again. User actions leave as
// signals that the list turns into contact actions.
class ContactListItemWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ContactListItemWidget(QWidget* parent = nullptr);
  ~ContactListItemWidget() override;

  void SetSharedResourceManager(SharedResourceManager* manager) { manager_ = manager; }
  // Where the share switches end: the list, which invites the clicked contact.
  void SetShareCompletion(std::shared_ptr<ShareCompletion> completion) {
    shareCompletion_ = std::move(completion);
  }
  void SetGroups(const QStringList& groups) { groups_ = groups; }
  void SetContact(const ContactEntry& entry);
  void UpdateSessionButtons();
  // The list is going: no more signals, and the row goes through the event loop.
  void Release();

  QString Email() const { return email_; }
  bool IsHovered() const { return hovered_; }
  // "Offline", "Online", ... as a row shows a presence word.
  static QString PresenceText(const QString& user_status);
  // The context menu (none for requests), and a typed group name cleaned.
  void OpenContextMenu();
  static QString SanitizeGroupName(const QString& name);
  Menu* ContextMenu() const { return menu_; }
  Menu* GroupMenu() const { return groupMenu_; }
  SplitShareButton* CallButton() const { return callButton_; }
  PushButton* ChatButton() const { return chatButton_; }
  // An onboarding callout of the row's call or chat button is on screen.
  bool IsShowingCallout() const;

 signals:
  void RefreshChatDialogInviteButtonStateSignal(const Json::Value& invitation_buttons_state,
                                                const QString& uid);
  void RefreshChatDialogSignal(const QString& uid, const QString& user_status,
                               const QString& username);
  void OutRemoveContactSignal(const QString& email);
  void OutApprovalContactSignal(const QString& email);
  void OutSetContactGroupSignal(const QString& email, const QString& contact_group);
  void OutClearMissedCallsSignal(const QString& email);
  void OutInviteContactSignal(const Json::Value& data);
  void OutChatContactSignal(const Json::Value& data);
  void OutActiveMicroOfLocalUserSignal();
  void OutGetAllSharingInformationSignal();
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void SharedMenuCloseSignal();
  void InAllSharingInformationSignal(const Json::Value& data);
  void InviteContactSignal();
  void SelectorWidgetVisibilityChangedSignal(bool visible);

 public slots:
  void StartAudioShareWithContact();
  void StartScreenShareWithContact(int screen_index);
  void StartScreenAreaShareWithContact(int screen_index, QRect area);
  void StartWindowShareWithContact(qlonglong window_handle);
  void JoinSessionRequestWithContact();
  void AddToSession();
  void InviteContact();

 private slots:
  void ApprovalContact();
  void DeclineContact();
  void CancelContact();
  void ChatContact();
  void CallButtonUsed();
  void ShowOnboardingCallouts();
  void HideInvitationSentLabel();
  void ShowRemoveContactConfirmationDialog();
  void RebuildGroupMenu();
  void CreateNewGroup();

 protected slots:
  void ApplyTheme() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The constructor's steps, in order.
  void BuildIdentity(QWidget* wrapper, QHBoxLayout* row);
  void BuildPills(QWidget* wrapper, QHBoxLayout* row);
  void BuildActions(QWidget* wrapper, QHBoxLayout* row);
  void ConnectActions();
  bool Callable() const;
  // Switches the sharing on a thread of its own, then has the list invite this row's contact.
  void StartShareWorker(std::function<void(SharedResourceManager*)> change, const char* failure);
  void ApplyHoverVisibility();
  void SetHoverButtons(bool call, bool invite, bool join);
  void SetName(const QString& name);
  void SendRequestStatistic(const char* type, const char* failure);
  void UpdateGroupTagStyle();
  void BuildContextMenu();
  QString PromptNewGroupName();

  SharedResourceManager* manager_ = nullptr;
  std::shared_ptr<ShareCompletion> shareCompletion_;
  QString status_;
  QString email_;
  bool online_ = false;
  QString group_;
  QString userStatus_;
  QString username_;
  QString uid_;
  QStringList groups_;
  bool invitationSent_ = false;
  bool joinRequestSent_ = false;
  bool inSession_ = false;
  bool hovered_ = false;

  AvatarWidget* avatar_;
  ElidedLabel* nameLabel_;
  QLabel* groupTag_;
  QLabel* inCallBadge_;
  ContactStatusWidget* subLine_;
  PushButton* chatButton_;
  NotificationBadgeWidget* unreadBadge_;
  QLabel* invitationSentPill_;
  QGraphicsOpacityEffect* invitationSentOpacity_;
  QLabel* requestSentPill_;
  QLabel* missedCallsPill_;
  SplitShareButton* callButton_;
  PushButton* joinButton_;
  PushButton* inviteButton_;
  PushButton* cancelButton_;
  PushButton* acceptButton_;
  PushButton* refuseButton_;
  QPropertyAnimation* fade_;
  Menu* menu_ = nullptr;
  Menu* groupMenu_ = nullptr;
  QAction* removeFromGroup_ = nullptr;
  QAction* removeUser_ = nullptr;
  ExcludedFromCaptureQMessageBox* removeBox_ = nullptr;
};
