#include "gui/host-session/session-tab-widget.h"

#include <fcntl.h>
#include <unistd.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/unique-fd.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/main/status-profile-widget.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/notification-manager.h"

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

SessionTabWidget::SessionTabWidget(QWidget* parent)
    : ThemedWidget(parent), waitingLabel_(new QLabel(tr("Waiting for participants..."), this)) {
  VLOG(kLogVerbose) << "SessionTabWidget: create";
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setAlignment(Qt::AlignTop);
  waitingLabel_->setFont(FontManager::RegularFont(15));
  waitingLabel_->setAlignment(Qt::AlignCenter);
  layout->addWidget(waitingLabel_);
  CreateFloatingBar();
}

SessionTabWidget::~SessionTabWidget() {
  VLOG(kLogVerbose) << "SessionTabWidget: destroy";
  delete floatingWindow_;
}

void SessionTabWidget::Initialize() {
  emit OutGetCurrentSharingStateSignal();
}

void SessionTabWidget::UpdateWaitingRow() {
  waitingLabel_->setVisible(remoteUsers_.empty());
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
  return unreadChat_ > 0;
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

void SessionTabWidget::AddChatMessage(const Json::Value& user_description, const Json::Value&) {
  // The local user's own messages ("0") wait for no one.
  if (JsonMembers(user_description).String("session_token", "") == "0") return;
  ++unreadChat_;
  emit OutRefreshNotificationBadgeSignal();
}

void SessionTabWidget::AddDownloadableFile(const Json::Value&, const QString&, const QString&,
                                           const QString&, const QString&, const QString&,
                                           qulonglong) {
  NotBuilt("AddDownloadableFile");
}

void SessionTabWidget::AddValidateUploadFile(const Json::Value&, const QString&, const QString&,
                                             const QString&, const QString&, const QString&,
                                             qulonglong) {
  NotBuilt("AddValidateUploadFile");
}

void SessionTabWidget::AddReadFileError(const Json::Value&, const QString&, const QString&) {
  NotBuilt("AddReadFileError");
}

void SessionTabWidget::AddWriteFileError(const Json::Value&, const QString&, const QString&) {
  NotBuilt("AddWriteFileError");
}

void SessionTabWidget::AddWriteProcessValidate(const Json::Value&, const QString&, qulonglong) {
  NotBuilt("AddWriteProcessValidate");
}

void SessionTabWidget::AddReadFileCancel(const QString&) {
  NotBuilt("AddReadFileCancel");
}

void SessionTabWidget::AddWriteFileCancel(const QString&) {
  NotBuilt("AddWriteFileCancel");
}

void SessionTabWidget::ClearChatPanel() {
  NotBuilt("ClearChatPanel");
}

void SessionTabWidget::ClearChatMessages() {
  if (unreadChat_ == 0) return;
  unreadChat_ = 0;
  emit OutRefreshNotificationBadgeSignal();
}

void SessionTabWidget::ReceivedFilesPath(const QString&) {}

void SessionTabWidget::ShowContactsBadgeHook() {}

void SessionTabWidget::HideContactsBadgeHook() {}

void SessionTabWidget::FloatingWindowHideHook() {}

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

void SessionTabWidget::OnVideoWindowShown() {
  hubShown_ = true;
  floatingBar_->SetSessionHubShown(true);
}

void SessionTabWidget::OnVideoWindowClosed() {
  hubShown_ = false;
  floatingBar_->SetSessionHubShown(false);
}

void SessionTabWidget::OnChatDockToggled(bool open) {
  chatDockOpen_ = open;
  floatingBar_->SetChatOpen(open);
}
