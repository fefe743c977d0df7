/*
 * Plays the other side of a private chat for tests. Each incoming contact command is recorded
 * first, then answered from state the test has set, or left unanswered. Chat messages take the
 * next scripted answer, which is posted on the calling thread or queued for a single delay thread.
 * Control commands change that state or post events directly, and Note keeps the contact records
 * in step with presence events passing by. One mutex guards the shared state, and it is released
 * before each call of the post callback.
 */
#include "contact-player.h"

#include <algorithm>

#include "common/foundation/log-message.h"
#include "common/foundation/shared-memory.h"
#include "replies.h"

namespace {

// Yields an empty string for a missing member, a member of another kind or a parent that is not an
// object, so callers treat absent and empty text alike and need no type checks of their own.
std::string Text(const Json::Value& object, const char* name) {
  if (!object.isObject() || !object[name].isString()) return {};
  return object[name].asString();
}

}  // namespace

// The flag is set under the mutex so that the delay thread cannot check it, miss the notification
// and then sleep on. The join is required because destroying a joinable std::thread terminates the
// process. Acknowledgements still queued at this point are dropped, not posted.
ContactPlayer::~ContactPlayer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (delayThread_.joinable()) delayThread_.join();
}

// The sharer's icon of an invitation or a swap request, from the segment velnor-gui holds
// until this command is answered: kept as the recorded action's "share"."icon".
static Json::Value WithSharedIcon(const Json::Value& data) {
  // Every early return hands back this copy without an icon, so an action with a missing or
  // unusable segment is still recorded.
  Json::Value kept = data;
  const Json::Value& share = data["share"];
  if (!share.isObject() || !share["shared_memory"].isObject()) return kept;
  const Json::Value& memory = share["shared_memory"];
  if (!memory["name"].isString() || memory["name"].asString() != "velnor_is_sm" ||
      !memory["size"].isUInt()) {
    return kept;
  }
  const uint32_t size = memory["size"].asUInt();
  // The size comes from the message and decides the allocation below, so zero and anything above
  // 64 MiB (67108864 bytes) are turned down first.
  if (size == 0 || size > (64u << 20)) return kept;
  SharedMemory segment;
  std::string icon(size, '\0');
  if (!segment.Init("velnor_is_sm", size, false, true) || !segment.Read(0, icon.data(), size)) {
    VLOG(kLogWarning) << "contact: the sharing icon segment could not be read";
    return kept;
  }
  kept["share"]["icon"] = icon;
  return kept;
}

// The icon is read before the mutex is taken, so copying a large segment does not hold up the
// other threads. Recording comes before any decision about an answer, so ignored and unknown
// actions also show up in "contact_actions".
void ContactPlayer::OnContactMessage(const Json::Value& data) {
  const std::string action = Text(data, "action");
  const bool withIcon = action == "invite_contact" || action == "request_swap_session";
  const Json::Value recorded = withIcon ? WithSharedIcon(data) : data;
  std::unique_lock<std::mutex> lock(mutex_);
  actions_.push_back(recorded);
  if (action == "get_list") {
    // Only a flag is kept, so several requests made before the records are set get one answer
    // between them. An empty array is not null: a test that sets no contacts still gets "get_list"
    // answered, with an empty list.
    listAsked_ = contactList_.isNull();
    if (listAsked_) return;
    const Json::Value answer = ListAnswer();
    // The answer is a copy made under the lock. Posting after the unlock means a callback that
    // comes back into this class, for instance through Note, does not wait on a mutex its own
    // thread holds.
    lock.unlock();
    post_(answer);
    return;
  }
  if (action == "get_user_status" || action == "set_user_status") {
    // The server's answer, relayed as the core relays it: the presence it keeps for the user.
    if (action == "set_user_status" && !Text(data, "user_status").empty()) {
      // A request without a status text leaves the presence as it was, and the answer then carries
      // that kept value.
      userStatus_ = Text(data, "user_status");
    }
    Json::Value answer(Json::objectValue);
    answer["type"] = "message_contact";
    answer["data"]["input"]["action"] = action;
    if (action == "set_user_status") answer["data"]["input"]["user_status"] = userStatus_;
    answer["data"]["output"]["status"] = "ok";
    if (action == "get_user_status") answer["data"]["output"]["user_status"] = userStatus_;
    lock.unlock();
    post_(answer);
    return;
  }
  if (action.rfind("chat_contact_", 0) != 0) return;
  // An id that is missing or empty does not erase the one remembered from an earlier chat action.
  if (!Text(data, "uid_1").empty()) contactUid_ = Text(data, "uid_1");
  if (!Text(data, "uid_2").empty()) ownUid_ = Text(data, "uid_2");
  if (action == "chat_contact_connect") {
    if (!answerConnect_) return;
    lock.unlock();
    // The null command makes Event use the two remembered ids and leave out "message".
    post_(Event("connection_chat_contact_client", Json::Value()));
    return;
  }
  if (action != "chat_contact_send_message") return;
  const Json::Value& chat = data["data"];
  if (Text(chat, "type") != "chat_contact_message") return;  // acknowledgements, notices
  Answer answer;
  // Only real chat messages get this far, so an acknowledgement from the user's side does not use
  // up a script entry. The entry is removed while the mutex is held, so two messages cannot take
  // the same one. With the script empty, the default Answer applies: one acknowledgement, no
  // delay.
  if (!script_.empty()) {
    answer = script_.front();
    script_.pop_front();
  }
  lock.unlock();
  Acknowledge(Text(chat, "id"), answer);
}

// Must be called without the mutex, because Event locks it and std::mutex is not recursive. The
// event is built once, here, so delayed copies carry the ids known now, even if a later chat
// action changes them.
void ContactPlayer::Acknowledge(const std::string& id, const Answer& answer) {
  if (answer.drop) {
    VLOG(kLogInfo) << "contact: chat message " << id << " dropped as scripted";
    return;
  }
  Json::Value acknowledgement(Json::objectValue);
  acknowledgement["type"] = "chat_contact_acknowledgment";
  acknowledgement["id"] = id;
  Json::Value command(Json::objectValue);
  command["message"] = acknowledgement;
  const Json::Value event = Event("receive_message_chat_contact", command);
  if (answer.delayMs <= 0) {
    for (int i = 0; i < answer.repeat; ++i) post_(event);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.delayMs);
  // All copies share one due time: with a delay of 200 and a repeat of 3, three equal events fall
  // due together 200 ms from now.
  for (int i = 0; i < answer.repeat; ++i) delayed_.push_back({due, event});
  // The thread starts with the first delayed answer and serves all later ones. It cannot look at
  // the queue until this function releases the mutex.
  if (!delayThread_.joinable()) delayThread_ = std::thread([this] { RunDelayed(); });
  wake_.notify_all();
}

void ContactPlayer::RunDelayed() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (delayed_.empty()) {
      wake_.wait(lock);
      continue;
    }
    // The queue is in order of arrival, not of due time: an entry due in 100 ms goes out before
    // one queued earlier that is due in 5000 ms. Among equal times min_element picks the first,
    // which keeps arrival order.
    auto next = std::min_element(delayed_.begin(), delayed_.end(),
                                 [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
    if (next->due > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, next->due);
      continue;
    }
    // The message is copied and its entry erased before the unlock, since another thread may then
    // add to the vector and invalidate the iterator.
    const Json::Value message = next->message;
    delayed_.erase(next);
    lock.unlock();
    post_(message);  // queued for velnor-gui; never blocks on it
    lock.lock();
  }
}

// Takes the mutex itself, so the caller must not hold it. Ids in the command win over the
// remembered ones for this event only; the remembered ones stay unchanged.
Json::Value ContactPlayer::Event(const char* type, const Json::Value& command) const {
  Json::Value data(Json::objectValue);
  data["type"] = type;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    data["uid_1"] = Text(command, "uid_1").empty() ? contactUid_ : Text(command, "uid_1");
    data["uid_2"] = Text(command, "uid_2").empty() ? ownUid_ : Text(command, "uid_2");
  }
  if (command.isObject() && command.isMember("message")) data["message"] = command["message"];
  Json::Value message(Json::objectValue);
  message["type"] = "message_chat_contact";
  message["data"] = data;
  return message;
}

// Answers such as the one to "get_list" pass through untouched, because their input action is not
// "event". Records are matched by email: an unknown contact is not added, and if several records
// share an email, each is updated.
void ContactPlayer::Note(const Json::Value& message) {
  if (!message.isObject() || message["type"] != "message_contact") return;
  const Json::Value& data = message["data"];
  if (!data.isObject() || Text(data["input"], "action") != "event") return;
  const Json::Value& event = data["output"];
  const std::string type = Text(event, "type");
  const std::string email = Text(event, "email");
  if (email.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!contactList_.isArray()) return;
  for (Json::Value& record : contactList_) {
    if (Text(record, "email") != email) continue;
    if (type == "user_connected") {
      record["online"] = true;
      record["user_status"] = Text(event, "user_status");
    } else if (type == "user_disconnected") {
      record["online"] = false;
      record["user_status"] = "";
    } else if (type == "user_status_changed") {
      record["user_status"] = Text(event, "user_status");
    }
  }
}

Json::Value ContactPlayer::ListAnswer() const {
  Json::Value answer(Json::objectValue);
  answer["type"] = "message_contact";
  answer["data"]["input"]["action"] = "get_list";
  answer["data"]["output"]["status"] = "ok";
  answer["data"]["output"]["contacts"] = contactList_;
  return answer;
}

Json::Value ContactPlayer::Control(const std::string& type, const Json::Value& command) {
  if (type == "contact_script") {
    const Json::Value& connect = command["connect"];
    const Json::Value& chat = command["chat"];
    if ((!connect.isNull() && !(connect == "answer" || connect == "ignore")) ||
        (!chat.isNull() && !chat.isArray())) {
      return ErrorReply("\"connect\" must be \"answer\" or \"ignore\", \"chat\" an array");
    }
    // The script is built aside and swapped in only once every entry has passed, so a bad entry
    // leaves the old script and connect setting in force.
    std::deque<Answer> script;
    for (const Json::Value& entry : chat) {
      if (!entry.isObject()) return ErrorReply("each \"chat\" entry must be an object");
      Answer answer;
      answer.drop = entry["drop"].isBool() && entry["drop"].asBool();
      // Values that are not unsigned integers, such as -5, fall back to the defaults. Larger ones
      // are capped: 700000 becomes 600000 ms, ten minutes. A repeat of 0 is accepted and sends no
      // acknowledgement.
      answer.delayMs = entry["delay_ms"].isUInt() ? static_cast<int>(std::min(entry["delay_ms"].asUInt(), 600000u)) : 0;
      answer.repeat = entry["repeat"].isUInt() ? static_cast<int>(std::min(entry["repeat"].asUInt(), 100u)) : 1;
      script.push_back(answer);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The two settings differ when absent: a missing "connect" keeps its current value, while a
    // missing "chat" empties the script.
    if (!connect.isNull()) answerConnect_ = connect == "answer";
    script_ = std::move(script);
    return StatusReply("ok");
  }
  if (type == "contact_send") {
    if (!command["message"].isObject()) return ErrorReply("\"message\" must be chat data (an object)");
    post_(Event("receive_message_chat_contact", command));
    return StatusReply("ok");
  }
  if (type == "contact_event") {
    const std::string event = Text(command, "event");
    if (event.empty()) return ErrorReply("\"event\" must be an event type");
    // Only the ids are copied over, so a "message" in the command does not end up in the event.
    Json::Value plain(Json::objectValue);
    plain["uid_1"] = command["uid_1"];
    plain["uid_2"] = command["uid_2"];
    post_(Event(event.c_str(), plain));
    return StatusReply("ok");
  }
  if (type == "contact_list") {
    const Json::Value& contacts = command["contacts"];
    if (!contacts.isArray()) return ErrorReply("\"contacts\" must be an array of contact records");
    for (const Json::Value& record : contacts) {
      if (!record.isObject()) return ErrorReply("each contact record must be an object");
    }
    std::unique_lock<std::mutex> lock(mutex_);
    contactList_ = contacts;
    // A list asked for before it was set is answered now.
    if (listAsked_) {
      // Cleared before the unlock so that the waiting request is answered once, even if another
      // "contact_list" arrives meanwhile.
      listAsked_ = false;
      const Json::Value answer = ListAnswer();
      lock.unlock();
      post_(answer);
    }
    return StatusReply("ok");
  }
  if (type == "contact_actions") {
    Json::Value reply = StatusReply("ok");
    reply["actions"] = Json::Value(Json::arrayValue);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Json::Value& action : actions_) reply["actions"].append(action);
    return reply;
  }
  return ErrorReply("unknown control command \"" + type + "\"");
}
