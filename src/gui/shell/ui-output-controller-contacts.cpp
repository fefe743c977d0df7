// Requests addressed to contacts, invitations and the session chat.

#include <cstdint>
#include <limits>
#include <string>

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/config-manager.h"
#include "common/foundation/json-checked.h"
#include "gui/main-window/application.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

// These requests need a meeting for the contact to join.
bool NeedsMeetingToken(const std::string& action) {
  return action == "invite_contact" || action == "join_session_request_accepted";
}

// These requests show the contact what is shared.
bool CarriesIcon(const std::string& action) {
  return action == "invite_contact" || action == "request_swap_session";
}

// {"type":"invite_user","data": data with "type" replaced}; false (logged) when the record
// cannot take a "type".
bool InviteUserCommand(const Json::Value& data, const char* kind, Json::Value* message) {
  if (!data.isObject() && !data.isNull()) {
    VLOG(kLogWarning) << "UiOutputController: an invitation record must be a JSON object";
    return false;
  }
  *message = UiOutputController::Command("invite_user");
  (*message)["data"] = data.isObject() ? data : Json::Value(Json::objectValue);
  (*message)["data"]["type"] = kind;
  return true;
}

Json::Value ChatFileCommand(const char* kind, const QString& key) {
  Json::Value message = UiOutputController::Command("send_local_user_chat_files");
  message["data"]["type"] = kind;
  message["data"]["key"] = key.toStdString();
  return message;
}

// One offered file as the core lists it: name up to the first dot, the rest as the extension,
// the folder with a final slash, the MIME type by name and content, the size (0 when missing).
Json::Value ChatFileEntry(const QString& path) {
  const QFileInfo file(path);
  Json::Value entry(Json::objectValue);
  entry["key"] = "";
  entry["file_name"] = file.baseName().toStdString();
  entry["file_extension"] = ("." + file.completeSuffix()).toStdString();
  entry["file_path"] = (file.absolutePath() + "/").toStdString();
  entry["file_type_mime"] =
      QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchDefault).name().toStdString();
  entry["file_size"] = static_cast<Json::Int64>(file.exists() ? file.size() : 0);
  return entry;
}

}  // namespace

void UiOutputController::ContactMessage(const Json::Value& data) {
  VLOG(kLogVerbose) << "UiOutputController: Contact message";
  JsonFields fields(data);
  const std::string action = fields.String("action", JsonPresence::kOptional);
  const std::string token = fields.String("meeting_token", JsonPresence::kOptional);
  if (!fields.Ok()) {
    VLOG(kLogWarning) << "UiOutputController: contact message refused: " << fields.Problem();
    return;
  }

  if (NeedsMeetingToken(action) && token.empty()) {
    // The main window asks the core for the meeting token (creating an instant meeting when
    // there is none) and calls back with it; the message goes out from that call.
    if (!application_) {
      VLOG(kLogWarning) << "UiOutputController: contact message without a meeting token dropped";
      return;
    }
    VLOG(kLogVerbose) << "UiOutputController: contact message waits for a meeting token";
    // The window keeps the callback; a controller gone by then sends nothing.
    QPointer<UiOutputController> self(this);
    application_->GetMeetingToken(
        [self, data](const QString& meeting_token, const QString&) {
          if (!self) return;
          Json::Value withToken = data;
          withToken["meeting_token"] = meeting_token.toStdString();
          self->ContactMessage(withToken);
        },
        [self, data](const std::string&) {
          if (!self || !self->application_) return;
          VLOG(kLogWarning) << "UiOutputController: contact message not sent, no meeting for it";
          self->application_->ContactMessageNotSent(data);
        });
    return;
  }
  if (CarriesIcon(action)) {
    SendContactMessageWithIcon(data);
    return;
  }
  Json::Value message = Command("contact_message");
  message["need_reply"] = false;
  message["data"] = data;
  SendToCore(message, CoreReply::kNone, "close window application message: failed.");
}

void UiOutputController::SendContactMessageWithIcon(const Json::Value& data) {
  JsonFields fields(data);
  const Json::Value& share = fields.Object("share", JsonPresence::kOptional);
  JsonFields shareFields(share);
  const std::string icon = shareFields.String("icon_sharing", JsonPresence::kOptional);
  if (!fields.Ok() || !shareFields.Ok()) {
    VLOG(kLogWarning) << "UiOutputController: contact message refused: "
                      << (fields.Ok() ? shareFields.Problem() : fields.Problem());
    return;
  }
  if (icon.size() > std::numeric_limits<uint32_t>::max()) {
    VLOG(kLogWarning) << "UiOutputController: contact message refused: the sharing icon is too "
                         "large for a segment";
    return;
  }

  Json::Value message = Command("contact_message");
  message["need_reply"] = true;
  message["data"] = data;
  Json::Value& sent = message["data"]["share"];
  if (!sent.isObject()) sent = Json::Value(Json::objectValue);
  sent["icon_sharing"] = "";
  sent["shared_memory"]["name"] = kInvitationIconSegment;
  sent["shared_memory"]["size"] = static_cast<Json::UInt64>(icon.size());

  if (icon.empty()) {
    SendToCore(message, CoreReply::kStatus, "Send invitation: failed.");
    return;
  }
  // A new segment of our own: one that someone else made is never written into or handed to
  // the core as ours.
  SharedMemory segment;
  const bool systemLevel = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
  if (!segment.InitExclusive(kInvitationIconSegment, static_cast<uint32_t>(icon.size()),
                             systemLevel)) {
    VLOG(kLogError) << "Creating icon invitation shared memory has failed.";
    return;
  }
  // The core may cut the segment short at any moment: the copy goes under its guard.
  if (!segment.Write(0, icon.data(), icon.size())) {
    VLOG(kLogError) << "Creating icon invitation shared memory has failed: could not map memory.";
    segment.Release();
    return;
  }
  // The answer only tells that the core has read the segment; what it says is not looked at
  // beyond the status.
  SendToCore(message, CoreReply::kStatus, "Send invitation: failed.");
  segment.Unmap();
  segment.Release();
}

void UiOutputController::RemoveAllInvitationsContact() {
  VLOG(kLogInfo) << "UiOutputController: sending to core remove all invitations contact";
  Json::Value message = Command("contact_message");
  message["need_reply"] = false;
  message["data"]["action"] = "remove_all_invitations";
  SendToCore(message, CoreReply::kNone, "Send invite user: failed.");
}

void UiOutputController::JoinUserByNativeClient(const Json::Value& data) {
  VLOG(kLogInfo) << "UiOutputController: join user by native client";
  JsonFields fields(data);
  const std::string token = fields.String("meeting_token", JsonPresence::kOptional);
  if (!fields.Ok()) {
    VLOG(kLogWarning) << "UiOutputController: join request refused: " << fields.Problem();
    return;
  }
  if (!token.empty()) {
    // The main window joins the meeting by it; nothing goes to the core from here. The viewer
    // keeps it: the meeting that opens next with this token is a contact call.
    if (viewer_) viewer_->SetExpectedCallToken(token);
    if (application_) application_->JoinMeetingByToken(token);
    return;
  }
  SendField("join_user_by_native_client", "data", data, "Join user by native client: failed.");
}

void UiOutputController::InvitationEmail(const Json::Value& data) {
  JsonFields fields(data);
  const std::string email = fields.Text("email", JsonPresence::kOptional);
  VLOG(kLogInfo) << "UiOutputController: sending to core invitation email " << email;
  Json::Value message;
  if (!InviteUserCommand(data, "send_invitation_email", &message)) return;
  SendToCore(message, CoreReply::kNone, "Send invite user: failed.");
}

void UiOutputController::SendInvitationUrl(const Json::Value& data) {
  JsonFields fields(data);
  const std::string filepath = fields.Text("filepath", JsonPresence::kOptional);
  VLOG(kLogInfo) << "UiOutputController: sending to core invitation url with filepath "
                 << (filepath.empty() ? std::string("empty") : filepath);
  Json::Value message;
  if (!InviteUserCommand(data, "send_invitation_url", &message)) return;
  SendToCore(message, CoreReply::kNone, "Send invite user: failed.");
}

void UiOutputController::RemoveInvitation(const QString& token) {
  VLOG(kLogInfo) << "UiOutputController: sending to core remove invitation " << token.toStdString();
  Json::Value message = Command("invite_user");
  message["data"]["type"] = "remove_invitation";
  message["data"]["token"] = Utf8(token);
  SendToCore(message, CoreReply::kNone, "Send invite user: failed.");
}

void UiOutputController::RemoveAllInvitations() {
  VLOG(kLogInfo) << "UiOutputController: sending to core remove all invitations";
  Json::Value message = Command("invite_user");
  message["data"]["type"] = "remove_all_invitations";
  SendToCore(message, CoreReply::kNone, "Send invite user: failed.");
}

void UiOutputController::LocalUserChatMessage(const Json::Value& message) {
  VLOG(kLogInfo) << "UiOutputController: sending to core chat message";
  if (!message.isObject()) {
    VLOG(kLogWarning) << "UiOutputController: a chat message must be a JSON object";
    return;
  }
  Json::Value command = message;
  command["type"] = "send_local_user_chat_message";
  SendToCore(command, CoreReply::kNone, "Send local user chat message: failed.");
}

void UiOutputController::LocalUserChatFiles(const QStringList& files) {
  VLOG(kLogInfo) << "UiOutputController: sending to core chat file";
  Json::Value message = Command("send_local_user_chat_files");
  message["data"]["type"] = "list_files";
  message["data"]["array"] = Json::Value();  // stays null without files
  for (const QString& path : files) message["data"]["array"].append(ChatFileEntry(path));
  SendToCore(message, CoreReply::kNone, "Send local user chat files: failed.");
}

void UiOutputController::RequestUploadValidateFile(const QString& key) {
  VLOG(kLogInfo) << "UiOutputController: sending to core request upload validate file";
  SendToCore(ChatFileCommand("request_upload_validate_file", key), CoreReply::kNone,
             "Send local user chat files: failed.");
}

void UiOutputController::CancelUploadFile(const QString& key) {
  VLOG(kLogInfo) << "UiOutputController: sending to core request cancel upload";
  SendToCore(ChatFileCommand("cancel_upload_file", key), CoreReply::kNone,
             "Send local user chat files: failed.");
}
