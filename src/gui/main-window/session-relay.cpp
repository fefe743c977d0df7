// The session's events as the main window passes them on: each is logged and handed to the tab
// that shows it.
#include "gui/main-window/session-relay.h"

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/media/hold-music-controller.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/log-bit.h"

namespace {

// The name a participant is logged with: peers may leave it out.
std::string UserNameOf(const Json::Value& user_description) {
  // The fallback keeps the log line complete; the description itself is passed on unchanged.
  return JsonMembers(user_description).String("username", "none");
}

}  // namespace

// The tab gets the same call whatever the unnamed last argument says. The tab pointer is used
// without a check here and in every method below, so it must be set before the first event
// arrives. The message text stays out of the log.
void SessionRelay::AddChatMessage(const Json::Value& user_description, const Json::Value& message,
                                  bool /*init*/) {
  VLOG(kLogVerbose) << "Application: adding a message in chat";
  relayedSessionTab_->AddChatMessage(user_description, message);
}

// Passes the file's details on and reads none of them; the log line names neither the file nor its
// path. The last argument is dropped, as for chat messages.
void SessionRelay::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                       const QString& file_path, const QString& file_name,
                                       const QString& file_extension, const QString& file_type_mime,
                                       qulonglong file_size, bool /*init*/) {
  VLOG(kLogVerbose) << "Application: adding a downloadable file in chat";
  relayedSessionTab_->AddDownloadableFile(user_description, key, file_path, file_name,
                                          file_extension, file_type_mime, file_size);
}

// A cancel carries just the key, so the tab has nothing else to find the transfer by; the error
// calls also name the participant.
void SessionRelay::AddReadFileCancel(const QString& key) {
  VLOG(kLogVerbose) << "Application: cancel reading a file";
  relayedSessionTab_->AddReadFileCancel(key);
}

void SessionRelay::AddReadFileError(const Json::Value& user_description, const QString& key,
                                    const QString& status) {
  VLOG(kLogVerbose) << "Application: error reading file in chat";
  relayedSessionTab_->AddReadFileError(user_description, key, status);
}

void SessionRelay::AddRemoteUser(const Json::Value& user_description) {
  VLOG(kLogVerbose) << "Application: adding a remote user " << UserNameOf(user_description);
  // The session tab keeps the participants and the presence's count with them.
  relayedSessionTab_->AddRemoteUser(user_description);
  // Comes after the session tab, so anything the contact tab reads from the presence already
  // counts the new participant.
  relayedContactTab_->OnRemoteUserAdded(user_description);
  // Hold music hears of the join last, once both tabs have handled it.
  HoldMusicController::Instance()->InUserJoined(user_description);
}

// Takes the same details as AddDownloadableFile but goes to a separate tab method, because this
// one asks for an upload to be validated. Swapping the two calls would still compile, as their
// arguments match.
void SessionRelay::AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                                         const QString& file_path, const QString& file_name,
                                         const QString& file_extension,
                                         const QString& file_type_mime, qulonglong file_size,
                                         bool /*init*/) {
  VLOG(kLogVerbose) << "Application: adding a request for upload validation in chat";
  relayedSessionTab_->AddValidateUploadFile(user_description, key, file_path, file_name,
                                            file_extension, file_type_mime, file_size);
}

// The writing counterpart of AddReadFileCancel; the two directions have separate tab methods and
// must not be crossed.
void SessionRelay::AddWriteFileCancel(const QString& key) {
  VLOG(kLogVerbose) << "Application: cancel writing a file";
  relayedSessionTab_->AddWriteFileCancel(key);
}

void SessionRelay::AddWriteFileError(const Json::Value& user_description, const QString& key,
                                     const QString& status) {
  VLOG(kLogVerbose) << "Application: error writing file in chat";
  relayedSessionTab_->AddWriteFileError(user_description, key, status);
}

// The position is handed on as it came, with no check that it grows or stays within the file's
// size.
void SessionRelay::AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                                           qulonglong position) {
  VLOG(kLogVerbose) << "Application: progress of writing a file in chat";
  relayedSessionTab_->AddWriteProcessValidate(user_description, key, position);
}

// The state is free text here: it is logged and forwarded without being compared with known
// values, so a new state needs no change in this method.
void SessionRelay::AudioInputState(const QString& session_token, const QString& state) {
  VLOG(kLogVerbose) << "Application: state of audio " << state.toStdString();
  relayedSessionTab_->AudioInputState(session_token, state);
}

// Carries one session token and the moving flag; the participant who loses the token is named by a
// separate call, OldInputToken.
void SessionRelay::ChangeInputTokenOwner(const QString& session_token, bool token_moving) {
  VLOG(kLogVerbose) << "Application: token changes owner";
  relayedSessionTab_->ChangeInputTokenOwner(session_token, token_moving);
}

// The log shows the new privilege but not whose it is; the session token goes only to the tab.
void SessionRelay::ChangePrivileges(const QString& session_token, const QString& privilege) {
  VLOG(kLogVerbose) << "Application: change of privilege to " << privilege.toStdString();
  relayedSessionTab_->ChangePrivileges(session_token, privilege);
}

// The participant is identified by the session token, so the new name may equal somebody else's
// without confusing the call.
void SessionRelay::ChangeUserName(const QString& session_token, const QString& new_username) {
  VLOG(kLogVerbose) << "Application: change of user name to " << new_username.toStdString();
  relayedSessionTab_->ChangeUserName(session_token, new_username);
}

// Clears through the tab's ClearChatPanel; nothing is kept here that would need clearing as well.
void SessionRelay::ClearChatMessage() {
  VLOG(kLogVerbose) << "Application: clearing the  chat";
  relayedSessionTab_->ClearChatPanel();
}

void SessionRelay::EnablePeerIceStatistics(const QString& session_token, bool enabled) {
  VLOG(kLogVerbose) << "Application: enable peer " << session_token.toStdString()
                    << " ice statistics: " << Bit(enabled);
  relayedSessionTab_->EnablePeerIceStatistics(session_token, enabled);
}

void SessionRelay::OldInputToken(const QString& session_token) {
  VLOG(kLogVerbose) << "Application: assigning the user who loses the token";
  relayedSessionTab_->SetOldInputToken(session_token);
}

// Follows the order of AddRemoteUser: the session tab updates its participants and the presence's
// count first, so the contact tab is told after the count has changed.
void SessionRelay::RemoveRemoteUser(const Json::Value& user_description) {
  VLOG(kLogVerbose) << "Application: deleting a remote user "
                    << JsonMembers(user_description).String("username", "none");
  relayedSessionTab_->RemoveRemoteUser(user_description);
  relayedContactTab_->OnRemoteUserRemoved(user_description);
}

// The data is forwarded whole and left out of the log, so a change in its fields does not touch
// this method.
void SessionRelay::UpdateNetworkStatus(const QString& session_token, const Json::Value& data) {
  VLOG(kLogVerbose) << "Application: update network status";
  relayedSessionTab_->UpdateNetworkStatus(session_token, data);
}
