#include "gui/contact-list/contact-list-item-widget.h"

#include <thread>

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-model.h"
#include "gui/contact-list/contact-entry.h"
#include "gui/contact-list/share-completion.h"
#include "gui/main/onboarding.h"
#include "gui/session/split-share-button.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/contact-status-widget.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr char kShowOnHover[] = "show_on_hover";
constexpr int kRowHeight = 55;
const QString kCallCallout = QStringLiteral("contact_call");
const QString kChatCallout = QStringLiteral("contact_chat");

bool ShowOnHover(const QWidget* widget) { return widget->property(kShowOnHover).toBool(); }

QLabel* MakePill(const QString& text, QWidget* parent) {
  auto* pill = new QLabel(text, parent);
  pill->setAlignment(Qt::AlignCenter);
  pill->setFont(FontManager::RegularFont(12));
  pill->setFixedHeight(16);
  pill->hide();
  return pill;
}

}  // namespace

ContactListItemWidget::ContactListItemWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ContactListItemWidget: create";
  setFixedHeight(kRowHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setContentsMargins(0, 0, 0, 0);
  setContextMenuPolicy(Qt::CustomContextMenu);

  auto* outer = new QVBoxLayout(this);
  outer->setAlignment(Qt::AlignTop);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* wrapper = new QWidget(this);
  wrapper->setObjectName("contact_item_wrapper");
  wrapper->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(wrapper);
  auto* wrapperLayout = new QVBoxLayout(wrapper);
  wrapperLayout->setContentsMargins(0, 0, 0, 0);
  wrapperLayout->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setAlignment(Qt::AlignVCenter);
  row->setContentsMargins(20, 10, 20, 10);
  row->setSpacing(5);
  wrapperLayout->addLayout(row);

  BuildIdentity(wrapper, row);
  BuildPills(wrapper, row);
  BuildActions(wrapper, row);

  fade_ = new QPropertyAnimation(invitationSentOpacity_, "opacity", this);
  fade_->setDuration(1000);
  fade_->setStartValue(1.0);
  fade_->setEndValue(0.0);

  for (QWidget* watched : {static_cast<QWidget*>(this), static_cast<QWidget*>(avatar_),
                           static_cast<QWidget*>(nameLabel_), static_cast<QWidget*>(groupTag_),
                           static_cast<QWidget*>(inCallBadge_), static_cast<QWidget*>(subLine_)}) {
    watched->installEventFilter(this);
  }

  ConnectActions();
  BuildContextMenu();
  ApplyTheme();
}

// The avatar, then the name line (group tag, name, in-call badge) over the status line.
void ContactListItemWidget::BuildIdentity(QWidget* wrapper, QHBoxLayout* row) {
  avatar_ = new AvatarWidget(QSize(36, 36), true, wrapper);
  avatar_->SetName("VELNOR", Qt::transparent, false);
  row->addWidget(avatar_);

  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(6);
  groupTag_ = new QLabel(wrapper);
  groupTag_->setAlignment(Qt::AlignCenter);
  groupTag_->setFont(FontManager::RegularFont(11));
  groupTag_->setFixedHeight(16);
  groupTag_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  groupTag_->setTextFormat(Qt::PlainText);
  groupTag_->hide();
  nameLabel_ = new ElidedLabel(wrapper);
  nameLabel_->setFont(FontManager::RegularFont(14));
  nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  nameLabel_->setMinimumWidth(0);
  inCallBadge_ = new QLabel(wrapper);
  inCallBadge_->setFixedSize(18, 18);
  inCallBadge_->setAlignment(Qt::AlignCenter);
  inCallBadge_->setToolTip(tr("user is in a call"));
  inCallBadge_->setPixmap(TintableIcon(":/share/headphone", QSize(10, 10))
                              .ToIcon(Qt::white)
                              .pixmap(QSize(10, 10), devicePixelRatioF()));
  inCallBadge_->hide();
  nameLine->addWidget(groupTag_);
  nameLine->addWidget(nameLabel_);
  nameLine->addWidget(inCallBadge_);
  nameLine->addStretch();
  subLine_ = new ContactStatusWidget(wrapper);
  column->addLayout(nameLine);
  column->addWidget(subLine_);
  row->addLayout(column, 1);
}

void ContactListItemWidget::BuildPills(QWidget* wrapper, QHBoxLayout* row) {
  invitationSentPill_ = MakePill(tr("Invite sent"), wrapper);
  invitationSentOpacity_ = new QGraphicsOpacityEffect(invitationSentPill_);
  invitationSentOpacity_->setOpacity(1.0);
  invitationSentPill_->setGraphicsEffect(invitationSentOpacity_);
  requestSentPill_ = MakePill(tr("Request sent"), wrapper);
  missedCallsPill_ = MakePill(tr("0 missed calls"), wrapper);
  row->addWidget(invitationSentPill_);
  row->addWidget(requestSentPill_);
  row->addWidget(missedCallsPill_);
}

// The call button, join and invite, the private chat, and the request's three answers; hidden
// until the contact's state asks for them.
void ContactListItemWidget::BuildActions(QWidget* wrapper, QHBoxLayout* row) {
  callButton_ = new SplitShareButton(true, wrapper);
  callButton_->SetPrimaryToolTip(tr("Invite user to talk with you"));
  callButton_->SetCaretToolTip(tr("Invite user on your screen"));
  callButton_->setProperty(kShowOnHover, false);
  callButton_->hide();
  row->addWidget(callButton_);

  auto accent = [wrapper, row](const QString& text, const QString& tip) {
    auto* button = new PushButton(text, PushButton::Accent, wrapper);
    button->setFont(FontManager::RegularFont(13));
    button->setFixedHeight(24);
    button->setMinimumWidth(button->sizeHint().width() + 20);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty(kShowOnHover, false);
    button->hide();
    row->addWidget(button);
    return button;
  };
  joinButton_ = accent(tr("Join"), tr("Ask user to join their session"));
  inviteButton_ = accent(tr("Invite"), tr("Invite user in your current session"));

  chatButton_ = new PushButton(PushButton::Neutral, wrapper);
  chatButton_->setFixedSize(34, 24);
  chatButton_->setIconSize(QSize(20, 20));
  chatButton_->setCursor(Qt::PointingHandCursor);
  chatButton_->setToolTip(tr("Private chat"));
  chatButton_->setProperty(kShowOnHover, false);
  chatButton_->hide();
  unreadBadge_ = new NotificationBadgeWidget(chatButton_);
  unreadBadge_->move(22, 5);
  row->addWidget(chatButton_);

  auto request = [wrapper, row](const QString& text, PushButton::ButtonType type) {
    auto* button = new PushButton(text, type, wrapper);
    button->setFont(FontManager::RegularFont(14));
    button->setFixedHeight(32);
    button->setMinimumWidth(button->sizeHint().width() + 12);
    button->setCursor(Qt::PointingHandCursor);
    button->hide();
    row->addWidget(button);
    return button;
  };
  cancelButton_ = request(tr("Cancel"), PushButton::Neutral);
  refuseButton_ = request(tr("Refuse"), PushButton::Neutral);
  acceptButton_ = request(tr("Accept"), PushButton::Accent);
}

void ContactListItemWidget::ConnectActions() {
  connect(chatButton_, &PushButton::clicked, this, &ContactListItemWidget::ChatContact);
  connect(chatButton_, &PushButton::clicked, this, [] { Onboarding::Complete(kChatCallout); });
  connect(callButton_, &SplitShareButton::PrimaryClickedSignal, this,
          &ContactListItemWidget::StartAudioShareWithContact);
  connect(callButton_, &SplitShareButton::PrimaryClickedSignal, this,
          &ContactListItemWidget::CallButtonUsed);
  connect(callButton_, &SplitShareButton::RequestSharingInformationSignal, this,
          &ContactListItemWidget::CallButtonUsed);
  connect(callButton_, &SplitShareButton::RequestSharingInformationSignal, this,
          &ContactListItemWidget::OutGetAllSharingInformationSignal);
  connect(callButton_, &SplitShareButton::ChangeSharedScreenIndexSignal, this,
          &ContactListItemWidget::StartScreenShareWithContact);
  connect(callButton_, &SplitShareButton::ChangeSharedScreenAreaSignal, this,
          &ContactListItemWidget::StartScreenAreaShareWithContact);
  connect(callButton_, &SplitShareButton::ChangeSharedWindowIndexSignal, this,
          &ContactListItemWidget::StartWindowShareWithContact);
  connect(this, &ContactListItemWidget::InAllSharingInformationSignal, callButton_,
          &SplitShareButton::SetSharingInformation);
  connect(callButton_, &SplitShareButton::SaveScreenAreaRectsSignal, this,
          &ContactListItemWidget::OutSaveScreenAreaRectsSignal);
  connect(callButton_, &SplitShareButton::MenuClosedSignal, this,
          &ContactListItemWidget::SharedMenuCloseSignal);
  connect(callButton_, &SplitShareButton::SelectorWidgetVisibilityChangedSignal, this,
          &ContactListItemWidget::SelectorWidgetVisibilityChangedSignal);
  connect(joinButton_, &PushButton::clicked, this,
          &ContactListItemWidget::JoinSessionRequestWithContact);
  connect(inviteButton_, &PushButton::clicked, this, &ContactListItemWidget::AddToSession);
  connect(cancelButton_, &PushButton::clicked, this, &ContactListItemWidget::CancelContact);
  connect(acceptButton_, &PushButton::clicked, this, &ContactListItemWidget::ApprovalContact);
  connect(refuseButton_, &PushButton::clicked, this, &ContactListItemWidget::DeclineContact);
  connect(fade_, &QPropertyAnimation::finished, this,
          &ContactListItemWidget::HideInvitationSentLabel);
  connect(this, &ContactListItemWidget::InviteContactSignal, this,
          &ContactListItemWidget::InviteContact);
}

ContactListItemWidget::~ContactListItemWidget() {
  VLOG(kLogVerbose) << "ContactListItemWidget: destroy";
}

QString ContactListItemWidget::PresenceText(const QString& user_status) {
  if (user_status == QLatin1String("Available")) return tr("Online");
  if (user_status == QLatin1String("Busy")) return tr("Do not disturb");
  if (user_status == QLatin1String("Away")) return tr("Away from keyboard");
  if (user_status == QLatin1String("InCall")) return tr("In a call");
  return tr("Offline");
}

void ContactListItemWidget::SetContact(const ContactEntry& entry) {
  const bool newPicture = entry.email != email_ || entry.username != username_;
  const bool request =
      entry.relation == RelationStatus::Approval || entry.relation == RelationStatus::Pending;
  if (entry.email != email_) {
    email_ = entry.email;
    // A request's line is its status, set below: not the address first (the envelope would
    // be hidden and shown again, the line laid out twice).
    if (!request) subLine_->SetStatus(email_);
  }
  status_ = entry.status;
  group_ = entry.group;
  username_ = entry.username;
  uid_ = entry.uid;
  online_ = entry.IsOnline();
  userStatus_ = entry.PresenceName();
  if (newPicture) avatar_->SetUser(email_, username_, Qt::transparent, false);

  const bool added = status_ == QLatin1String("Added");
  if (!group_.isEmpty() && added) {
    groupTag_->setText(QFontMetrics(groupTag_->font()).elidedText(group_, Qt::ElideRight, 100));
    groupTag_->setToolTip(group_);
    UpdateGroupTagStyle();
    groupTag_->show();
  } else {
    groupTag_->hide();
  }
  inCallBadge_->setVisible(userStatus_ == QLatin1String("InCall"));
  joinRequestSent_ = entry.joinRequestSent;
  invitationSent_ = entry.invitationSent;
  inSession_ = entry.inSession;

  chatButton_->setProperty(kShowOnHover, true);
  if (entry.hasUnreadChat) {
    chatButton_->show();
    unreadBadge_->StartBlinking();
  } else {
    chatButton_->hide();
    unreadBadge_->StopBlinking();
  }
  unreadBadge_->SetCount(entry.unreadChatCount);
  if (entry.unreadChatCount == 0) {
    unreadBadge_->move(22, 5);
  } else {
    unreadBadge_->move(chatButton_->width() - unreadBadge_->width(), 0);
  }

  if (invitationSent_) {
    fade_->stop();
    invitationSentOpacity_->setOpacity(1.0);
    invitationSentPill_->show();
  } else {
    invitationSentPill_->hide();
  }
  const int missed = entry.missedCalls;
  if (missed == 0) {
    missedCallsPill_->hide();
  } else {
    missedCallsPill_->setText(missed == 1 ? tr("1 missed call") : tr("%1 missed calls").arg(missed));
    missedCallsPill_->show();
  }
  if (!joinRequestSent_) {
    requestSentPill_->hide();
    UpdateSessionButtons();
  }

  if (request) {
    const bool approval = entry.relation == RelationStatus::Approval;
    SetName(email_);
    avatar_->setToolTip(email_);
    subLine_->SetStatus(status_);
    avatar_->SetStatus(kUserStatusNone);
    acceptButton_->setVisible(approval);
    refuseButton_->setVisible(approval);
    cancelButton_->setVisible(!approval);
    SetHoverButtons(false, false, false);
    chatButton_->setProperty(kShowOnHover, false);
  } else if (added) {
    SetName(username_);
    avatar_->setToolTip(PresenceText(online_ ? userStatus_ : QString()));
    subLine_->SetStatus(email_);
    avatar_->SetStatus(online_ ? entry.presence : kUserStatusNone);
    acceptButton_->hide();
    refuseButton_->hide();
    cancelButton_->hide();
    if (online_) {
      chatButton_->setProperty(kShowOnHover, true);
      SetHoverButtons(true, false, false);
    } else {
      chatButton_->setProperty(kShowOnHover, entry.hasChatHistory);
      SetHoverButtons(false, false, false);
      if (invitationSentPill_->isVisible()) fade_->start();
      invitationSent_ = false;
    }
  } else {
    SetName(username_);
  }
  if (hovered_) ApplyHoverVisibility();
  emit RefreshChatDialogSignal(uid_, online_ && added ? userStatus_ : QStringLiteral("Offline"),
                               username_);
  UpdateSessionButtons();
}

void ContactListItemWidget::SetName(const QString& name) {
  if (name == nameLabel_->text() && nameLabel_->maximumWidth() != QWIDGETSIZE_MAX) return;
  nameLabel_->SetText(name);
  // The label takes no more than its text, so the in-call badge stands right after the name.
  nameLabel_->setMaximumWidth(QFontMetrics(nameLabel_->font()).horizontalAdvance(name) + 2);
}

void ContactListItemWidget::SetHoverButtons(bool call, bool invite, bool join) {
  callButton_->setProperty(kShowOnHover, call);
  inviteButton_->setProperty(kShowOnHover, invite);
  joinButton_->setProperty(kShowOnHover, join);
}

void ContactListItemWidget::UpdateSessionButtons() {
  if (status_ != QLatin1String("Added")) return;
  bool call = false, invite = false, join = false;
  if (!online_) {
    if (invitationSentPill_->isVisible() && fade_->state() != QAbstractAnimation::Running) {
      fade_->start();
    }
    invitationSent_ = false;
  } else {
    const std::string state =
        PresenceState::Instance()->InCallStatus()["in_call_state"].asString();
    const bool inCall = userStatus_ == QLatin1String("InCall");
    if (state == "in_call_state_none") {
      if (!inCall) {
        call = true;
        requestSentPill_->hide();
      } else {
        join = !joinRequestSent_;
      }
    } else if (state == "in_call_state_host") {
      invite = !inSession_ && !inCall && !invitationSent_;
      requestSentPill_->hide();
    } else if (state == "in_call_state_native_client") {
      requestSentPill_->hide();
    } else {
      return;
    }
  }
  SetHoverButtons(call, invite, join);
  Json::Value buttons(Json::objectValue);
  buttons["start_session_visible"] = call;
  buttons["add_to_session_visible"] = invite;
  buttons["join_session_request_visible"] = join;
  emit RefreshChatDialogInviteButtonStateSignal(buttons, uid_);
  if (hovered_) ApplyHoverVisibility();
}

void ContactListItemWidget::ApplyHoverVisibility() {
  for (QWidget* button : {static_cast<QWidget*>(callButton_), static_cast<QWidget*>(inviteButton_),
                          static_cast<QWidget*>(joinButton_)}) {
    button->setVisible(ShowOnHover(button));
  }
  chatButton_->setVisible(unreadBadge_->IsActive() || ShowOnHover(chatButton_));
}

bool ContactListItemWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menu_) return false;
  if (watched != this && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    OpenContextMenu();
    return true;
  }
  if (watched == this && event->type() == QEvent::Enter) {
    hovered_ = true;
    ApplyHoverVisibility();
    emit OutClearMissedCallsSignal(email_);
    QTimer::singleShot(600, this, &ContactListItemWidget::ShowOnboardingCallouts);
  } else if (watched == this && event->type() == QEvent::Leave) {
    if (!callButton_->IsMenuVisible() && !IsShowingCallout()) {
      hovered_ = false;
      callButton_->hide();
      inviteButton_->hide();
      joinButton_->hide();
      chatButton_->setVisible(unreadBadge_->IsActive());
    }
  }
  return ThemedWidget::eventFilter(watched, event);
}

void ContactListItemWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) OpenContextMenu();
  ThemedWidget::mouseReleaseEvent(event);
}

bool ContactListItemWidget::Callable() const {
  return online_ && status_ == QLatin1String("Added") && userStatus_ != QLatin1String("InCall");
}

void ContactListItemWidget::StartAudioShareWithContact() {
  if (!Callable()) {
    VLOG(kLogError) << "Start audio share with contact: failed.";
    return;
  }
  emit OutActiveMicroOfLocalUserSignal();
  if (manager_) manager_->SwitchToShareNothingIfNeeded();
  InviteContact();
}

void ContactListItemWidget::StartShareWorker(std::function<void(SharedResourceManager*)> change,
                                             const char* failure) {
  if (!Callable()) {
    VLOG(kLogError) << failure;
    return;
  }
  // The switch waits for the sharing worker; the main thread must not. The e-mail, not the
  // row, names who is invited: the row may show another contact when the switch ends.
  std::thread([manager = manager_, change = std::move(change), completion = shareCompletion_,
               email = email_] {
    if (manager) change(manager);
    if (completion) completion->Complete(email);
  }).detach();
}

void ContactListItemWidget::StartScreenShareWithContact(int screen_index) {
  StartShareWorker(
      [screen_index](SharedResourceManager* manager) {
        manager->ChangeSharedScreen(screen_index, true);
      },
      "Start screen share with contact: failed.");
}

void ContactListItemWidget::StartScreenAreaShareWithContact(int screen_index, QRect area) {
  StartShareWorker(
      [screen_index, area](SharedResourceManager* manager) {
        manager->ChangeSharedScreenArea(screen_index, area, true);
      },
      "Start screen area share with contact: failed.");
}

void ContactListItemWidget::StartWindowShareWithContact(qlonglong window_handle) {
  StartShareWorker(
      [window_handle](SharedResourceManager* manager) {
        manager->ChangeSharedWindow(window_handle, true);
      },
      "Start screen share with contact: failed.");
}

void ContactListItemWidget::AddToSession() { InviteContact(); }

void ContactListItemWidget::InviteContact() {
  if (!Callable()) {
    VLOG(kLogWarning) << "ContactListItemWidget: can not invite the contact";
    return;
  }
  invitationSent_ = true;
  fade_->stop();
  invitationSentOpacity_->setOpacity(1.0);
  invitationSentPill_->show();
  UpdateSessionButtons();
  // The list builds the invitation again from the contact's entry; these keys find it.
  Json::Value data(Json::objectValue);
  data["action"] = "invite_contact";
  data["email"] = email_.toStdString();
  data["uid"] = uid_.toStdString();
  data["username"] = username_.toStdString();
  emit OutInviteContactSignal(data);
}

void ContactListItemWidget::JoinSessionRequestWithContact() {
  if (!online_ || status_ != QLatin1String("Added") || userStatus_ != QLatin1String("InCall")) {
    VLOG(kLogError) << "Join session request with contact: failed.";
    return;
  }
  requestSentPill_->show();
  joinRequestSent_ = true;
  UpdateSessionButtons();
  Json::Value data(Json::objectValue);
  data["action"] = "join_session_request";
  data["email"] = email_.toStdString();
  data["uid"] = uid_.toStdString();
  data["username"] = username_.toStdString();
  emit OutInviteContactSignal(data);
}

void ContactListItemWidget::ApprovalContact() { emit OutApprovalContactSignal(email_); }

void ContactListItemWidget::SendRequestStatistic(const char* type, const char* failure) {
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"]["type"] = type;
  message["data"]["data"]["contact_email"] = email_.toStdString();
  if (SendPipeRequest(kServicePipe, message, nullptr, {.retry = false}) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << failure;
  }
}

void ContactListItemWidget::DeclineContact() {
  SendRequestStatistic("contact_request_decline",
                       "ContactListItemWidget: contact request decline statistic failed");
  emit OutRemoveContactSignal(email_);
}

void ContactListItemWidget::CancelContact() {
  SendRequestStatistic("contact_request_cancel",
                       "ContactListItemWidget: contact request cancel statistic failed");
  emit OutRemoveContactSignal(email_);
}

void ContactListItemWidget::ChatContact() {
  unreadBadge_->StopBlinking();
  Json::Value data(Json::objectValue);
  data["uid_1"] = uid_.toStdString();
  data["email"] = email_.toStdString();
  data["username"] = username_.toStdString();
  data["user_status"] = (online_ ? userStatus_ : QString()).toStdString();
  emit OutChatContactSignal(data);
}

void ContactListItemWidget::HideInvitationSentLabel() { invitationSentPill_->hide(); }

void ContactListItemWidget::CallButtonUsed() { Onboarding::Complete(kCallCallout); }

bool ContactListItemWidget::IsShowingCallout() const {
  return Onboarding::IsCalloutAnchoredTo(kCallCallout, callButton_) ||
         Onboarding::IsCalloutAnchoredTo(kChatCallout, chatButton_);
}

void ContactListItemWidget::ShowOnboardingCallouts() {
  if (!hovered_ || !online_) return;
  QPointer<ContactListItemWidget> self(this);
  auto next = [self] {
    if (!self) return;
    if (self->isVisible() && self->rect().contains(self->mapFromGlobal(QCursor::pos()))) {
      self->ShowOnboardingCallouts();
      return;
    }
    // The callout kept the hover buttons; the pointer left meanwhile.
    QEvent leave(QEvent::Leave);
    self->eventFilter(self, &leave);
  };
  if (callButton_->isVisible() && !Onboarding::IsSeen(kCallCallout)) {
    Onboarding::ShowCallout(kCallCallout, tr("Call in one click"),
                            tr("Start with a voice call. The arrow next to it lets you share your "
                               "screen or an app right away."),
                            callButton_, next);
  } else if (chatButton_->isVisible()) {
    Onboarding::ShowCallout(kChatCallout, tr("Private chat"),
                            tr("Send a message, even when they are not in a session with you."),
                            chatButton_, next);
  }
}

void ContactListItemWidget::Release() {
  blockSignals(true);
  hovered_ = false;
  shareCompletion_.reset();
  Onboarding::HideCallout(kCallCallout, callButton_);
  Onboarding::HideCallout(kChatCallout, chatButton_);
  removeUser_->disconnect();
  menu_->removeEventFilter(this);
  if (menu_->isVisible()) menu_->close();
  if (removeBox_->isVisible()) removeBox_->reject();
  deleteLater();
}

void ContactListItemWidget::UpdateGroupTagStyle() {
  ColorManager* colors = ColorManager::Instance();
  const QString background = colors->Color(online_ ? Accent : NeutralBorder);
  const QString text = online_ ? QStringLiteral("#ffffff") : colors->Color(TextSecondary);
  const QString sheet = QStringLiteral(".QLabel { background-color:%1; border-radius:8px; "
                                       "color:%2; padding-left:7px; padding-right:7px; }")
                            .arg(background, text);
  // A refill mostly keeps the look: setting it again would re-polish the tag each time.
  if (sheet != groupTag_->styleSheet()) groupTag_->setStyleSheet(sheet);
}

void ContactListItemWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  findChild<QWidget*>("contact_item_wrapper")
      ->setStyleSheet(
          colors->ResolveTokens("#contact_item_wrapper { background-color:@surface; }"));
  avatar_->SetStatusRingColor(QColor(colors->Color(Surface)));
  nameLabel_->SetColor(QColor(colors->Color(TextPrimary)));
  inCallBadge_->setStyleSheet(
      colors->ResolveTokens(".QLabel { background-color:@accent; border-radius:9px; }"));
  const QString pill = colors->ResolveTokens(
      ".QLabel { background-color:@accent; border-radius:8px; color:#ffffff; padding-left:10px; "
      "padding-right:10px; }");
  for (QLabel* label : {invitationSentPill_, requestSentPill_, missedCallsPill_}) {
    label->setStyleSheet(pill);
  }
  chatButton_->setIcon(TintableIcon(":/chat/chat_bubble", QSize(20, 20)).ToThemedIcon(Icon));
  UpdateGroupTagStyle();
}
