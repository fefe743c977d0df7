// The private chat window: construction, presence, window events and invitations. The
// delivery protocol and the history are in contact-chat-widget-delivery.cpp.

#include "gui/chat/contact-chat-widget.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/presence-state.h"
#include "gui/app/user-status.h"
#include "gui/capture/sharing-model.h"
#include "gui/chat/chat-history-store.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "gui/session/split-share-button.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/contact-status-widget.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

// These two texts arrive in place of a presence; SetUserStatus shows them as a badge and keeps the
// editor locked.
bool IsRelationRequest(const QString& status) { return status == "Pending" || status == "Approval"; }

}  // namespace

// Builds the window without a contact or history. LoadLocalHistory needs contactEmail_ for its
// folder, so SetContactEmail has to be called before it.
ContactChatWidget::ContactChatWidget(const PresenceState* presence, QWidget* parent)
    : ThemedDialog(parent), presence_(presence) {
  VLOG(kLogVerbose) << "ContactChatWidget: create";
  setWindowTitle(tr("Private chat"));
  setWindowIcon(QIcon(":/icons/logo"));
  setMinimumSize(380, 420);
  setContentsMargins(0, 0, 0, 0);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  ExcludeWindowFromCapture(winId());

  // The parts must exist before ConnectParts and ApplyTheme, which use their pointers unchecked.
  BuildHeader();
  messageList_ = new ContactChatScrollArea(this);
  editor_ = new ChatSendZone(this);
  editor_->SetFileButtonVisible(false);  // the private chat sends no files
  // Input stays locked until SetUserStatus reports something other than a relation request.
  editor_->SetInputEnabled(false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->addWidget(header_);
  column->addWidget(new SeparatorWidget(Qt::Horizontal, 1, this));
  column->addWidget(messageList_);
  column->addWidget(new SeparatorWidget(Qt::Horizontal, 1, this));
  column->addWidget(editor_);

  // Each timeout leads to one pass of SendFirstMessageChatContactInVector, which starts the timer
  // again if it still has something to wait for. Those starts pass the interval themselves, so the
  // value set below does not fix it for the window's lifetime.
  retryTimer_.setSingleShot(true);
  retryTimer_.setInterval(RetryIntervalMs());
  ConnectParts();
  ApplyTheme();
}

ContactChatWidget::~ContactChatWidget() {
  VLOG(kLogVerbose) << "ContactChatWidget: destroy";
  // The signal still reaches its receivers, since QObject removes the connections only in its own
  // destructor, which runs later. Unacknowledged messages need no saving here because SavePending
  // has run at each change.
  DisconnectChat();
}

void ContactChatWidget::BuildHeader() {
  header_ = new QWidget(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(20, 10, 20, 10);
  row->setSpacing(5);

  avatar_ = new AvatarWidget(QSize(32, 32), true, header_);
  avatar_->SetName("VELNOR", Qt::transparent, false);
  row->addWidget(avatar_, 0, Qt::AlignLeft);

  auto* names = new QVBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(0);
  names->setAlignment(Qt::AlignLeft);
  nameLabel_ = new ElidedLabel(header_);
  nameLabel_->setFont(FontManager::RegularFont(14));
  relationBadge_ = new ContactStatusWidget(header_);
  relationBadge_->hide();
  names->addWidget(nameLabel_);
  names->addWidget(relationBadge_);
  // The stretch gives the names all spare width, which keeps the buttons at the right edge.
  row->addLayout(names, 1);

  shareButton_ = new SplitShareButton(true, header_);
  shareButton_->SetPrimaryToolTip(tr("Invite user to talk with you"));
  shareButton_->SetCaretToolTip(tr("Invite user on your screen"));
  shareButton_->setProperty("show_on_hover", false);
  shareButton_->hide();
  row->addWidget(shareButton_);

  // Buttons enter the row in the order of the calls, so Join stands left of Invite. They start
  // hidden, like the share button, until SetActionsVisibility shows them.
  auto makeButton = [this, row](const QString& text, const QString& tip) {
    auto* button = new PushButton(text, PushButton::Accent, header_);
    button->setFixedHeight(24);
    button->setFont(FontManager::RegularFont(13));
    // Comes after setFont because the size hint depends on the font. The extra 20 pixels are room
    // around the translated text, whatever its length.
    button->setMinimumWidth(button->sizeHint().width() + 20);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("show_on_hover", false);
    button->hide();
    row->addWidget(button);
    return button;
  };
  joinButton_ = makeButton(tr("Join"), tr("Ask user to join their session"));
  inviteButton_ = makeButton(tr("Invite"), tr("Invite user in your current session"));
}

void ContactChatWidget::ConnectParts() {
  connect(joinButton_, &PushButton::clicked, this,
          &ContactChatWidget::JoinSessionRequestWithContact);
  connect(inviteButton_, &PushButton::clicked, this, &ContactChatWidget::AddToSession);
  connect(editor_, &ChatSendZone::SendMessageSignal, this,
          &ContactChatWidget::SendMessageChatContact);
  connect(editor_, &ChatSendZone::OpenEmojiPickerSignal, this,
          &ContactChatWidget::OutOpenEmojiPickerSignal);
  connect(messageList_, &ContactChatScrollArea::ScrollNearTop, this,
          &ContactChatWidget::OnContactScrollNearTop);
  // The timer is single-shot and so already inactive when this slot runs; otherwise the slot's own
  // check for a running timer would stop every retry.
  connect(&retryTimer_, &QTimer::timeout, this,
          &ContactChatWidget::SendFirstMessageChatContactInVector);
  connect(shareButton_, &SplitShareButton::PrimaryClickedSignal, this,
          &ContactChatWidget::StartAudioShareWithContact);
  // The share button's question leaves the window as a signal, and the answer comes back through
  // InAllSharingInformationSignal, which the owner of the data triggers and the connection below
  // hands to the button.
  connect(shareButton_, &SplitShareButton::RequestSharingInformationSignal, this,
          &ContactChatWidget::OutGetAllSharingInformationSignal);
  connect(this, &ContactChatWidget::InAllSharingInformationSignal, shareButton_,
          &SplitShareButton::SetSharingInformation);
  connect(shareButton_, &SplitShareButton::ChangeSharedScreenIndexSignal, this,
          &ContactChatWidget::StartScreenShareWithContact);
  connect(shareButton_, &SplitShareButton::SaveScreenAreaRectsSignal, this,
          &ContactChatWidget::OutSaveScreenAreaRectsSignal);
  connect(shareButton_, &SplitShareButton::ChangeSharedScreenAreaSignal, this,
          &ContactChatWidget::StartScreenAreaShareWithContact);
  connect(shareButton_, &SplitShareButton::ChangeSharedWindowIndexSignal, this,
          &ContactChatWidget::StartWindowShareWithContact);
  connect(shareButton_, &SplitShareButton::SelectorWidgetVisibilityChangedSignal, this,
          &ContactChatWidget::SelectorWidgetVisibilityChangedSignal);
}

void ContactChatWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens("QDialog { background-color:@surface; }"));
  // The leading dot limits the rule to objects whose class is exactly QWidget, so the labels and
  // buttons inside the header do not take this background.
  header_->setStyleSheet(colors->ResolveTokens(".QWidget { background-color:@surface; }"));
  nameLabel_->SetColor(QColor(colors->Color(PaletteColor::TextPrimary)));
}

void ContactChatWidget::accept() { ThemedDialog::accept(); }

void ContactChatWidget::reject() { ThemedDialog::reject(); }

// ---- Called by the contact list ----------------------------------------------------------

void ContactChatWidget::SetConnectionStatus(const QString& status) {
  VLOG(kLogVerbose) << "ContactChatWidget: status connection is " << Utf8(status) << " of "
                    << Utf8(contactEmail_);
  // Stored before the call below, which reads it to decide between sending and connecting.
  connectionStatus_ = status;
  // Sends as soon as the connection is up, without waiting for a timeout. If retryTimer_ is
  // running, the call does nothing and the timeout does the sending.
  if (status == "connected") SendFirstMessageChatContactInVector();
}

void ContactChatWidget::SetContactEmail(const QString& email) {
  contactEmail_ = email;
  // The avatar takes e-mail and name together, so both setters pass both, and the order in which
  // they are called does not matter.
  avatar_->SetUser(contactEmail_, contactName_, Qt::transparent, false);
  relationBadge_->hide();
}

void ContactChatWidget::SetContactName(const QString& name) {
  contactName_ = name;
  avatar_->SetUser(contactEmail_, contactName_, Qt::transparent, false);
  nameLabel_->SetText(name);
  setWindowTitle(tr("Private chat with %1").arg(name));
}

void ContactChatWidget::SetUserStatus(const QString& status) {
  // The contact list passes the empty text for offline contacts.
  QString presence = status;
  // An invisible contact is presented exactly like an offline one, in the avatar as well as in the
  // delivery logic.
  if (presence.isEmpty() || presence == "Invisible") presence = QStringLiteral("Offline");
  const UserStatus value = UserStatusFromString(presence);
  // The text "Invisible" has already become "Offline" above, so this value could come only from
  // the conversion of some other text; it is shown without a status.
  avatar_->SetStatus(value == Invisible ? kUserStatusNone : value);
  const bool request = IsRelationRequest(presence);
  if (request) {
    relationBadge_->SetStatus(presence);
    relationBadge_->show();
    editor_->SetInputEnabled(false);
    // Cleared so that a later online status counts as a change and starts the delivery of waiting
    // messages.
    contactOnline_ = false;
    return;
  }
  relationBadge_->hide();
  editor_->SetInputEnabled(true);
  const bool wasOnline = contactOnline_;
  contactOnline_ = presence != "Offline";
  // Only the step from offline to online starts delivery; a change between two online statuses
  // does not. Every text other than "Offline" counts as online here.
  if (contactOnline_ && !wasOnline) SendFirstMessageChatContactInVector();
}

void ContactChatWidget::SetActionsVisibility(const Json::Value& actions) {
  // A missing or non-boolean entry hides its button, and so does a value that is not an object.
  // The isObject test comes first because looking up a member by name is valid only on an object
  // or null.
  auto flag = [&](const char* name) {
    return actions.isObject() && actions[name].isBool() && actions[name].asBool();
  };
  shareButton_->setVisible(flag("start_session_visible"));
  inviteButton_->setVisible(flag("add_to_session_visible"));
  joinButton_->setVisible(flag("join_session_request_visible"));
}

// ---- Window events ---------------------------------------------------------------------

bool ContactChatWidget::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // Repeated on each activation, as messages may have arrived while the window was open behind
    // others. The event still goes on to the base class.
    FocusEditor();
    EmitCloseNotification();
  }
  return ThemedDialog::event(event);
}

void ContactChatWidget::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "ContactChatWidget: show event";
  // Applied again because hideEvent may have destroyed the native window the constructor treated;
  // winId then belongs to a new one.
  ExcludeWindowFromCapture(winId());
  // Lets the next hide close the window again.
  closing_ = false;
  ThemedDialog::showEvent(event);
  // Notices still queued from an earlier close are withdrawn; otherwise the contact would be told
  // of a closing while the window is open.
  DropWindowCloseNotices();
  FocusEditor();
  EmitCloseNotification();
}

void ContactChatWidget::hideEvent(QHideEvent* event) {
  ThemedDialog::hideEvent(event);
  // Any hide closes the window, also the window manager's when the user minimises it; a
  // close's own hide does not close it twice.
  if (!closing_) close();
  // Closed by a minimising: the native window goes once this event is over. Qt's X11 window
  // would keep the minimised state and, while the window manager manages the window shown again
  // (hidden for a moment before it is mapped), report a new minimising that closes it at once.
  if (isMinimized()) {
    QTimer::singleShot(0, this, [this] {
      // The window may have been shown again before this runs, and then it keeps its native
      // window. destroy frees only that, not this object, and the next show creates another.
      if (!isVisible()) destroy();
    });
  }
}

void ContactChatWidget::closeEvent(QCloseEvent* event) {
  VLOG(kLogVerbose) << "ContactChatWidget: close event";
  // Set before the event is accepted, because the hide that follows reaches hideEvent, which would
  // otherwise call close again.
  closing_ = true;
  // Goes behind messages still waiting for acknowledgement, so the contact gets those first.
  queue_.push_back(NewRecord("chat_contact_window_close", QString()));
  // Without a connection the notice just waits in the queue; closing the window does not open a
  // connection for it.
  if (connectionStatus_ == "connected") SendFirstMessageChatContactInVector();
  event->accept();
}

void ContactChatWidget::FocusEditor() {
  // The editor's text field, where the user types.
  if (auto* text = editor_->findChild<QTextEdit*>()) text->setFocus(Qt::OtherFocusReason);
}

// Sent on every show and activation, so the receiver gets it repeatedly, also when there is
// nothing left to clear.
void ContactChatWidget::EmitCloseNotification() {
  Json::Value notice(Json::objectValue);
  notice["type"] = "close_notification";
  notice["notification_type"] = "chat_contact";
  notice["key"] = Utf8(conversationKey_);
  notice["distant_uid"] = Utf8(contactUid_);
  emit OutNotificationBadgeSignal(notice);
}

// ---- Invitations and sharing -------------------------------------------------------------

Json::Value ContactChatWidget::ContactRequest(const char* action) const {
  const PresenceState* own = presence_;
  Json::Value request(Json::objectValue);
  request["action"] = action;
  // The plain fields describe the contact the request is for; those with the sender_ prefix
  // describe the local user.
  request["uid"] = Utf8(contactUid_);
  request["email"] = Utf8(contactEmail_);
  request["username"] = Utf8(contactName_);
  request["sender_uid"] = Utf8(ownUid_);
  request["sender_email"] = Utf8(own->Email());
  request["sender_username"] = Utf8(own->Username());
  return request;
}

void ContactChatWidget::InviteContact() {
  const PresenceState* own = presence_;
  Json::Value invite = ContactRequest("invite_contact");
  // Indexing the absent "share" member creates it as a nested object. The sharing state is read
  // from presence_ at this moment, so callers change what is shared before they invite.
  invite["share"]["grab_mode"] = Utf8(own->GrabMode());
  invite["share"]["title"] = own->SharingTitle();
  invite["share"]["icon_sharing"] = Utf8(own->SharingIcon());
  emit OutInviteContactSignal(invite);
}

// Invites with whatever is being shared now, unlike the share button's actions, which first change
// it.
void ContactChatWidget::AddToSession() { InviteContact(); }

void ContactChatWidget::JoinSessionRequestWithContact() {
  // Asks to enter the contact's session, so it carries no "share" part.
  emit OutInviteContactSignal(ContactRequest("join_session_request"));
}

void ContactChatWidget::StartAudioShareWithContact() {
  emit OutActiveMicroOfLocalUserSignal();
  // Done before the invitation is built so that it can reflect the change. Without a model the
  // sharing stays as it is and the invitation still goes out; the three methods below work the
  // same way.
  if (shareModel_) shareModel_->SwitchToShareNothingIfNeeded();
  InviteContact();
}

void ContactChatWidget::StartScreenShareWithContact(int screen_index) {
  if (shareModel_) shareModel_->ChangeSharedScreen(screen_index, true);
  InviteContact();
}

void ContactChatWidget::StartScreenAreaShareWithContact(int screen_index, const QRect& area) {
  if (shareModel_) shareModel_->ChangeSharedScreenArea(screen_index, area, true);
  InviteContact();
}

void ContactChatWidget::StartWindowShareWithContact(long long window_index) {
  if (shareModel_) shareModel_->ChangeSharedWindow(window_index, true);
  InviteContact();
}
