#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

// Plays a contact of the private chat: answers a chat connection request, acknowledges chat
// data as a test scripts it (at once, later, never, or more than once), and sends the contact's
// messages, window-close notices and connection events on command. Not velnor-core's logic:
// what the core would relay from the other user's client.
//
// Control commands (on the stand-in's control pipe):
//   {"type":"contact_script","connect":"answer"|"ignore","chat":[{"drop":bool,"delay_ms":N,
//     "repeat":N}, ...]}  each entry answers one received chat message, in order; without an
//     entry the message is acknowledged once, at once
//   {"type":"contact_send","message":{chat data}}   "receive_message_chat_contact"
//   {"type":"contact_event","event":TYPE}           e.g. "disconnection_chat_contact"
//   {"type":"contact_actions"}  every "contact_message" data received so far, as "actions"; an
//     invitation's or swap request's sharing icon, read from "velnor_is_sm", as "share"."icon"
//   {"type":"contact_list","contacts":[{contact record}, ...]}  answers "get_list" with these
//     records ("status":"ok"): every later one, and the last one received before, unanswered
//     until then; without it "get_list" goes unanswered
// "get_user_status" and "set_user_status" are answered with "message_contact" as the core relays
// the server's answer: the presence kept (at first "Available"), "status" "ok".
// The events carry "uid_1" (the contact) and "uid_2" (the user) as the last chat action gave
// them, or as the command gives them.
class ContactPlayer {
 public:
  using Post = std::function<void(const Json::Value& message)>;

  explicit ContactPlayer(Post post) : post_(std::move(post)) {}
  ~ContactPlayer();

  // One "contact_message" command's "data", from the Service pipe.
  void OnContactMessage(const Json::Value& data);
  // A message on its way to velnor-gui: a contact's arrival, departure or presence change
  // ("message_contact" events) is kept in the records "get_list" is answered with, as the
  // server keeps them for the next sign-in.
  void Note(const Json::Value& message);
  // A control command whose type begins with "contact_".
  Json::Value Control(const std::string& type, const Json::Value& command);

 private:
  struct Answer {
    bool drop = false;
    int delayMs = 0;
    int repeat = 1;
  };

  Json::Value Event(const char* type, const Json::Value& command) const;
  // The answer to "get_list"; the caller holds the mutex.
  Json::Value ListAnswer() const;
  void Acknowledge(const std::string& id, const Answer& answer);
  void RunDelayed();

  Post post_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Json::Value> actions_;
  std::deque<Answer> script_;
  bool answerConnect_ = true;
  // The records "get_list" is answered with; null until a test sets them.
  Json::Value contactList_;
  bool listAsked_ = false;
  // The user's own presence as the server keeps it: "get_user_status" is answered with it,
  // "set_user_status" changes it and is answered "ok".
  std::string userStatus_ = "Available";
  std::string contactUid_;
  std::string ownUid_;
  // Delayed acknowledgements, posted in due order by one thread.
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    Json::Value message;
  };
  std::vector<Delayed> delayed_;
  bool stopping_ = false;
  std::thread delayThread_;
};
