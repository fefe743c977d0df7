#include "gui/host-session/session-tab-widget.h"

#include <fcntl.h>
#include <unistd.h>

#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/unique-fd.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/contacts/invitation-list-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/main/status-profile-widget.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/session-control-bar.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/utils.h"

namespace {

void NotBuilt(const char* what) {
  VLOG(kLogVerbose) << "SessionTabWidget: " << what << " not built yet";
}

// Writes a new file or replaces a regular one, never through a symbolic link.
bool WriteInvitationFile(const QString& path, const QString& url) {
  const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return false;
  const QByteArray bytes = url.toUtf8();
  return ::write(fd.Get(), bytes.constData(), bytes.size()) == bytes.size();
}

const char* MutedText(bool muted) {
  return muted ? "muted" : "unmuted";
}

}  // namespace

SessionTabWidget::SessionTabWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "SessionTabWidget: create";
  using T = SessionTabWidget;

  userList_ = new UserListWidget(this);
  connect(userList_, &UserListWidget::OutShowScreenSignal, this, &T::OutShowScreenSignal);
  connect(userList_, &UserListWidget::OutPrivilegesSignal, this, &T::OutPrivilegesSignal);
  connect(userList_, &UserListWidget::OutKickSignal, this, &T::OutKickSignal);
  connect(userList_, &UserListWidget::OutGiveInputTokenSignal, this, &T::OutGiveInputTokenSignal);
  connect(userList_, &UserListWidget::OutRemoveTokenSignal, this, &T::OutRemoveTokenSignal);
  connect(userList_, &UserListWidget::OutRefreshNotificationBadgeSignal, this,
          &T::OutRefreshNotificationBadgeSignal);
  connect(userList_, &UserListWidget::OutNetworkQualityRequestSignal, this,
          &T::OutNetworkQualityRequestSignal);

  invitationList_ = new InvitationListWidget(this);
  connect(invitationList_, &InvitationListWidget::OutRemoveInvitationSignal, this,
          &T::OutRemoveInvitationSignal);
  connect(invitationList_, &InvitationListWidget::OutRemoveAllInvitationsSignal, this,
          &T::OutRemoveAllInvitationsSignal);
  connect(invitationList_, &InvitationListWidget::OutShowSessionTabSignal, this,
          &T::OutShowSessionTabSignal);
  connect(invitationList_, &InvitationListWidget::OutContactMessageSignal, this,
          &T::OutContactMessageSignal);

  waitingRow_ = new QWidget(this);
  waitingSpinner_ = new SpinnerWidget(waitingRow_);
  waitingSpinner_->setFixedSize(24, 24);
  waitingLabel_ = new QLabel(tr("Waiting for participants..."), waitingRow_);
  waitingLabel_->setFont(FontManager::RegularFont(15));
  auto* waiting_line = new QHBoxLayout;
  waiting_line->setContentsMargins(0, 0, 0, 0);
  waiting_line->setSpacing(0);
  waiting_line->addStretch();
  waiting_line->addWidget(waitingSpinner_);
  waiting_line->addSpacing(8);
  waiting_line->addWidget(waitingLabel_);
  waiting_line->addStretch();
  auto* waiting_box = new QVBoxLayout(waitingRow_);
  waiting_box->setAlignment(Qt::AlignTop);
  waiting_box->setContentsMargins(20, 0, 20, 0);
  waiting_box->setSpacing(0);
  waiting_box->addSpacing(45);
  waiting_box->addLayout(waiting_line);

  chatDockOpen_ = false;
  chatPanel_ = new SessionChatPanel;
  connect(chatPanel_, &SessionChatPanel::LocalUserChatMessageSignal, this,
          &T::OutLocalUserChatMessageSignal);
  connect(chatPanel_, &SessionChatPanel::LocalUserChatFilesSignal, this,
          &T::OutLocalUserChatFilesSignal);
  connect(chatPanel_, &SessionChatPanel::RequestUploadValidateFileSignal, this,
          &T::OutRequestUploadValidateFileSignal);
  connect(chatPanel_, &SessionChatPanel::CancelUploadFileSignal, this,
          &T::OutCancelUploadFileSignal);
  connect(chatPanel_, &SessionChatPanel::OutOpenEmojiPickerSignal, this,
          &T::OutOpenEmojiPickerSignal);

  connect(this, &T::InCurrentSharingStateSignal, this,
          [this](const Json::Value& state) { cachedSharingState_ = state; });
  connect(this, &T::InHostInteractionChangedSignal, this,
          [this](const Json::Value& mode) { cachedInteractionMode_ = mode; });

  InstallHooks();

  CreateFloatingBar();
  tabBar_ = new SessionBarWidget(false, this);
  ConnectBar(tabBar_);
  hubBar_ = new SessionBarWidget(false);
  hubBar_->SetInSession();
  ConnectBar(hubBar_);

  listContainer_ = new QWidget(this);
  listContainer_->setContentsMargins(0, 0, 0, 0);
  auto* list_box = new QVBoxLayout(listContainer_);
  list_box->setContentsMargins(0, 0, 0, 0);
  list_box->setSpacing(0);
  list_box->setAlignment(Qt::AlignTop);
  list_box->addWidget(userList_);
  list_box->addWidget(invitationList_);
  list_box->addWidget(waitingRow_);

  listPage_ = new QScrollArea(this);
  listPage_->setContentsMargins(0, 0, 0, 0);
  listPage_->setWidgetResizable(true);
  listPage_->setFrameShape(QFrame::NoFrame);
  listPage_->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  listPage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listPage_->setWidget(listContainer_);

  slackPanel_ = new SessionStartedWithSlackWidget(this);
  teamsPanel_ = new SessionStartedWithMSTeamsWidget(this);

  pageStack_ = new QStackedWidget(this);
  pageStack_->addWidget(listPage_);
  pageStack_->addWidget(slackPanel_);
  pageStack_->addWidget(teamsPanel_);
  pageStack_->setCurrentWidget(listPage_);

  barStrip_ = new QStackedWidget(this);
  barStrip_->setFixedHeight(48);
  barStrip_->addWidget(tabBar_);
  barStrip_->setCurrentWidget(tabBar_);
  connect(tabBar_, &SessionBarWidget::HeightChangedSignal, this, &T::SyncBarStripHeight);
  connect(barStrip_, &QStackedWidget::currentChanged, this, &T::SyncBarStripHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1, this));
  layout->addWidget(barStrip_);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1, this));
  layout->addWidget(pageStack_);

  StatusProfileWidget* profile = StatusProfileWidget::Instance();
  connect(profile, &StatusProfileWidget::InvitationListCountChangedSignal, this,
          &T::ListCountChanged);
  connect(profile, &StatusProfileWidget::UsersListCountChangedSignal, this, &T::ListCountChanged);
  connect(profile, &StatusProfileWidget::SlackCallStateChangedSignal, this, &T::ListCountChanged);
  connect(profile, &StatusProfileWidget::MSTeamsCallStateChangedSignal, this,
          &T::ListCountChanged);
  connect(profile, &StatusProfileWidget::OutInCallStatusChangedSignal, this,
          &T::OutInCallStatusChanged);

  ApplyTheme();
}

// The bars that die with the tab must not call back into it, and the viewer side must not reach
// a tab that is gone through the hooks.
SessionTabWidget::~SessionTabWidget() {
  VLOG(kLogVerbose) << "SessionTabWidget: destroy";
  Utils* utils = Utils::Instance();
  utils->HostWindowBarHook = nullptr;
  utils->FloatingBarGeometryHook = nullptr;
  utils->ParticipantEmailHook = nullptr;
  utils->ParticipantNameHook = nullptr;
  for (SessionBarWidget* bar : std::as_const(bars_)) disconnect(bar, &QObject::destroyed, this, nullptr);
  floatingBar_->removeEventFilter(this);
  delete floatingWindow_;
  floatingWindow_ = nullptr;
  floatingBar_ = nullptr;
  delete hubBar_;
  hubBar_ = nullptr;
  delete chatPanel_;
  chatPanel_ = nullptr;
}

void SessionTabWidget::InstallHooks() {
  Utils* utils = Utils::Instance();
  utils->HostWindowBarHook = [this](const QString& token) { return CreateWindowBar(token); };
  utils->FloatingBarGeometryHook = [this] {
    return floatingWindow_ ? floatingWindow_->CurrentGeometry() : QRect();
  };
  utils->ParticipantEmailHook = [this](const QString& token) {
    return JsonMembers(userList_->UserDescription(token)).QStringOf("email");
  };
  utils->ParticipantNameHook = [this](const QString& token) {
    return JsonMembers(userList_->UserDescription(token)).QStringOf("username");
  };
}

void SessionTabWidget::Initialize() {
  VLOG(kLogInfo) << "SessionTabWidget: initialization of session tab";
  Utils* utils = Utils::Instance();
  if (QWidget* viewer_list = utils->ViewerUsersList; viewer_list &&
                                                     pageStack_->indexOf(viewer_list) < 0) {
    pageStack_->addWidget(viewer_list);
    viewer_list->setVisible(true);
  }
  if (QWidget* viewer_bar = utils->ViewerMainBar; viewer_bar && barStrip_->indexOf(viewer_bar) < 0) {
    barStrip_->addWidget(viewer_bar);
    if (auto* control_bar = qobject_cast<SessionControlBar*>(viewer_bar)) {
      connect(control_bar, &SessionControlBar::HeightChangedSignal, this,
              &SessionTabWidget::SyncBarStripHeight, Qt::UniqueConnection);
    }
  }
  emit OutGetCurrentSharingStateSignal();
  UpdateWaitingRow();
}

void SessionTabWidget::SyncBarStripHeight() {
  if (QWidget* current = barStrip_->currentWidget()) {
    barStrip_->setFixedHeight(current->minimumHeight());
  }
}

void SessionTabWidget::UpdateWaitingRow() {
  const bool empty = StatusProfileWidget::Instance()->UsersCount() == 0;
  waitingRow_->setVisible(empty);
  if (empty) {
    waitingSpinner_->Start();
  } else {
    waitingSpinner_->Stop();
  }
}

bool SessionTabWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == floatingBar_ && floatingBar_ &&
      (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    RefreshToolbarEntries();
  }
  return false;
}

void SessionTabWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  listContainer_->setStyleSheet(
      colors->ResolveTokens(QStringLiteral(".QWidget { background-color:@surface; }")));
  listPage_->setStyleSheet(
      colors->ResolveTokens(QStringLiteral(".QScrollArea { background-color:@surface; }")));
  pageStack_->setStyleSheet(
      colors->ResolveTokens(QStringLiteral(".QStackedWidget { background-color:@surface; }")));
  waitingLabel_->setStyleSheet(
      colors->ResolveTokens(QStringLiteral(".QLabel { color:@textPrimary; }")));
}

void SessionTabWidget::AddRemoteUser(const Json::Value& user_description) {
  const JsonMembers members(user_description);
  const std::string token = members.String("session_token", "");
  if (token.empty()) return;
  // The local user ("0") is in the session but not among the participants.
  if (token != "0") {
    remoteUsers_.insert(token);
    userDescriptions_[token] = user_description;
  }
  StatusProfileWidget::Instance()->SetUsersCount(RemoteUsersCount());
  UpdateWaitingRow();
  if (token == "0") return;
  UpdateBarParticipants();
  const QString session_token = QString::fromStdString(token);
  emit OutParticipantSignal(session_token, members.QStringOf("username"),
                            members.QStringOf("email"));
  const QString audio_state = members.QStringOf("audio_input_state");
  if (!audio_state.isEmpty()) emit OutAudioInputStateSignal(session_token, audio_state);
}

void SessionTabWidget::RemoveRemoteUser(const Json::Value& user_description) {
  const std::string token = JsonMembers(user_description).String("session_token", "");
  if (token.empty()) return;
  remoteUsers_.erase(token);
  userDescriptions_.removeMember(token);
  StatusProfileWidget::Instance()->SetUsersCount(RemoteUsersCount());
  UpdateWaitingRow();
  UpdateBarParticipants();
  emit OutRemoveParticipantSignal(QString::fromStdString(token));
}

void SessionTabWidget::ChangeUserName(const QString&, const QString&) {
  NotBuilt("ChangeUserName");
}

void SessionTabWidget::AudioInputState(const QString& session_token, const QString& state) {
  emit OutAudioInputStateSignal(session_token == "0" ? QStringLiteral("local") : session_token,
                                state);
}

void SessionTabWidget::ChangeInputTokenOwner(const QString&, bool) {
  NotBuilt("ChangeInputTokenOwner");
}

void SessionTabWidget::SetOldInputToken(const QString&) {
  NotBuilt("SetOldInputToken");
}

void SessionTabWidget::ChangePrivileges(const QString&, const QString&) {
  NotBuilt("ChangePrivileges");
}

void SessionTabWidget::UpdateNetworkStatus(const QString&, const Json::Value&) {
  NotBuilt("UpdateNetworkStatus");
}

void SessionTabWidget::EnablePeerIceStatistics(const QString&, bool) {
  NotBuilt("EnablePeerIceStatistics");
}

void SessionTabWidget::SetPresenters(const QMap<QString, bool>&, const QMap<QString, QString>&) {
  NotBuilt("SetPresenters");
}

bool SessionTabWidget::CanOpenUserMenu(const QString&) const {
  return false;  // no participant rows yet
}

void SessionTabWidget::OpenUserMenu(const QString&, const QPoint&) {
  NotBuilt("OpenUserMenu");
}

bool SessionTabWidget::HasPendingNotification(const Json::Value&) const {
  return tabBar_->HasChatNotification();
}

bool SessionTabWidget::SendInvitationUrl(const QString& file_path) {
  if (invitationUrls_.isEmpty()) return true;  // the caller makes a link
  const QString url = invitationUrls_.first().second;
  if (file_path.isEmpty()) {
    QGuiApplication::clipboard()->setText(url);
    NotificationManager::Instance()->ShowMessage(
        tr("An invite link has been copied to your clipboard."));
  } else if (!WriteInvitationFile(file_path, url)) {
    VLOG(kLogError) << "SessionTabWidget: the invite link could not be written to the file";
  }
  return false;
}

void SessionTabWidget::SetSessionDuration(const Json::Value&) {
  NotBuilt("SetSessionDuration");
}

void SessionTabWidget::ActivateMicrophone() {
  if (!audioInputMuted_) return;
  audioInputMuted_ = false;
  emit OutSetAudioInputMutedSignal(false, true);
}

void SessionTabWidget::InStatusSessionBar(const Json::Value&) {
  NotBuilt("InStatusSessionBar");
}

void SessionTabWidget::InSessionTerminated() {
  floatingBar_->InSessionTerminated();
  emit ShowVideoWindowSignal(false);
  emit OutClearParticipantsSignal();
}

void SessionTabWidget::InSessionStarted() {
  floatingBar_->InSessionStarted();
  StatusProfileWidget* profile = StatusProfileWidget::Instance();
  emit OutParticipantSignal(QStringLiteral("local"), profile->Username(), profile->Email());
  emit OutAudioInputStateSignal(QStringLiteral("local"), MutedText(audioInputMuted_));
}

void SessionTabWidget::InInputMode(const QString&) {
  NotBuilt("InInputMode");
}

// The invitation list is not there yet; only the session's link invitations are kept, the
// newest first as the list orders them.
void SessionTabWidget::InMessageInvitation(const Json::Value& message_invitation) {
  const JsonMembers invitation(message_invitation);
  const QString type = invitation.QStringOf("type");
  const QString token = invitation.QStringOf("token");
  if (type == "remove") {
    invitationUrls_.removeIf([&](const auto& row) { return row.first == token; });
  } else if (type == "invitation_url" && !token.isEmpty()) {
    invitationUrls_.removeIf([&](const auto& row) { return row.first == token; });
    invitationUrls_.prepend({token, invitation.QStringOf("url")});
  }
}

void SessionTabWidget::InSlackCallStateChanged(bool) {
  NotBuilt("InSlackCallStateChanged");
}

void SessionTabWidget::InMSTeamsCallStateChanged(bool) {
  NotBuilt("InMSTeamsCallStateChanged");
}

void SessionTabWidget::InAudioInputMuted(const bool& muted) {
  audioInputMuted_ = muted;
  floatingBar_->SetMicMuted(muted);
  emit OutAudioInputStateSignal(QStringLiteral("local"), MutedText(muted));
}

void SessionTabWidget::InWebcamMuted(const bool& muted) {
  webcamMuted_ = muted;
  floatingBar_->SetWebcamMuted(muted);
}

void SessionTabWidget::InRecordingState(const QString&) {
  NotBuilt("InRecordingState");
}

// The counts and call states decide the waiting row and the page shown.
void SessionTabWidget::ListCountChanged() {
  StatusProfileWidget* profile = StatusProfileWidget::Instance();
  const int users = profile->UsersCount();
  if (users == 1) participantPresent_ = true;
  if (users == 0) participantPresent_ = false;
  UpdateWaitingRow();
  ApplyPageRule();
}

void SessionTabWidget::ShowOrHideUserList() {
  emit OutShowApplicationSignal("session");
}

void SessionTabWidget::OutSessionRecord() {
  NotBuilt("OutSessionRecord");
}
