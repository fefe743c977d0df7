// The private chat's protocol: the outgoing queue delivered one record at a time with
// acknowledgements and retries, received messages acknowledged and kept once, and the
// conversation's history on disk.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <QDate>
#include <QDateTime>
#include <QScrollBar>

#include "common/foundation/folders.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/chat/chat-history-store.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/app/presence-state.h"

namespace {

// One interval for every chat window in the process. It is read each time a wait starts, so a
// change applies from the next wait on and leaves a running one as it is.
std::atomic<int> g_retryIntervalMs{5000};

std::string Utf8(const QString& text) { return text.toStdString(); }

// One folder level made private to the user; an existing one is kept as it is.
bool MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat info {};
  // errno is tested before lstat can overwrite it. lstat does not follow links, so a symbolic link
  // of that name is refused even when it leads to a folder.
  return errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void ContactChatWidget::SetRetryIntervalMs(int milliseconds) { g_retryIntervalMs = milliseconds; }

int ContactChatWidget::RetryIntervalMs() { return g_retryIntervalMs; }

// The name must be a single path component: "a/b" and ".." are refused, while "a..b" passes
// because dots matter only when they are the whole name.
bool ContactChatWidget::UsableAsFolderName(const QString& name) {
  return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains(QChar(0)) &&
         name != "." && name != "..";
}

// ---- The history folder -------------------------------------------------------------------

QString ContactChatWidget::HistoryDirectory(const QString& own_email, bool create) {
  std::string data;
  if (!GetFolderFilePath(2, "Velnor", "", data)) {
    VLOG(kLogError) << "ContactChatWidget: Could not retrieve data path";
    return {};
  }
  // No separator is added here, so the folder lies inside the data folder only when data already
  // ends with one.
  const std::string root = data + "ChatHistory";
  const QString& email = own_email;
  // The e-mail names a folder: one that could leave the root (or be the root) is refused.
  if (!UsableAsFolderName(email)) return {};
  const std::string path = root + "/" + Utf8(email);
  // Without create the path is returned unchecked, so callers that only ask about files leave no
  // folders behind.
  if (create) {
    // Like the Windows folder, the history is the user's alone.
    struct stat info {};
    std::error_code error;
    std::filesystem::create_directories(data, error);
    // The root comes before the e-mail's folder because mkdir makes one level only. A failure of
    // create_directories, which reports through the error code instead of throwing, shows up here
    // as well.
    if (::lstat(path.c_str(), &info) != 0 && (!MakePrivateFolder(root) || !MakePrivateFolder(path))) {
      VLOG(kLogError) << "ContactChatWidget: Error while accessing chat history dir";
      return {};
    }
  }
  return QString::fromStdString(path);
}

bool ContactChatWidget::HasLocalHistory(const QString& own_email, const QString& contact_id) {
  const QString folder = HistoryDirectory(own_email, false);
  if (folder.isEmpty() || !UsableAsFolderName(contact_id)) return false;
  return ChatHistoryStore::HasHistoryFiles(Utf8(folder + "/" + contact_id));
}

bool ContactChatWidget::HasPendingMessages(const QString& own_email, const QString& contact_id) {
  const QString folder = HistoryDirectory(own_email, false);
  if (folder.isEmpty() || !UsableAsFolderName(contact_id)) return false;
  return ChatHistoryStore::HasPendingFile(Utf8(folder + "/" + contact_id));
}

// ---- Loading ------------------------------------------------------------------------------

void ContactChatWidget::LoadLocalHistory() {
  VLOG(kLogVerbose) << "ContactChatWidget::LoadLocalHistory() : load local history";
  const QString ownEmail = presence_->Email();
  const QString folder = HistoryDirectory(ownEmail, true);
  // Returning here leaves store_ unset. The window still sends and receives, since the other
  // methods test store_, but nothing is read from disk or kept.
  if (folder.isEmpty() || !UsableAsFolderName(contactEmail_)) return;
  const std::string contactFolder = Utf8(folder + "/" + contactEmail_);
  store_ = std::make_unique<ChatHistoryStore>(contactFolder, Utf8(ownEmail + "\n" + contactEmail_),
                                              ChatHistoryStore::GetKey(Utf8(ownEmail)));
  if (!store_->HasKey()) {
    VLOG(kLogError) << "ContactChatWidget: no key for the chat history, nothing will be kept";
  }
  // Runs before ListDays and ReadPending so that both read the folder as the conversion leaves it.
  store_->ConvertLegacyFiles();
  remainingDays_ = ChatHistoryStore::ListDays(contactFolder);
  if (remainingDays_.empty()) {
    messageList_->ShowPrivacyNotice();
  } else {
    LoadOlderDay();
  }
  for (Json::Value record : store_->ReadPending()) {
    // The stored flag may be false from an earlier window. Set to true, the first sending from
    // this window is not marked as a repetition. The loop adds to queue_ without looking for
    // duplicates, so a second call of this method would queue the same records again.
    record["is_first_sends"] = true;
    queue_.push_back(record);
    messageList_->AddPendingMessage(record);
  }
  SendFirstMessageChatContactInVector();
}

void ContactChatWidget::OnContactScrollNearTop() { LoadOlderDay(); }

void ContactChatWidget::LoadOlderDay() {
  if (store_ && !remainingDays_.empty()) {
    // A copy, because the erase below invalidates a reference to the front. Each day is put above
    // those already shown, so remainingDays_ has to run from the newest to the oldest.
    const std::string day = remainingDays_.front();
    remainingDays_.erase(remainingDays_.begin());
    VLOG(kLogInfo) << "ChatContactWidget load history of " << day;
    ShowHistoryRecords(store_->ReadDay(day));
    // A list that does not fill its viewport cannot be scrolled to ask for more, so the next day
    // is loaded at once. With a viewport of 600 and days of 250 the content grows to 250, 500 and
    // 750, and loading stops after the third. Each call has removed a day, so the recursion ends;
    // with no days left it reaches the end-of-history test below.
    if (messageList_->viewport()->height() >= messageList_->ContentHeight()) LoadOlderDay();
    return;
  }
  // The bar is shown while the list has a range to scroll; its visibility itself lags a
  // layout behind.
  QScrollBar* bar = messageList_->verticalScrollBar();
  if (bar->maximum() > bar->minimum()) messageList_->ShowNoMoreHistory();
}

// Entries written by AppendToHistory hold no e-mail or name. Both are filled in from the present
// values, so old messages appear under the name the contact has now. An entry whose "sent" is
// missing or not a boolean counts as received.
void ContactChatWidget::ShowHistoryRecords(std::vector<Json::Value> records) {
  const PresenceState* own = presence_;
  for (Json::Value& record : records) {
    const bool sent = record["sent"].isBool() && record["sent"].asBool();
    record["email"] = Utf8(sent ? own->Email() : contactEmail_);
    record["username"] = Utf8(sent ? own->Username() : contactName_);
  }
  messageList_->AddHistoryMessages(records);
}

// ---- Sending ------------------------------------------------------------------------------

QString ContactChatWidget::NewId() const {
  for (;;) {
    const std::string id = CreateUuidString();
    // An id must be unique within the queue because TakePendingById removes the first record that
    // matches an acknowledgement.
    const bool taken = std::any_of(queue_.begin(), queue_.end(), [&](const Json::Value& record) {
      return JsonMembers(record).String("id", "") == id;
    });
    if (!taken) return QString::fromStdString(id);
  }
}

// Fields common to both kinds of queued record. Chat messages get their timestamp and code_block
// from QueueOutgoingMessage; window close notices go without them.
Json::Value ContactChatWidget::NewRecord(const char* type, const QString& message) const {
  const PresenceState* own = presence_;
  Json::Value record(Json::objectValue);
  record["type"] = type;
  record["id"] = Utf8(NewId());
  record["message"] = Utf8(message);
  record["is_first_sends"] = true;
  record["username"] = Utf8(own->Username());
  record["email"] = Utf8(own->Email());
  return record;
}

void ContactChatWidget::SendMessageChatContact(QString message, bool code_block) {
  VLOG(kLogVerbose) << "ContactChatWidget: send message from user";
  QueueOutgoingMessage(message, code_block);
  SendFirstMessageChatContactInVector();
}

void ContactChatWidget::QueueOutgoingMessage(const QString& message, bool code_block) {
  Json::Value record = NewRecord("chat_contact_message", message);
  record["timestamp"] = static_cast<Json::Int64>(QDateTime::currentSecsSinceEpoch());
  record["code_block"] = code_block;
  queue_.push_back(record);
  // Written to disk before any attempt to send, so a message typed while the contact is offline
  // outlasts the window.
  SavePending();
  messageList_->AddPendingMessage(record);
}

// Rewrites the whole pending file from the queue, so it must be called after every change to the
// queued chat messages. Window close notices are left out and end with the window.
void ContactChatWidget::SavePending() {
  if (!store_) return;
  std::vector<Json::Value> messages;
  for (const Json::Value& record : queue_) {
    if (JsonMembers(record).String("type", "") == "chat_contact_message") {
      messages.push_back(record);
    }
  }
  store_->RewritePending(messages);
}

// Works on the front record only, so a message waits until the one before it is acknowledged. It
// is called after queueing, on connection, when the contact comes online, on an acknowledgement
// and on timeout; a running retryTimer_ makes the extra calls harmless.
void ContactChatWidget::SendFirstMessageChatContactInVector() {
  if (retryTimer_.isActive() || queue_.empty()) return;
  Json::Value& first = queue_.front();
  const std::string type = JsonMembers(first).String("type", "");
  if (type == "chat_contact_message") {
    const bool connected = connectionStatus_ == "connected";
    if (!contactOnline_ && !connected) {
      // No timer is started here: SetUserStatus or SetConnectionStatus calls this method again
      // when the situation changes.
      messageList_->MarkPendingWaitingOnline();
      return;
    }
    if (!connected) {
      ConnectChat();
      // Gives the connection one interval to come up. At 5000 ms the messages are marked not sent
      // after 5 s, and the timer started then leads to a new attempt after 10 s. With this as
      // context, the callback does not run once the window is destroyed.
      QTimer::singleShot(RetryIntervalMs(), this, [this] {
        if (connectionStatus_ == "connected") return;
        messageList_->MarkPendingNotSent();
        retryTimer_.start(RetryIntervalMs());
      });
      return;
    }
    // first refers to the record inside queue_, so the cleared flag is remembered and the next
    // pass takes the branch for a repetition.
    if (first["is_first_sends"].isBool() && first["is_first_sends"].asBool()) {
      first["is_first_sends"] = false;
    } else {
      messageList_->MarkPendingNotSent();  // a repetition
    }
    SendChatData(first);
    // The record stays at the front until its acknowledgement removes it; if none comes within the
    // interval, the timeout sends it again.
    retryTimer_.start(RetryIntervalMs());
    return;
  }
  if (type == "chat_contact_window_close") {
    first["is_first_sends"] = false;
    // Copied because pop_front destroys the record first refers to. A notice is not acknowledged,
    // so it leaves the queue before it is sent and is never repeated.
    const Json::Value notice = first;
    queue_.pop_front();
    SendChatData(notice);
    retryTimer_.start(RetryIntervalMs());
  }
}

// Only emits the request; the outcome arrives later through SetConnectionStatus.
void ContactChatWidget::ConnectChat() {
  VLOG(kLogVerbose) << "ContactChatWidget: launch connection";
  const PresenceState* own = presence_;
  Json::Value action(Json::objectValue);
  action["action"] = "chat_contact_connect";
  action["uid_1"] = Utf8(contactUid_);
  action["uid_2"] = Utf8(ownUid_);
  action["email_1"] = Utf8(contactEmail_);
  action["email_2"] = Utf8(own->Email());
  emit OutContactMessageSignal(action);
}

void ContactChatWidget::DisconnectChat() {
  VLOG(kLogVerbose) << "ContactChatWidget: launch disconnection";
  Json::Value action(Json::objectValue);
  action["action"] = "chat_contact_disconnect";
  action["uid_1"] = Utf8(contactUid_);
  action["uid_2"] = Utf8(ownUid_);
  emit OutContactMessageSignal(action);
}

void ContactChatWidget::SendChatData(const Json::Value& data) {
  Json::Value action(Json::objectValue);
  action["action"] = "chat_contact_send_message";
  action["data"] = data;
  action["uid_1"] = Utf8(contactUid_);
  action["uid_2"] = Utf8(ownUid_);
  emit OutContactMessageSignal(action);
}

void ContactChatWidget::DropWindowCloseNotices() {
  // Walks from the back, stepping before it looks. erase returns the position after the removed
  // record, so the next step lands on the one before it and none is skipped.
  for (auto it = queue_.end(); it != queue_.begin();) {
    --it;
    if (JsonMembers(*it).String("type", "") == "chat_contact_window_close") it = queue_.erase(it);
  }
}

// ---- Receiving ----------------------------------------------------------------------------

bool ContactChatWidget::InMessage(const Json::Value& data) {
  VLOG(kLogVerbose) << "ContactChatWidget: receive message";
  const std::string type = JsonMembers(data).String("type", "");
  if (type == "chat_contact_message") {
    const std::string id = JsonMembers(data).String("id", "");
    Json::Value acknowledgement(Json::objectValue);
    acknowledgement["type"] = "chat_contact_acknowledgment";
    acknowledgement["id"] = id;
    // The sender repeats a message until it gets an acknowledgement, which may have been lost. A
    // known id is therefore acknowledged again but not shown or stored twice.
    if (store_ && store_->IsReceived(id)) {
      SendChatData(acknowledgement);
      return false;
    }
    Json::Value shown = data;
    // The sender shown is this window's contact, whatever e-mail the data carries.
    shown["email"] = Utf8(contactEmail_);
    messageList_->AddMessage(shown, false, -1);
    AppendToHistory(data, false);
    if (store_) store_->MarkReceived(id);
    // Sent last, because the sender drops its pending copy on receiving it; by then the message
    // has been shown and handed to the history.
    SendChatData(acknowledgement);
    return true;
  }
  if (type == "chat_contact_acknowledgment") {
    const std::string id = JsonMembers(data).String("id", "");
    Json::Value record;
    if (TakePendingById(id, &record)) {
      // Own messages enter the history on acknowledgement, not on sending. Appending before
      // SavePending means that an interruption between the two leaves the message in both files
      // instead of in neither. A repeated acknowledgement finds no record and adds nothing.
      AppendToHistory(record, true);
      SavePending();
    }
    messageList_->MarkDelivered(QString::fromStdString(id));
    // Must precede the call below, which returns at once while the timer is active.
    retryTimer_.stop();
    SendFirstMessageChatContactInVector();
    return false;
  }
  if (type == "chat_contact_window_close" && !isVisible()) {
    retryTimer_.stop();
    DisconnectChat();
  }
  return false;
}

// Copies the record out before erasing it; when no id matches, the output is left untouched.
bool ContactChatWidget::TakePendingById(const std::string& id, Json::Value* record) {
  auto found = std::find_if(queue_.begin(), queue_.end(), [&](const Json::Value& each) {
    return JsonMembers(each).String("id", "") == id;
  });
  if (found == queue_.end()) return false;
  *record = *found;
  queue_.erase(found);
  return true;
}

void ContactChatWidget::AppendToHistory(const Json::Value& record, bool sent) {
  if (!store_) return;
  Json::Value entry(Json::objectValue);
  entry["id"] = JsonMembers(record).String("id", "");
  entry["message"] = JsonMembers(record).String("message", "");
  entry["code_block"] = record.isObject() && record["code_block"].isBool() && record["code_block"].asBool();
  const Json::Value& timestamp = record.isObject() ? record["timestamp"] : Json::Value::nullSingleton();
  // A missing or non-integer timestamp is replaced by the present time.
  entry["timestamp"] = timestamp.isInt64() ? timestamp.asInt64()
                                           : static_cast<Json::Int64>(QDateTime::currentSecsSinceEpoch());
  entry["sent"] = sent;
  // The file is chosen by the day of storing, not by the timestamp: a message written at 23:59 and
  // acknowledged at 00:01 goes into the later day's file.
  const std::string day = Utf8(QDate::currentDate().toString("dd_MM_yy"));
  if (!store_->AppendToDay(day, entry)) {
    VLOG(kLogError) << "ContactChatWidget: Error while writting in chat history today file";
  }
}
