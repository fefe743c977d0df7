#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <json/value.h>

// The other users' clients, as the core reaches them through the server: a join request's
// answer that the stand-in's velnor-gui sends is delivered to the client of the user it is
// addressed to ("uid"), as that client's core would deliver it: "message_contact" with the
// answer as "input" (status "ok") and an empty "output". An answer for a user without a client
// here is dropped with a log line, as the server drops a message for nobody.
//
// Control command: {"type":"peer_client","uid":U,"runtime_dir":D}  the client of user U serves
// its Application pipe in the runtime folder D (a velnor-gui, or a test's own contact list).
// Each delivery or drop is recorded as {"type":"peer_delivery","uid","action","delivered"}.
class PeerClients {
 public:
  using Record = std::function<void(const Json::Value& line)>;

  explicit PeerClients(Record record);
  ~PeerClients();

  Json::Value Control(const Json::Value& command);
  // One "contact_message" command's "data", from the Service pipe.
  void OnContactMessage(const Json::Value& data);

 private:
  struct Delivery {
    std::string uid;
    std::string path;  // empty: nobody to deliver to
    Json::Value message;
  };

  void Run();
  void Deliver(const Delivery& delivery);

  Record record_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::string> pipes_;  // uid -> Application pipe path
  std::deque<Delivery> queue_;
  bool stopping_ = false;
  // Deliveries leave one after another, off the Service pipe's thread: velnor-gui waits on
  // that pipe while the peer may be slow to read.
  std::thread thread_;
};
